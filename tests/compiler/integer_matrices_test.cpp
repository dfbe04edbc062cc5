// Integer and bool matrices through the compiler: each class of operation compiles under the
// 4.x and 5.x profiles into a module without integer matrix types (SPIR-V has none), every
// stage takes them, and messages keep the source's lines.
#include <d3dcompiler.h>
#include <d3d11shader.h>

#include <fstream>

#include "compiler_test_support.h"

namespace gw::test {
namespace {

// Feeds HLSL that uses integer and bool matrices to the compiler and judges what comes back: the
// result code, the types in the SPIR-V module, the message text and the reflection data. Sources
// go through the Compile helper, except for one that is read from disk with its include. No test
// reads a value back from a kernel, so the arithmetic in the sources matters for its types and
// shapes and not for its results. Messages are matched by line and column, which makes the line
// breaks and spacing inside those sources part of the expectations.
class IntegerMatrixTest : public CompilerTest {};

// True when some OpTypeMatrix has integer or bool columns.
bool HasIntegerMatrixType(const spirv::Module& module) {
    for (const spirv::Instruction& inst : module.instructions) {
        if (inst.op != spv::OpTypeMatrix) continue;
        // Operand 0 of a type instruction is its own result id, so operand 1 is the column type of
        // a matrix and, one step further, the component type of that column vector.
        const spirv::Instruction* column = module.Definition(inst.operands[1]);
        const spirv::Instruction* component =
            column ? module.Definition(column->operands[1]) : nullptr;
        // A column or component whose definition cannot be found counts as an integer one, so a
        // broken module fails the test instead of slipping through.
        if (!component || component->op != spv::OpTypeFloat) return true;
    }
    return false;
}

struct Case {
    const char* name;
    const char* body;  // statements; m is uint2x2, n int2x3, b bool2x2, f float2x2, r uint
};

TEST_F(IntegerMatrixTest, EachOperationClassCompilesUnderBothProfiles) {
    // Each body ends by assigning r, which the kernel stores, so the matrix work feeds an output.
    // The shapes have to agree: int2x3 n times int3x2 k gives the int2x2 q. Both element spellings
    // appear in the indexing case: _m10 counts from zero and _22 from one, so a._m10 is a[1][0]
    // and a._22 is a[1][1].
    const Case cases[] = {
        {"splat and construction",
         "uint2x2 s = id.x; int2x3 k = int2x3(id.xyz, -id.zyx);"
         "matrix<uint, 2, 2> t = { 1, 2, 3, 4 }; r = s[1][1] + k[0][0] + t[1][0];"},
        {"arithmetic",
         "uint2x2 a = (m + 1) * m - m / 3 + m % 5; int2x3 c = -n; r = a[0][0] + c[1][2];"},
        {"shifts and bitwise",
         "uint2x2 a = (m << 3) >> 1; a = a & 0xf0 | ~m ^ m; a <<= 2; "
         "int2x3 c = n >> 1; c |= 3; r = a[1][1] + c[0][1];"},
        {"compares",
         "bool2x2 c = m >= 4; bool2x2 e = m == m; bool2x2 x = !b; uint2x2 u = c; "
         "r = u[0][1] + e[1][0] + x[0][0] + any(m) + all(b);"},
        {"selection", "uint2x2 a = r > 3 ? m : m + 1; r = a[1][0];"},
        {"casts",
         "float2x2 g = (float2x2)m; uint2x2 a = (uint2x2)f; uint4 v = (uint4)m; "
         "uint2x2 w = (uint2x2)v; int2x2 cut = (int2x2)n; bool2x2 z = (bool2x2)m; "
         "r = g[0][0] + a[1][1] + v.w + w[1][0] + cut[1][1] + z[0][0];"},
        {"indexing",
         "uint2x2 a = m; a[1] = id.xy; a[0].y = 4; a._m10 = 5; a._22 += 1; "
         "uint2 d = a._m00_m11; r = a[r & 1][0] + m._11 + d.y + a[1].x;"},
        {"mul",
         "uint2x2 a = mul(m, m); uint2 v = mul(m, id.xy); uint2 w = mul(id.xy, m); "
         "int3x2 k = (int3x2)1; int2x2 q = mul(n, k); matrix<int, 3, 3> t = 2; "
         "int3 tv = mul(t, int3(1, 2, 3)); r = a[0][1] + v.y + w.x + q[1][0] + tv.y;"},
        {"increments", "uint2x2 a = m; a++; uint2x2 old = a--; ++a; r = a[0][0] + old[1][1];"},
        {"arguments of another element type",
         "int2x2 k = (int2x2)m; uint2x2 a = Twice(k); matrix<bool, 2, 2> z = m > 1; "
         "Swap(a, m); r = a[0][1] + z[1][1] + Twice(2.5)[1][0];"},
        {"intrinsics",
         "int2x3 c = clamp(abs(n), 1, 7); uint2x2 a = max(min(m, 9), 2); "
         "uint2x2 t = transpose(m); r = c[1][1] + a[0][0] + t[0][1];"},
    };
    for (const Case& c : cases) {
        // The shared opening already reads integer matrices from a cbuffer, keeps them in a struct
        // and an array, and passes them by value and inout. A body may use the names declared
        // there (id, m, n, b, f, r, p) but must not declare them again in the same scope.
        const std::string source = std::string(R"(
struct Pair { uint2x2 m; int2x3 n[2]; };
cbuffer Constants : register(b0) { uint2x2 cm; int2x3 cn; bool2x2 cb; row_major uint2x2 rm; };
RWStructuredBuffer<uint> o : register(u0);
uint2x2 Twice(uint2x2 x) { return x * 2; }
void Swap(inout uint2x2 a, inout uint2x2 c) { uint2x2 t = a; a = c; c = t; }
[numthreads(4, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID) {
    uint2x2 m = Twice(cm); int2x3 n = cn; bool2x2 b = cb; float2x2 f = (float2x2)rm; uint r = id.x;
    Pair p; p.m = m; p.n[1] = n; Swap(m, p.m); n = p.n[1];
    )") + c.body + R"(
    o[id.x] = r;
}
)";
        for (const char* profile : {"cs_4_0", "cs_5_0"}) {
            Compiled out = Compile("matrices.hlsl", source, "CS", profile);
            // A failed compile ends the whole test here, because the next check needs a module to
            // look at.
            ASSERT_EQ(out.hr, S_OK) << c.name << " under " << profile << ":\n" << out.text;
            EXPECT_FALSE(HasIntegerMatrixType(ModuleOf(out.info))) << c.name;
        }
    }
}

TEST_F(IntegerMatrixTest, VertexAndPixelShadersTakeThem) {
    // The matrices cross every kind of use a stage has: shifted and indexed by row in VS, masked,
    // compared and turned from bool back to uint in PS. The uint2 between the stages is
    // nointerpolation because integers cannot be interpolated. In mul the uint2 is a row vector,
    // so uint2 times uint2x4 gives the four components that float4 needs.
    const char* source = R"(
cbuffer Constants : register(b0) { int2x2 offsets; uint2x4 masks; };
struct VsOut { float4 position : SV_POSITION; nointerpolation uint2 bits : TEXCOORD0; };
VsOut VS(uint vertex : SV_VertexID) {
    VsOut o;
    int2x2 shifted = offsets << (int)vertex;
    o.position = float4((float2)shifted[0], 0, 1);
    o.bits = (masks >> vertex)[1].xy;
    return o;
}
float4 PS(VsOut i) : SV_TARGET {
    uint2x4 m = masks & i.bits.x;
    bool2x4 on = m != 0;
    uint2x4 bits = on;
    return float4(bits[0]) + (float4)mul((uint2)i.bits, masks);
}
)";
    for (const auto& [entry, profile] : {std::pair{"VS", "vs_4_0"}, std::pair{"VS", "vs_5_0"},
                                         std::pair{"PS", "ps_4_0"}, std::pair{"PS", "ps_5_0"}}) {
        Compiled out = Compile("stages.hlsl", source, entry, profile);
        // Not an ASSERT, so one refused stage does not hide the results of the others.
        EXPECT_EQ(out.hr, S_OK) << profile << ":\n" << out.text;
    }
}

TEST_F(IntegerMatrixTest, AnIncludedFileGetsTheFunctionsOfWhatItNames) {
    // Only the included file names uint3x3, on its first line; the including file ends in a
    // comment without a line end, which must not take that line with it.
    std::ofstream("shapes.hlsli")
        << "uint Corner(uint x) { uint3x3 a = x; return mul(a, a)[1][2]; }\n";
    // Each temporary stream closes at the end of its statement, so both files are complete on disk
    // before the compiler opens them. They land in the working directory, where the relative names
    // below find them.
    std::ofstream("top.hlsl")
        << "#include \"shapes.hlsli\"\nRWStructuredBuffer<uint> o : register(u0);\n"
           "[numthreads(1, 1, 1)] void CS() { o[0] = Corner(2); }\n// the end";
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT hr = D3DCompileFromFile(L"top.hlsl", nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE,
                                          "CS", "cs_5_0", 0, 0, &code, &errors);
    // The error blob may be null when there is nothing to report, hence the test before reading
    // its text. A failure here must not leave the function, since the blobs are released below.
    EXPECT_EQ(hr, S_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
    if (code) code->Release();
    if (errors) errors->Release();
}

TEST_F(IntegerMatrixTest, MessagesKeepTheSourcesLines) {
    // The functions put before a source that names integer matrices move neither its lines nor
    // its columns.
    Compiled undeclared = Compile("lines.hlsl", R"(RWStructuredBuffer<uint> o : register(u0);
[numthreads(1, 1, 1)]
void CS() {
    uint2x2 m = 3;
    uint2x2 p = mul(m, m);
    o[0] = p[0][0] + undeclaredThing;
}
)",
                                  "CS", "cs_5_0");
    EXPECT_NE(undeclared.hr, S_OK);
    EXPECT_NE(undeclared.text.find("lines.hlsl(6,22-36)"), std::string::npos) << undeclared.text;
    EXPECT_NE(undeclared.text.find("undeclaredThing"), std::string::npos) << undeclared.text;
    // Nor do the overloads added after a function that takes integer matrices.
    Compiled overloaded = Compile("overloads.hlsl", R"(RWStructuredBuffer<uint> o : register(u0);
int2x2 Twice(int2x2 k) { return k * 2; }
[numthreads(1, 1, 1)]
void CS() {
    uint2x2 m = 3;
    o[0] = Twice(m)[0][0] + undeclaredThing;
}
)",
                                  "CS", "cs_5_0");
    EXPECT_NE(overloaded.text.find("overloads.hlsl(6,29-43)"), std::string::npos)
        << overloaded.text;

    // What the rewrite cannot do is refused at its line, never a crash blamed elsewhere.
    Compiled arrays = Compile("arrays.hlsl", R"(cbuffer Table : register(b0) { uint2x2 table[4]; };
RWStructuredBuffer<uint> o : register(u0);
[numthreads(1, 1, 1)]
void CS() {
    uint2x2 copy[4] = table;
    o[0] = copy[1][0][1] + table[2][1][0];
}
)",
                              "CS", "cs_5_0");
    EXPECT_NE(arrays.hr, S_OK);
    // The open prefix pins the line of the array copy and leaves the columns free.
    EXPECT_NE(arrays.text.find("arrays.hlsl(5"), std::string::npos) << arrays.text;
    EXPECT_EQ(arrays.text.find("crashed"), std::string::npos) << arrays.text;
    Compiled out = Compile("out.hlsl", R"(RWStructuredBuffer<uint2x2> cells : register(u0);
void Bump(inout uint2x2 m) { m += 1; }
[numthreads(1, 1, 1)]
void CS() {
    Bump(cells[0]);
}
)",
                           "CS", "cs_5_0");
    EXPECT_NE(out.hr, S_OK);
    EXPECT_NE(out.text.find("out.hlsl(5"), std::string::npos) << out.text;
    EXPECT_NE(out.text.find("inout argument"), std::string::npos) << out.text;
}

TEST_F(IntegerMatrixTest, ReflectionReportsTheirTypesAndPacking) {
    // With the optimiser and without it.
    for (UINT flags : {UINT(D3DCOMPILE_SKIP_OPTIMIZATION), UINT(D3DCOMPILE_OPTIMIZATION_LEVEL3)}) {
        Compiled out = Compile("reflected.hlsl", R"(
cbuffer Settings : register(b0) { int2x3 columns; uint after; row_major uint2x3 rows; bool2x2 flags; };
RWStructuredBuffer<uint> o : register(u0);
[numthreads(1, 1, 1)]
void CS() { o[0] = columns[1][2] + after + rows[0][1] + flags[1][1]; }
)",
                               "CS", "cs_5_0", flags);
        ASSERT_EQ(out.hr, S_OK) << out.text;
        ID3D11ShaderReflection* reflection = nullptr;
        // D3DReflect hands back a reference that the end of the loop body releases.
        ASSERT_EQ(D3DReflect(out.code.data(), out.code.size(), IID_ID3D11ShaderReflection,
                             reinterpret_cast<void**>(&reflection)),
                  S_OK);
        struct Row {
            const char* name;
            UINT offset, size;
            D3D_SHADER_VARIABLE_CLASS variableClass;
            D3D_SHADER_VARIABLE_TYPE type;
            UINT rows, columns;
            const char* typeName;
        };
        // Registers are 16 bytes and the last one is not rounded up in a size. Column-major int2x3
        // is three registers of two ints: 2 * 16 + 8 = 40, and after fits in the tail at 40.
        // Row-major uint2x3 is two registers of three: 16 + 12 = 28, starting at the next
        // register, 48. It ends at 76, so flags starts at 80 and takes 16 + 8 = 24, a bool being 4
        // bytes. Majority shows in the class; rows, columns and type name stay as written in the
        // source.
        const Row rows[] = {
            {"columns", 0, 40, D3D_SVC_MATRIX_COLUMNS, D3D_SVT_INT, 2, 3, "int2x3"},
            {"after", 40, 4, D3D_SVC_SCALAR, D3D_SVT_UINT, 1, 1, "uint"},
            {"rows", 48, 28, D3D_SVC_MATRIX_ROWS, D3D_SVT_UINT, 2, 3, "uint2x3"},
            {"flags", 80, 24, D3D_SVC_MATRIX_COLUMNS, D3D_SVT_BOOL, 2, 2, "bool2x2"},
        };
        ID3D11ShaderReflectionConstantBuffer* settings =
            reflection->GetConstantBufferByName("Settings");
        for (const Row& row : rows) {
            ID3D11ShaderReflectionVariable* variable = settings->GetVariableByName(row.name);
            D3D11_SHADER_VARIABLE_DESC v{};
            // Stops before the zeroed description could be compared with the row.
            ASSERT_EQ(variable->GetDesc(&v), S_OK) << row.name << " with flags " << flags;
            D3D11_SHADER_TYPE_DESC t{};
            ASSERT_EQ(variable->GetType()->GetDesc(&t), S_OK) << row.name;
            EXPECT_EQ(v.StartOffset, row.offset) << row.name;
            EXPECT_EQ(v.Size, row.size) << row.name;
            EXPECT_EQ(t.Class, row.variableClass) << row.name;
            EXPECT_EQ(t.Type, row.type) << row.name << " with flags " << flags;
            EXPECT_EQ(t.Rows, row.rows) << row.name;
            EXPECT_EQ(t.Columns, row.columns) << row.name;
            EXPECT_STREQ(t.Name, row.typeName) << row.name;
        }
        // Comes after the last use of settings and the variables, which belong to the reflection
        // object and have no Release of their own.
        reflection->Release();
    }
}

}  // namespace
}  // namespace gw::test
