// D3DReflect on real compiles: constant-buffer layouts against Direct3D's packing rules
// (packoffset included), resource bindings, signatures, the shader's description, the
// objects handed out for lookups that find nothing, and the parts a container gives up
// (D3DGetBlobPart, D3DStripShader, D3DDisassemble).
#include <d3dcompiler.h>

#include <cstring>

#include "compiler_test_support.h"

namespace gw::test {
namespace {

// Holds the one reference that D3DReflect hands out and releases it when the test's scope ends,
// including when an ASSERT_ returns early. The struct can be copied by the language, but two
// copies would release the same reference twice, so it is passed by pointer.
struct Reflection {
    ID3D11ShaderReflection* reflection = nullptr;
    ~Reflection() {
        if (reflection) reflection->Release();
    }
    // There is no null check here, so a test may use the arrow only after Reflect has succeeded.
    ID3D11ShaderReflection* operator->() const { return reflection; }
};

// Base of the reflection tests: one call compiles a source and reflects the resulting bytes. The
// compile result stays in the fixture, so a test can go on to compare the reflection with the
// module itself or feed the same bytes to other functions.
class ReflectTest : public CompilerTest {
  protected:
    // Compiles and reflects; fails the test when either fails.
    void Reflect(const std::string& source, const char* profile, Reflection* out,
                 const char* entry = "main") {
        // Replaces the result of an earlier call, so in a test that reflects twice the member
        // describes the latest compile only. The flags are left at the default of Compile, which
        // skips optimization.
        compiled = Compile("reflected.hlsl", source, entry, profile);
        // A fatal assertion leaves only this function, not the test that called it. That is why
        // the callers wrap the call in ASSERT_NO_FATAL_FAILURE: without it they would go on to use
        // a null reflection.
        ASSERT_EQ(compiled.hr, S_OK) << compiled.text;
        // The pointer is written straight into out, without releasing what it held, so out must be
        // a Reflection that is still empty.
        ASSERT_EQ(D3DReflect(compiled.code.data(), compiled.code.size(),
                             IID_ID3D11ShaderReflection,
                             reinterpret_cast<void**>(&out->reflection)),
                  S_OK);
    }
    // The latest compile: its code is what D3DReflect, D3DGetBlobPart and the others are given,
    // and its info is what ModuleOf reads.
    Compiled compiled;
};

// Shared by four tests, whose expected offsets, sizes, buffer count and thread group all come from
// this text, so a change here has to be carried into each of them. The shader reads every member
// except pad, which is there to be reported as unused. Packed declares its members out of address
// order, so their offsets can only come from packoffset.
constexpr const char* kLayoutSource = R"(
struct Light { float3 dir; float power; float2x3 m; };
cbuffer Params : register(b1) {
    float a[3];
    float b;
    float4x4 world;
    row_major float3x2 rm;
    float4 pad;
    int2 i2;
    uint u;
    float3 v3;
    float s;
    Light light;
};
cbuffer Packed : register(b2) {
    float4 p0 : packoffset(c2);
    float p1 : packoffset(c0.y);
    float2 p2 : packoffset(c1.z);
};
RWStructuredBuffer<float4> outBuf : register(u0);
[numthreads(8, 4, 2)]
void main(uint3 id : SV_DispatchThreadID) {
    outBuf[id.x] = float4(a[id.x % 3], b, world[1][2], rm[2][1]) + float4(i2, u, s) +
                   light.m[1].xyzx + p0 + p1 + p2.xyxy + v3.xyzz;
}
)";

// Checks Params at three levels: the buffer as a whole, then each variable with its type, then the
// members of the nested struct.
TEST_F(ReflectTest, ConstantBufferVariablesFollowTheRegisterPacking) {
    Reflection r;
    ASSERT_NO_FATAL_FAILURE(Reflect(kLayoutSource, "cs_5_0", &r));
    ID3D11ShaderReflectionConstantBuffer* params = r->GetConstantBufferByName("Params");
    D3D11_SHADER_BUFFER_DESC bufferDesc{};
    ASSERT_EQ(params->GetDesc(&bufferDesc), S_OK);
    EXPECT_STREQ(bufferDesc.Name, "Params");
    EXPECT_EQ(bufferDesc.Type, D3D_CT_CBUFFER);
    EXPECT_EQ(bufferDesc.Variables, 10u);
    // The last variable, light, starts at 208 and takes 56 bytes, which ends at 264; the buffer's
    // size is rounded up to whole 16-byte registers, giving 272.
    EXPECT_EQ(bufferDesc.Size, 272u);

    // One expected variable, in declaration order, because the loop uses the row number as the
    // variable's index. Worked offsets: a takes two full registers and 4 bytes, 36 in all, and b
    // fits right behind it. rm ends at 152, where a float4 would straddle, so pad moves to 160. u
    // ends at 188, where a float3 would straddle, so v3 moves to 192 and s fills its register at
    // 204.
    struct Row {
        const char* name;
        UINT offset, size;
        D3D_SHADER_VARIABLE_CLASS variableClass;
        D3D_SHADER_VARIABLE_TYPE type;
        // elements is 0 for a variable that is not an array. For a struct, columns counts all its
        // scalars: Light has 3 + 1 + 6 = 10.
        UINT rows, columns, elements;
        bool used;
    };
    // An array's elements each start a register, its last is not padded; a matrix takes one
    // register per column (per row when row_major); a vector never straddles two registers.
    const Row rows[] = {
        {"a", 0, 36, D3D_SVC_SCALAR, D3D_SVT_FLOAT, 1, 1, 3, true},
        {"b", 36, 4, D3D_SVC_SCALAR, D3D_SVT_FLOAT, 1, 1, 0, true},
        {"world", 48, 64, D3D_SVC_MATRIX_COLUMNS, D3D_SVT_FLOAT, 4, 4, 0, true},
        {"rm", 112, 40, D3D_SVC_MATRIX_ROWS, D3D_SVT_FLOAT, 3, 2, 0, true},
        {"pad", 160, 16, D3D_SVC_VECTOR, D3D_SVT_FLOAT, 1, 4, 0, false},
        {"i2", 176, 8, D3D_SVC_VECTOR, D3D_SVT_INT, 1, 2, 0, true},
        {"u", 184, 4, D3D_SVC_SCALAR, D3D_SVT_UINT, 1, 1, 0, true},
        {"v3", 192, 12, D3D_SVC_VECTOR, D3D_SVT_FLOAT, 1, 3, 0, true},
        {"s", 204, 4, D3D_SVC_SCALAR, D3D_SVT_FLOAT, 1, 1, 0, true},
        {"light", 208, 56, D3D_SVC_STRUCT, D3D_SVT_VOID, 1, 10, 0, true},
    };
    for (UINT i = 0; i < std::size(rows); ++i) {
        const Row& row = rows[i];
        SCOPED_TRACE(row.name);
        ID3D11ShaderReflectionVariable* byIndex = params->GetVariableByIndex(i);
        // These compare addresses, not contents: a lookup by index, by name in the buffer and by
        // name in the whole shader must lead to the same object.
        EXPECT_EQ(byIndex, params->GetVariableByName(row.name));
        EXPECT_EQ(byIndex, r->GetVariableByName(row.name));
        EXPECT_EQ(byIndex->GetBuffer(), params);
        D3D11_SHADER_VARIABLE_DESC v{};
        ASSERT_EQ(byIndex->GetDesc(&v), S_OK);
        EXPECT_STREQ(v.Name, row.name);
        EXPECT_EQ(v.StartOffset, row.offset);
        EXPECT_EQ(v.Size, row.size);
        // Only the used bit is compared, so other flags may be set without failing the test.
        EXPECT_EQ((v.uFlags & D3D_SVF_USED) != 0, row.used);
        D3D11_SHADER_TYPE_DESC t{};
        ASSERT_EQ(byIndex->GetType()->GetDesc(&t), S_OK);
        EXPECT_EQ(t.Class, row.variableClass);
        EXPECT_EQ(t.Type, row.type);
        EXPECT_EQ(t.Rows, row.rows);
        EXPECT_EQ(t.Columns, row.columns);
        EXPECT_EQ(t.Elements, row.elements);
    }

    ID3D11ShaderReflectionType* light = r->GetVariableByName("light")->GetType();
    D3D11_SHADER_TYPE_DESC lightDesc{};
    ASSERT_EQ(light->GetDesc(&lightDesc), S_OK);
    EXPECT_STREQ(lightDesc.Name, "Light");
    EXPECT_EQ(lightDesc.Members, 3u);
    // Offsets count from the start of the struct, not of the buffer. dir takes 12 bytes, power
    // fills the register at 12, and m starts the next one at 16. m is stored as three columns of
    // two floats, 16 + 16 + 8 = 40 bytes, which makes the 56 bytes of light.
    const struct {
        const char* name;
        UINT offset;
        const char* typeName;
    } members[] = {{"dir", 0, "float3"}, {"power", 12, "float"}, {"m", 16, "float2x3"}};
    for (UINT i = 0; i < 3; ++i) {
        SCOPED_TRACE(members[i].name);
        // Despite its name, GetMemberTypeName gives the name of the member, such as dir; the name
        // of its type, float3, is in the description checked below.
        EXPECT_STREQ(light->GetMemberTypeName(i), members[i].name);
        ID3D11ShaderReflectionType* member = light->GetMemberTypeByIndex(i);
        EXPECT_EQ(member, light->GetMemberTypeByName(members[i].name));
        D3D11_SHADER_TYPE_DESC m{};
        ASSERT_EQ(member->GetDesc(&m), S_OK);
        EXPECT_EQ(m.Offset, members[i].offset);
        EXPECT_STREQ(m.Name, members[i].typeName);
    }
    // S_FALSE is a success code too, so the exact values are compared; SUCCEEDED would accept both
    // answers.
    EXPECT_EQ(light->IsEqual(light), S_OK);
    EXPECT_EQ(light->IsEqual(light->GetMemberTypeByIndex(0)), S_FALSE);
}

// Checks the explicit offsets twice, in the reflection and in the compiled module, since a shader
// would read wrong data if the two disagreed.
TEST_F(ReflectTest, PackoffsetPlacesMembersWhereItSays) {
    Reflection r;
    ASSERT_NO_FATAL_FAILURE(Reflect(kLayoutSource, "cs_5_0", &r));
    ID3D11ShaderReflectionConstantBuffer* packed = r->GetConstantBufferByName("Packed");
    D3D11_SHADER_BUFFER_DESC desc{};
    ASSERT_EQ(packed->GetDesc(&desc), S_OK);
    EXPECT_EQ(desc.Size, 48u);  // c2 is the last register used
    // A register is 16 bytes and a component 4, so c2 is 32, c0.y is 4, and c1.z is 16 + 8 = 24.
    const struct {
        const char* name;
        UINT offset;
    } rows[] = {{"p0", 32}, {"p1", 4}, {"p2", 24}};
    for (const auto& row : rows) {
        D3D11_SHADER_VARIABLE_DESC v{};
        ASSERT_EQ(packed->GetVariableByName(row.name)->GetDesc(&v), S_OK) << row.name;
        EXPECT_EQ(v.StartOffset, row.offset) << row.name;
    }
    // The module reads them there too.
    spirv::Module module = ModuleOf(compiled.info);
    // The block is found by binding 2, the register number of Packed. Its members are numbered in
    // the order they are declared, not by offset, so member 0 is p0 at 32.
    const uint32_t block = BoundType(module, 2);
    EXPECT_EQ(module.MemberDecoration(block, 0, spv::DecorationOffset), 32u);
    EXPECT_EQ(module.MemberDecoration(block, 1, spv::DecorationOffset), 4u);
    EXPECT_EQ(module.MemberDecoration(block, 2, spv::DecorationOffset), 24u);
}

// The source declares its resources in a mixed order, so the expected order cannot come from the
// declarations: samplers come first, then read-only views, then unordered-access views, then
// constant buffers, each group sorted by register.
TEST_F(ReflectTest, BindingsAreListedByKindThenRegister) {
    Reflection r;
    ASSERT_NO_FATAL_FAILURE(Reflect(R"(
cbuffer Frame : register(b3) { float4 tint; };
Texture2D<float4> image : register(t2);
StructuredBuffer<float3> points : register(t0);
ByteAddressBuffer raw : register(t1);
StructuredBuffer<uint> words : register(t3);
SamplerState linearClamp : register(s1);
RWStructuredBuffer<float4> results : register(u1);
RWTexture2D<float4> target : register(u0);
RWByteAddressBuffer rawOut : register(u2);
[numthreads(8, 8, 1)]
void main(uint3 id : SV_DispatchThreadID) {
    float4 c = image.SampleLevel(linearClamp, float2(0.5, 0.5), 0) * tint;
    results[id.x] = c + float4(points[id.y], asfloat(raw.Load(0)));
    target[id.xy] = c;
    rawOut.Store(4 * id.x, words[id.y]);
}
)",
                                    "cs_5_0", &r));
    // One expected binding, in listing order, because the row number is used as the resource
    // index.
    const struct {
        const char* name;
        D3D_SHADER_INPUT_TYPE type;
        UINT bindPoint;
        D3D_RESOURCE_RETURN_TYPE returnType;
        D3D_SRV_DIMENSION dimension;
        // The meaning depends on the kind of resource. For a structured buffer it is the element
        // size in bytes: 12 for float3, 4 for uint, 16 for float4. The textures here, which are
        // not multisampled, give 0xFFFFFFFF, and samplers and constant buffers give 0.
        UINT numSamples;
    } rows[] = {
        {"linearClamp", D3D_SIT_SAMPLER, 1, D3D_RESOURCE_RETURN_TYPE(0), D3D_SRV_DIMENSION_UNKNOWN, 0},
        {"points", D3D_SIT_STRUCTURED, 0, D3D_RETURN_TYPE_MIXED, D3D_SRV_DIMENSION_BUFFER, 12},
        // A byte-address buffer has no element size, where a structured buffer of words has 4.
        {"raw", D3D_SIT_BYTEADDRESS, 1, D3D_RETURN_TYPE_MIXED, D3D_SRV_DIMENSION_BUFFER, 0},
        {"image", D3D_SIT_TEXTURE, 2, D3D_RETURN_TYPE_FLOAT, D3D_SRV_DIMENSION_TEXTURE2D,
         0xFFFFFFFFu},
        {"words", D3D_SIT_STRUCTURED, 3, D3D_RETURN_TYPE_MIXED, D3D_SRV_DIMENSION_BUFFER, 4},
        {"target", D3D_SIT_UAV_RWTYPED, 0, D3D_RETURN_TYPE_FLOAT, D3D_SRV_DIMENSION_TEXTURE2D,
         0xFFFFFFFFu},
        {"results", D3D_SIT_UAV_RWSTRUCTURED, 1, D3D_RETURN_TYPE_MIXED, D3D_SRV_DIMENSION_BUFFER,
         16},
        {"rawOut", D3D_SIT_UAV_RWBYTEADDRESS, 2, D3D_RETURN_TYPE_MIXED, D3D_SRV_DIMENSION_BUFFER,
         0},
        {"Frame", D3D_SIT_CBUFFER, 3, D3D_RESOURCE_RETURN_TYPE(0), D3D_SRV_DIMENSION_UNKNOWN, 0},
    };
    D3D11_SHADER_DESC desc{};
    ASSERT_EQ(r->GetDesc(&desc), S_OK);
    // Fatal, because the loop below takes its indices from the table and would ask for resources
    // that are not there if the counts differed.
    ASSERT_EQ(desc.BoundResources, std::size(rows));
    EXPECT_EQ(desc.ConstantBuffers, 1u);
    for (UINT i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].name);
        D3D11_SHADER_INPUT_BIND_DESC b{}, byName{};
        ASSERT_EQ(r->GetResourceBindingDesc(i, &b), S_OK);
        ASSERT_EQ(r->GetResourceBindingDescByName(rows[i].name, &byName), S_OK);
        EXPECT_STREQ(b.Name, rows[i].name);
        // A comparison of the raw bytes includes the Name pointer, so both lookups must return the
        // same string object and not just equal text. Both structs are zeroed first, so a field
        // left unwritten by both calls compares equal.
        EXPECT_EQ(std::memcmp(&b, &byName, sizeof b), 0);
        EXPECT_EQ(b.Type, rows[i].type);
        EXPECT_EQ(b.BindPoint, rows[i].bindPoint);
        EXPECT_EQ(b.BindCount, 1u);
        EXPECT_EQ(b.ReturnType, rows[i].returnType);
        EXPECT_EQ(b.Dimension, rows[i].dimension);
        EXPECT_EQ(b.NumSamples, rows[i].numSamples);
    }
}

// Compiles two entry points from one source and checks how semantics are reported: the name in
// upper case, and the trailing number split off as the index, so BLENDINDICES3 becomes
// BLENDINDICES with index 3.
TEST_F(ReflectTest, SignaturesOfAVertexAndAPixelShader) {
    const std::string source = R"(
struct VsIn { float3 pos : POSITION; float2 uv : TEXCOORD0; uint id : SV_VertexID; };
struct VsOut { float4 pos : SV_Position; float2 uv : TEXCOORD0; nointerpolation uint id : BLENDINDICES3; };
VsOut VS(VsIn v) { VsOut o; o.pos = float4(v.pos, 1); o.uv = v.uv; o.id = v.id; return o; }
float4 PS(VsOut v) : SV_Target1 { return float4(v.uv, v.id, 1); }
)";
    struct Param {
        const char* semantic;
        UINT index;
        D3D_NAME systemValue;
        D3D_REGISTER_COMPONENT_TYPE type;
        // One bit a component, x lowest: a float2 is 0x3, a float3 0x7 and a float4 0xF.
        BYTE mask;
    };
    // An ASSERT_ in here leaves the lambda only; the test records the failure and goes on with its
    // next check.
    auto check = [](ID3D11ShaderReflection* r, bool inputs, std::vector<Param> expected) {
        D3D11_SHADER_DESC desc{};
        ASSERT_EQ(r->GetDesc(&desc), S_OK);
        ASSERT_EQ(inputs ? desc.InputParameters : desc.OutputParameters, expected.size());
        for (UINT i = 0; i < expected.size(); ++i) {
            SCOPED_TRACE(expected[i].semantic);
            D3D11_SIGNATURE_PARAMETER_DESC p{};
            ASSERT_EQ(inputs ? r->GetInputParameterDesc(i, &p) : r->GetOutputParameterDesc(i, &p),
                      S_OK);
            EXPECT_STREQ(p.SemanticName, expected[i].semantic);
            EXPECT_EQ(p.SemanticIndex, expected[i].index);
            EXPECT_EQ(p.SystemValueType, expected[i].systemValue);
            EXPECT_EQ(p.ComponentType, expected[i].type);
            EXPECT_EQ(p.Mask, expected[i].mask);
        }
        // An index past the end is an error, not an empty description. This asks the input side
        // whichever side was being checked.
        D3D11_SIGNATURE_PARAMETER_DESC past{};
        EXPECT_EQ(r->GetInputParameterDesc(99, &past), E_INVALIDARG);
    };
    {
        Reflection vs;
        ASSERT_NO_FATAL_FAILURE(Reflect(source, "vs_5_0", &vs, "VS"));
        // The vertex index is listed among the inputs with its own system value. In the outputs
        // below, the position comes last although the struct declares it first.
        check(vs.reflection, true,
              {{"POSITION", 0, D3D_NAME_UNDEFINED, D3D_REGISTER_COMPONENT_FLOAT32, 0x7},
               {"TEXCOORD", 0, D3D_NAME_UNDEFINED, D3D_REGISTER_COMPONENT_FLOAT32, 0x3},
               {"SV_VERTEXID", 0, D3D_NAME_VERTEX_ID, D3D_REGISTER_COMPONENT_UINT32, 0x1}});
        check(vs.reflection, false,
              {{"TEXCOORD", 0, D3D_NAME_UNDEFINED, D3D_REGISTER_COMPONENT_FLOAT32, 0x3},
               {"BLENDINDICES", 3, D3D_NAME_UNDEFINED, D3D_REGISTER_COMPONENT_UINT32, 0x1},
               {"SV_POSITION", 0, D3D_NAME_POSITION, D3D_REGISTER_COMPONENT_FLOAT32, 0xF}});
    }
    Reflection ps;
    // A 4_0 profile is used here so that the version and feature level checked below differ from
    // those of the 5_0 shaders.
    ASSERT_NO_FATAL_FAILURE(Reflect(source, "ps_4_0", &ps, "PS"));
    check(ps.reflection, false,
          {{"SV_TARGET", 1, D3D_NAME_TARGET, D3D_REGISTER_COMPONENT_FLOAT32, 0xF}});
    D3D11_SIGNATURE_PARAMETER_DESC target{};
    ASSERT_EQ(ps->GetOutputParameterDesc(0, &target), S_OK);
    EXPECT_EQ(target.Register, 1u);  // the render target it writes
    D3D11_SHADER_DESC desc{};
    ASSERT_EQ(ps->GetDesc(&desc), S_OK);
    EXPECT_EQ(D3D11_SHVER_GET_TYPE(desc.Version), UINT(D3D11_SHVER_PIXEL_SHADER));
    EXPECT_EQ(D3D11_SHVER_GET_MAJOR(desc.Version), 4u);
    EXPECT_EQ(D3D11_SHVER_GET_MINOR(desc.Version), 0u);
    D3D_FEATURE_LEVEL level{};
    ASSERT_EQ(ps->GetMinFeatureLevel(&level), S_OK);
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_10_0);
}

// A matrix or an array with a semantic is one parameter a location, its index counting on
// from the one written, each in a register of its own. The module keeps a matrix as its rows,
// whatever its packing, so a float3x2 is three parameters of two components.
TEST_F(ReflectTest, MatricesAndArraysAreOneParameterALocation) {
    // Mixes matrices of both packings, arrays, and a separate array argument, with first indices
    // other than 0. Only some rows are read, such as n[2] but not n[0] or n[1], yet every row is
    // expected in the signature.
    const std::string source = R"(
struct VsIn { float4x4 m : TEXCOORD0; float3x2 n : BLENDWEIGHT1; int2x3 k : COLOR4;
              uint2 a[2] : BLENDINDICES; row_major float2x3 r : NORMAL; };
struct VsOut { float4 pos : SV_Position; float2x4 m : TEXCOORD2; nointerpolation uint2x2 a : COLOR0; };
VsOut VS(VsIn v, float s[2] : PSIZE5) {
    VsOut o;
    o.pos = v.m[1] + float4(v.n[2], v.r[1].xy) + v.k[1].xyzx + v.a[1].xyxy + s[1];
    o.m = float2x4(v.m[0], v.m[3]);
    o.a = uint2x2(v.a[0], v.a[1]);
    return o;
}
)";
    Reflection vs;
    ASSERT_NO_FATAL_FAILURE(Reflect(source, "vs_5_0", &vs, "VS"));
    struct Param {
        const char* semantic;
        UINT index;
        D3D_REGISTER_COMPONENT_TYPE type;
        BYTE mask;
        // Last and with a default, so that only the row for the position has to name a system
        // value.
        D3D_NAME systemValue = D3D_NAME_UNDEFINED;
    };
    constexpr auto kFloat = D3D_REGISTER_COMPONENT_FLOAT32;
    auto check = [](ID3D11ShaderReflection* r, bool inputs, const std::vector<Param>& expected) {
        D3D11_SHADER_DESC desc{};
        ASSERT_EQ(r->GetDesc(&desc), S_OK);
        ASSERT_EQ(inputs ? desc.InputParameters : desc.OutputParameters, expected.size());
        for (UINT i = 0; i < expected.size(); ++i) {
            // The index is part of the trace because a semantic fills several rows here, and its
            // name alone would not tell which one failed.
            SCOPED_TRACE(std::string(expected[i].semantic) + std::to_string(expected[i].index));
            D3D11_SIGNATURE_PARAMETER_DESC p{};
            ASSERT_EQ(inputs ? r->GetInputParameterDesc(i, &p) : r->GetOutputParameterDesc(i, &p),
                      S_OK);
            EXPECT_STREQ(p.SemanticName, expected[i].semantic);
            EXPECT_EQ(p.SemanticIndex, expected[i].index);
            // Registers run without gaps in listing order. The inputs take 4 + 3 + 2 + 2 + 2 + 2 =
            // 15, registers 0 to 14, and on the output side the position follows four located rows
            // and so has register 4.
            EXPECT_EQ(p.Register, i);
            EXPECT_EQ(p.SystemValueType, expected[i].systemValue);
            EXPECT_EQ(p.ComponentType, expected[i].type);
            EXPECT_EQ(p.Mask, expected[i].mask);
        }
    };
    // The mask shows that rows are kept, not columns: the float3x2 n gives three parameters of two
    // components (0x3), and the int2x3 k gives two of three (0x7). The row_major r gives the same
    // shape as k, so the packing makes no difference.
    check(vs.reflection, true,
          {{"TEXCOORD", 0, kFloat, 0xF},
           {"TEXCOORD", 1, kFloat, 0xF},
           {"TEXCOORD", 2, kFloat, 0xF},
           {"TEXCOORD", 3, kFloat, 0xF},
           {"BLENDWEIGHT", 1, kFloat, 0x3},
           {"BLENDWEIGHT", 2, kFloat, 0x3},
           {"BLENDWEIGHT", 3, kFloat, 0x3},
           {"COLOR", 4, D3D_REGISTER_COMPONENT_SINT32, 0x7},
           {"COLOR", 5, D3D_REGISTER_COMPONENT_SINT32, 0x7},
           {"BLENDINDICES", 0, D3D_REGISTER_COMPONENT_UINT32, 0x3},
           {"BLENDINDICES", 1, D3D_REGISTER_COMPONENT_UINT32, 0x3},
           {"NORMAL", 0, kFloat, 0x7},
           {"NORMAL", 1, kFloat, 0x7},
           {"PSIZE", 5, kFloat, 0x1},
           {"PSIZE", 6, kFloat, 0x1}});
    // The position, a system value, comes after the parameters with locations.
    check(vs.reflection, false,
          {{"TEXCOORD", 2, kFloat, 0xF},
           {"TEXCOORD", 3, kFloat, 0xF},
           {"COLOR", 0, D3D_REGISTER_COMPONENT_UINT32, 0x3},
           {"COLOR", 1, D3D_REGISTER_COMPONENT_UINT32, 0x3},
           {"SV_POSITION", 0, kFloat, 0xF, D3D_NAME_POSITION}});
}

// Checks the facts about the shader as a whole, which depend on its profile and its numthreads
// attribute and not on any one resource.
TEST_F(ReflectTest, DescriptionAndThreadGroupOfAComputeShader) {
    Reflection r;
    ASSERT_NO_FATAL_FAILURE(Reflect(kLayoutSource, "cs_5_0", &r));
    D3D11_SHADER_DESC desc{};
    ASSERT_EQ(r->GetDesc(&desc), S_OK);
    EXPECT_EQ(D3D11_SHVER_GET_TYPE(desc.Version), UINT(D3D11_SHVER_COMPUTE_SHADER));
    EXPECT_EQ(D3D11_SHVER_GET_MAJOR(desc.Version), 5u);
    EXPECT_NE(desc.Creator, nullptr);
    EXPECT_EQ(desc.ConstantBuffers, 2u);
    EXPECT_EQ(desc.InputParameters, 0u);  // thread ids are not a signature
    // Only required to be above zero, so the test does not depend on how many instructions the
    // compiler emits.
    EXPECT_GT(desc.InstructionCount, 0u);
    UINT x = 0, y = 0, z = 0;
    // The return value is the number of threads in a group, 8 * 4 * 2 = 64, while the three sizes
    // come back through the pointers.
    EXPECT_EQ(r->GetThreadGroupSize(&x, &y, &z), 64u);
    EXPECT_EQ(x, 8u);
    EXPECT_EQ(y, 4u);
    EXPECT_EQ(z, 2u);
    D3D_FEATURE_LEVEL level{};
    ASSERT_EQ(r->GetMinFeatureLevel(&level), S_OK);
    EXPECT_EQ(level, D3D_FEATURE_LEVEL_11_0);
}

// Two ways of reporting a miss are kept apart. Lookups that return an object give one whose
// GetDesc fails with E_FAIL, so calls can be chained without null checks; lookups that return an
// HRESULT fail directly with E_INVALIDARG.
TEST_F(ReflectTest, LookupsThatFindNothingGiveObjectsThatSaySo) {
    Reflection r;
    ASSERT_NO_FATAL_FAILURE(Reflect(kLayoutSource, "cs_5_0", &r));
    D3D11_SHADER_BUFFER_DESC b{};
    D3D11_SHADER_VARIABLE_DESC v{};
    D3D11_SHADER_TYPE_DESC t{};
    D3D11_SHADER_INPUT_BIND_DESC bind{};
    // The source has two constant buffers, so index 2 is the first one past the end.
    ASSERT_NE(r->GetConstantBufferByIndex(2), nullptr);
    EXPECT_EQ(r->GetConstantBufferByIndex(2)->GetDesc(&b), E_FAIL);
    EXPECT_EQ(r->GetConstantBufferByName("Nothing")->GetDesc(&b), E_FAIL);
    EXPECT_EQ(r->GetConstantBufferByName(nullptr)->GetDesc(&b), E_FAIL);
    ID3D11ShaderReflectionVariable* missing = r->GetVariableByName("nothing");
    EXPECT_EQ(missing->GetDesc(&v), E_FAIL);
    // The object for a missing variable must itself hand out a type and a buffer, and those must
    // report failure as well.
    EXPECT_EQ(missing->GetType()->GetDesc(&t), E_FAIL);
    EXPECT_EQ(missing->GetBuffer()->GetDesc(&b), E_FAIL);
    EXPECT_EQ(r->GetConstantBufferByIndex(0)->GetVariableByIndex(99)->GetDesc(&v), E_FAIL);
    // b is a plain float, so it has no member 0; a type without members answers like any other
    // miss.
    EXPECT_EQ(r->GetVariableByName("b")->GetType()->GetMemberTypeByIndex(0)->GetDesc(&t), E_FAIL);
    EXPECT_EQ(r->GetResourceBindingDesc(99, &bind), E_INVALIDARG);
    EXPECT_EQ(r->GetResourceBindingDescByName("nothing", &bind), E_INVALIDARG);
    EXPECT_EQ(r->GetDesc(nullptr), E_INVALIDARG);

    void* other = nullptr;
    // Valid shader bytes with an interface that D3DReflect does not offer: the error is about the
    // interface, and the output pointer stays null.
    EXPECT_EQ(D3DReflect(compiled.code.data(), compiled.code.size(), IID_ID3D10Blob, &other),
              E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    // Starts with the four letters that open a Direct3D shader container, so matching that tag
    // alone must not be enough to be accepted.
    const char notAShader[] = "DXBC is not what this compiler writes";
    EXPECT_EQ(D3DReflect(notAShader, sizeof notAShader, IID_ID3D11ShaderReflection, &other),
              E_INVALIDARG);
    EXPECT_EQ(D3DReflect(nullptr, 0, IID_ID3D11ShaderReflection, &other), E_INVALIDARG);
    EXPECT_EQ(D3DReflect(compiled.code.data(), compiled.code.size(), IID_ID3D11ShaderReflection,
                         nullptr),
              E_INVALIDARG);
}

// Takes one compiled vertex shader through three functions that each make a new blob from it: one
// part cut out, a copy with data removed, and a text listing.
TEST_F(ReflectTest, PartsStrippingAndDisassembly) {
    Reflection r;
    ASSERT_NO_FATAL_FAILURE(Reflect(R"(
float4 main(float3 pos : POSITION, float2 uv : TEXCOORD) : SV_Position { return float4(pos + uv.x, 1); }
)",
                                    "vs_5_0", &r));
    const std::vector<uint8_t> code = compiled.code;

    ID3DBlob* part = nullptr;
    ASSERT_EQ(D3DGetBlobPart(code.data(), code.size(), D3D_BLOB_INPUT_SIGNATURE_BLOB, 0, &part),
              S_OK);
    shader::ShaderInfo signature;
    EXPECT_TRUE(shader::ParseShaderSignature(part->GetBufferPointer(), part->GetBufferSize(),
                                             &signature));
    // The refused parse is given the same struct, and the two inputs checked next must be in it
    // afterwards.
    EXPECT_FALSE(shader::ParseShaderBlob(part->GetBufferPointer(), part->GetBufferSize(),
                                         &signature));  // no code: no shader can be made of it
    EXPECT_EQ(signature.inputs.size(), 2u);
    EXPECT_TRUE(signature.outputs.empty());
    EXPECT_LT(part->GetBufferSize(), code.size());
    part->Release();
    // part still holds the address of the blob released above, so the null check that follows
    // proves that a failed call clears its output.
    EXPECT_EQ(D3DGetBlobPart(code.data(), code.size(), D3D_BLOB_DEBUG_INFO, 0, &part), E_FAIL);
    EXPECT_EQ(part, nullptr);

    ID3DBlob* stripped = nullptr;
    ASSERT_EQ(D3DStripShader(code.data(), code.size(),
                             D3DCOMPILER_STRIP_REFLECTION_DATA | D3DCOMPILER_STRIP_DEBUG_INFO,
                             &stripped),
              S_OK);
    shader::ShaderInfo info;
    // Stripping must leave a blob that still parses as a complete shader, unlike the signature
    // part above.
    ASSERT_TRUE(
        shader::ParseShaderBlob(stripped->GetBufferPointer(), stripped->GetBufferSize(), &info));
    EXPECT_EQ(CountOps(ModuleOf(info), spv::OpName), 0u);
    EXPECT_EQ(info.inputs.size(), 2u);  // the signatures stay: a vertex shader needs them
    void* reflection = nullptr;
    // The stripped blob is a valid shader without reflection data, hence E_FAIL; bytes that are
    // not a shader at all give E_INVALIDARG.
    EXPECT_EQ(D3DReflect(stripped->GetBufferPointer(), stripped->GetBufferSize(),
                         IID_ID3D11ShaderReflection, &reflection),
              E_FAIL);
    stripped->Release();

    ID3DBlob* text = nullptr;
    ASSERT_EQ(D3DDisassemble(code.data(), code.size(), 0, "made by a test", &text), S_OK);
    const std::string disassembly(static_cast<const char*>(text->GetBufferPointer()));
    // The string is built up to the first zero byte, so a size exactly one larger means that the
    // text ends in a single terminator and has no zero inside it.
    EXPECT_EQ(disassembly.size() + 1, text->GetBufferSize());
    // rfind with position 0 can match only at the start, so this checks that the caller's comment
    // is the very first line, followed by the profile and entry point.
    EXPECT_EQ(disassembly.rfind("// made by a test\n// vs_5_0, entry point main\n", 0), 0u)
        << disassembly.substr(0, 200);
    EXPECT_NE(disassembly.find("OpEntryPoint Vertex"), std::string::npos);
    text->Release();
}

}  // namespace
}  // namespace gw::test
