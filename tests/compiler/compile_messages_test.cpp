// What D3DX11CompileFromFileW says and returns: the compiler's own text with file and line on
// failure, the warning text next to working code, and what the flags change in the code.
#include "compiler_test_support.h"

#include <fstream>

namespace gw::test {
namespace {

constexpr const char* kKernel = R"(RWStructuredBuffer<uint> outputWords : register(u0);
[numthreads(8, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID) {
    uint unused = id.x * 7 + 3;
    for (int k = 0; k < 4; ++k) unused += k;
    outputWords[id.x] = id.x * 2;
}
)";

// A kernel whose body (from line 4 on) is `body`, after a struct, a function with two
// parameters, a texture and a sampler-free method to call wrongly.
std::string KernelWith(const std::string& body) {
    return "RWStructuredBuffer<float4> o : register(u0);\n"
           "struct S { float a; };\n"
           "float f(float a, float b) { return a + b; } Texture2D tex : register(t0);\n"
           "[numthreads(1, 1, 1)] void CS() {\n" +
           body + "\n}\n";
}

struct MessageCase {
    const char* label;
    std::string source;
    std::string text;  // the whole error blob
};

class CompileMessageTest : public CompilerTest,
                           public ::testing::WithParamInterface<MessageCase> {};

// The error blob is exactly the platform's lines: one per error, the offending token's columns,
// the platform's code and wording, nothing of glslang's cascade or counts.
TEST_P(CompileMessageTest, IsThePlatformsLine) {
    const MessageCase& c = GetParam();
    Compiled result = Compile("ComputeRay.hlsl", c.source, "CS", "cs_5_0", 0);
    EXPECT_EQ(result.hr, E_FAIL);
    EXPECT_FALSE(result.hasCode);
    // The whole text is compared, line break included, so a second error caused by the first would
    // fail the case.
    EXPECT_EQ(result.text, c.text);
}

INSTANTIATE_TEST_SUITE_P(
    Compiler, CompileMessageTest,
    ::testing::Values(
        MessageCase{"UndeclaredName", KernelWith("    float broken = undeclaredThing * 2.0;"),
                    "ComputeRay.hlsl(5,20-34): error X3004: undeclared identifier "
                    "'undeclaredThing'\n"},
        // glslang's own follow-on: the failed initialiser "cannot convert from void".
        MessageCase{"UndeclaredNameOnly", KernelWith("    int x = y;"),
                    "ComputeRay.hlsl(5,13): error X3004: undeclared identifier 'y'\n"},
        MessageCase{"UndeclaredFunction", KernelWith("    o[0] = foo(2);"),
                    "ComputeRay.hlsl(5,12-14): error X3004: undeclared identifier 'foo'\n"},
        MessageCase{"UnknownType", KernelWith("    Foo foo;"),
                    "ComputeRay.hlsl(5,5-7): error X3000: unrecognized identifier 'Foo'\n"},
        MessageCase{"UnexpectedToken", KernelWith("    o[0] = ;"),
                    "ComputeRay.hlsl(5,12): error X3000: syntax error: unexpected token ';'\n"},
        MessageCase{"MissingSemicolon", KernelWith("    o[0] = 1"),
                    "ComputeRay.hlsl(6,1): error X3000: syntax error: unexpected token '}'\n"},
        MessageCase{"EndOfFile", "[numthreads(1, 1, 1)] void CS() {\n",
                    "ComputeRay.hlsl(2): error X3000: syntax error: unexpected end of file\n"},
        MessageCase{"StructToVector", KernelWith("    S s;\n    float4 v = s;"),
                    "ComputeRay.hlsl(6,14): error X3017: cannot implicitly convert from 'S' to "
                    "'float4'\n"},
        MessageCase{"NarrowVectorToWide", KernelWith("    float4 v = float3(1, 2, 3);"),
                    "ComputeRay.hlsl(5,14): error X3017: cannot implicitly convert from 'const "
                    "float3' to 'float4'\n"},
        MessageCase{"OperandsThatDoNotFit",
                    KernelWith("    float4x4 m = 0;\n    o[0] = float3(1, 2, 3) * m;"),
                    "ComputeRay.hlsl(6): error X3020: type mismatch\n"},
        MessageCase{"TooFewArguments", KernelWith("    o[0] = f(1.0);"),
                    "ComputeRay.hlsl(5,12): error X3013: 'f': no matching 1 parameter "
                    "function\n"},
        MessageCase{"IntrinsicArguments", KernelWith("    o[0] = lerp(1.0, 2.0);"),
                    "ComputeRay.hlsl(5,12-15): error X3013: 'lerp': no matching 2 parameter "
                    "intrinsic function\n"},
        MessageCase{"MethodArguments", KernelWith("    o[0] = tex.Load();"),
                    "ComputeRay.hlsl(5,16-19): error X3013: 'Load': no matching 0 parameter "
                    "intrinsic method\n"},
        MessageCase{"ConstructorArguments", KernelWith("    float3 v = float3(1, 2);"),
                    "ComputeRay.hlsl(5): error X3014: incorrect number of arguments to "
                    "numeric-type constructor\n"},
        MessageCase{"RedefinedVariable", KernelWith("    float a = 1;\n    float a = 2;"),
                    "ComputeRay.hlsl(6,11): error X3003: redefinition of 'a'\n"},
        MessageCase{"RedefinedFunction",
                    "float g() { return 1; }\nfloat g() { return 2; }\n"
                    "[numthreads(1, 1, 1)] void CS() {}\n",
                    "ComputeRay.hlsl(2,7): error X3003: redefinition of 'g'\n"},
        MessageCase{"InvalidSwizzle", KernelWith("    float x = 1;\n    o[0] = x.qq;"),
                    "ComputeRay.hlsl(6,14-15): error X3018: invalid subscript 'qq'\n"},
        MessageCase{"AssignedConstant", KernelWith("    const float c = 1;\n    c = 2;"),
                    "ComputeRay.hlsl(6): error X3025: l-value specifies const object\n"},
        MessageCase{"IncludeWithoutHandler",
                    "#include \"common.hlsl\"\n[numthreads(1, 1, 1)] void CS() {}\n",
                    "ComputeRay.hlsl(1,10-22): error X1507: cannot include \"common.hlsl\": "
                    "#include is not supported (the compiler is called without an include "
                    "handler)\n"}),
    [](const ::testing::TestParamInfo<MessageCase>& info) {
        return std::string(info.param.label);
    });

struct FailureCase {
    const char* label;
    const char* file;
    const char* source;
    const char* entry;
    const char* profile;
    std::vector<std::string> expected;  // substrings of the error text
};

class CompileFailureTest : public CompilerTest,
                           public ::testing::WithParamInterface<FailureCase> {};

// Covers failures where the exact text matters less than that there is one: each expected part
// must appear somewhere in it, while the blob must be terminated and no code returned.
TEST_P(CompileFailureTest, FailsWithTheCompilersTextAndNoCode) {
    const FailureCase& c = GetParam();
    Compiled result = Compile(c.file, c.source, c.entry, c.profile, 0);
    EXPECT_EQ(result.hr, E_FAIL);
    EXPECT_FALSE(result.hasCode);
    EXPECT_TRUE(result.textTerminated);
    for (const std::string& part : c.expected)
        EXPECT_NE(result.text.find(part), std::string::npos) << result.text;
    // Nothing of glslang's own form is left.
    EXPECT_EQ(result.text.find("ERROR:"), std::string::npos) << result.text;
    // No line may end in a space.
    EXPECT_EQ(result.text.find(" \n"), std::string::npos) << result.text;
}

// The missing entry point and the unknown profile have no place in the source, so their messages
// carry the file name without a line. For the vertex function compiled as a compute shader only
// the file name is required, which leaves the wording open.
INSTANTIATE_TEST_SUITE_P(
    Compiler, CompileFailureTest,
    ::testing::Values(
        FailureCase{"MissingEntryPoint",
                    "entry.hlsl",
                    kKernel,
                    "Main",
                    "cs_5_0",
                    {"entry.hlsl: error X3501: 'Main': entrypoint not found\n"}},
        FailureCase{"UnknownProfile",
                    "profile.hlsl",
                    kKernel,
                    "CS",
                    "gs_5_0",
                    {"profile.hlsl: error X3999: unknown profile 'gs_5_0'"}},
        // glslang itself crashes on this one; the compile runs in a child process, so the
        // caller still gets an answer.
        FailureCase{"SourceThatCrashesGlslang",
                    "crash.hlsl",
                    "void CS(uint3 g[group.ut",
                    "CS",
                    "cs_5_0",
                    {"crash.hlsl(1): error X3999: the HLSL compiler (glslang) crashed on this "
                     "source"}},
        FailureCase{"WrongStageForEntry",
                    "stage.hlsl",
                    "float4 VS(float3 p : POSITION) : SV_POSITION { return float4(p, 1); }\n",
                    "VS",
                    "cs_5_0",
                    {"stage.hlsl"}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
        return std::string(info.param.label);
    });

// No particular failure code is asked for, only that the call fails and that the text names the
// file, since there is no source line to point at.
TEST_F(CompilerTest, MissingFileNamesTheFile) {
    Compiled result = CompileFile(L"NoSuchKernel.hlsl", "CS", "cs_5_0", 0);
    EXPECT_TRUE(FAILED(result.hr));
    EXPECT_FALSE(result.hasCode);
    EXPECT_TRUE(result.textTerminated);
    EXPECT_EQ(result.text, "NoSuchKernel.hlsl: cannot open file\n");
}

TEST_F(CompilerTest, NonAsciiFileNameIsFoundAsUtf8) {
    // The bytes C3 A9 are the UTF-8 form of U+00E9, the letter in the wide name below, so the file
    // is found only if the name is converted to UTF-8 before it is opened. The escape \xa9 ends at
    // the "r" because that is not a hex digit; a letter from a to f there would be read as part of
    // it.
    std::ofstream("k\xc3\xa9rnel.hlsl", std::ios::binary) << kKernel;  // UTF-8 on disk
    Compiled result = CompileFile(L"k\u00e9rnel.hlsl", "CS", "cs_5_0", 0);
    EXPECT_EQ(result.hr, S_OK) << result.text;
}

TEST_F(CompilerTest, WarningAloneStillCompilesAndComesBack) {
    const std::string source =
        "RWStructuredBuffer<uint> o : register(u0);\n[numthreads(1, 1, 1)]\nvoid CS() {\n"
        "    [fastopt] for (int j = 0; j < 2; ++j) o[j] = 1;\n}\n";
    Compiled result = Compile("warn.hlsl", source, "CS", "cs_5_0", 0);
    EXPECT_EQ(result.hr, S_OK);
    EXPECT_TRUE(result.hasCode);
    EXPECT_TRUE(result.textTerminated);
    EXPECT_EQ(result.text,
              "warn.hlsl(4,6-12): warning X3554: unknown attribute fastopt, or attribute invalid "
              "for this statement\n");

    // The same source with one more flag: the warning keeps its own wording and code, a further
    // message gives the reason for the failure, and no shader code comes back.
    Compiled strict = Compile("warn.hlsl", source, "CS", "cs_5_0", D3DCOMPILE_WARNINGS_ARE_ERRORS);
    EXPECT_EQ(strict.hr, E_FAIL);
    EXPECT_FALSE(strict.hasCode);
    EXPECT_NE(strict.text.find("warn.hlsl(4,6-12): warning X3554:"), std::string::npos)
        << strict.text;
    EXPECT_NE(strict.text.find("warnings are treated as errors"), std::string::npos) << strict.text;
}

TEST_F(CompilerTest, CleanCompileReturnsNoErrorBlob) {
    Compiled result = Compile("clean.hlsl", kKernel, "CS", "cs_5_0", 0);
    EXPECT_EQ(result.hr, S_OK);
    EXPECT_TRUE(result.text.empty()) << result.text;
}

// Both out pointers start as non-null values, so the null checks prove that they are cleared even
// when the call is refused for its missing file name.
TEST_F(CompilerTest, NullArgumentsAreRejectedAndOutPointersCleared) {
    ID3D10Blob* code = reinterpret_cast<ID3D10Blob*>(0x1);
    ID3D10Blob* errors = reinterpret_cast<ID3D10Blob*>(0x1);
    EXPECT_EQ(D3DX11CompileFromFileW(nullptr, nullptr, nullptr, "CS", "cs_5_0", 0, 0, nullptr,
                                     &code, &errors, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(code, nullptr);
    EXPECT_EQ(errors, nullptr);
    // Starts as success, so the check below shows that the refusal is also written through the
    // last parameter. The first call passes null there, which is allowed.
    HRESULT hr = S_OK;
    EXPECT_EQ(D3DX11CompileFromFileW(L"x.hlsl", nullptr, nullptr, "CS", "cs_5_0", 0, 0, nullptr,
                                     nullptr, nullptr, &hr),
              E_INVALIDARG);
    EXPECT_EQ(hr, E_INVALIDARG);
}

TEST_F(CompilerTest, DebugFlagAddsLineInformation) {
    // Both compiles skip optimisation, so the debug flag is the only difference between the two
    // modules.
    Compiled debug = Compile("lines.hlsl", kKernel, "CS", "cs_5_0",
                             D3DCOMPILE_DEBUG | D3DCOMPILE_SKIP_OPTIMIZATION);
    Compiled plain = Compile("lines.hlsl", kKernel, "CS", "cs_5_0", D3DCOMPILE_SKIP_OPTIMIZATION);
    ASSERT_EQ(debug.hr, S_OK) << debug.text;
    ASSERT_EQ(plain.hr, S_OK) << plain.text;
    spirv::Module withDebug = ModuleOf(debug.info), without = ModuleOf(plain.info);
    EXPECT_GT(CountOps(withDebug, spv::OpLine), 0u);
    EXPECT_EQ(CountOps(without, spv::OpLine), 0u);
    // The source text itself travels with the debug module.
    bool sourceText = false;
    for (const auto& inst : withDebug.instructions) {
        // The operands of OpSource are the language, its version, then optionally a file and the
        // source text. More than three therefore means that the text itself is present.
        if (inst.op == spv::OpSource && inst.operands.size() > 3) sourceText = true;
    }
    EXPECT_TRUE(sourceText);
}

// The optimiser runs at every level but the lowest: level 0 and skipped optimisation give
// glslang's module as it is.
TEST_F(CompilerTest, OptimiserRunsAtEveryLevelButTheLowest) {
    Compiled unoptimised =
        Compile("opt.hlsl", kKernel, "CS", "cs_5_0", D3DCOMPILE_SKIP_OPTIMIZATION);
    ASSERT_EQ(unoptimised.hr, S_OK) << unoptimised.text;
    // Makes sure that the loop exists to begin with; otherwise its absence from the optimised
    // modules would prove nothing.
    EXPECT_GT(CountOps(ModuleOf(unoptimised.info), spv::OpLoopMerge), 0u);
    // Flags of 0 do not mean level 0: in the Direct3D headers level 1 is the one without bits,
    // while level 0 has a bit of its own. Level 2 is made of the bits of levels 0 and 3 together,
    // so testing for level 0's bit alone would mistake level 2 for it.
    for (UINT level : {0u, UINT(D3DCOMPILE_OPTIMIZATION_LEVEL2),
                       UINT(D3DCOMPILE_OPTIMIZATION_LEVEL3)}) {
        Compiled optimised = Compile("opt.hlsl", kKernel, "CS", "cs_5_0", level);
        ASSERT_EQ(optimised.hr, S_OK) << optimised.text;
        EXPECT_LT(optimised.info.spirv.size(), unoptimised.info.spirv.size()) << "flags " << level;
        // The loop that only feeds an unused value is gone.
        EXPECT_EQ(CountOps(ModuleOf(optimised.info), spv::OpLoopMerge), 0u) << "flags " << level;
    }
    // The second value asks for level 2 and for no optimisation at once, and the skip flag has to
    // win. Both modules must equal the unoptimised one word for word, not just in size.
    for (UINT level : {UINT(D3DCOMPILE_OPTIMIZATION_LEVEL0),
                       UINT(D3DCOMPILE_OPTIMIZATION_LEVEL2 | D3DCOMPILE_SKIP_OPTIMIZATION)}) {
        Compiled plain = Compile("opt.hlsl", kKernel, "CS", "cs_5_0", level);
        ASSERT_EQ(plain.hr, S_OK) << plain.text;
        EXPECT_EQ(plain.info.spirv, unoptimised.info.spirv) << "flags " << level;
    }
    // The comparison switch optimises level 0 too: a compile of its own, not the one just
    // kept for the same source and flags.
    setenv("GLINTWORK_SPIRV_OPTIMISER", "1", 1);
    Compiled forced =
        Compile("opt.hlsl", kKernel, "CS", "cs_5_0", D3DCOMPILE_OPTIMIZATION_LEVEL0);
    // With the switch still set, the explicit skip flag must go on giving the unoptimised module:
    // the switch raises level 0 only.
    Compiled skipped = Compile("opt.hlsl", kKernel, "CS", "cs_5_0", D3DCOMPILE_SKIP_OPTIMIZATION);
    // Cleared before the assertions, because a failing ASSERT leaves the test at once and would
    // keep the variable set for later tests in the same process.
    unsetenv("GLINTWORK_SPIRV_OPTIMISER");
    ASSERT_EQ(forced.hr, S_OK) << forced.text;
    EXPECT_EQ(CountOps(ModuleOf(forced.info), spv::OpLoopMerge), 0u);
    EXPECT_EQ(skipped.info.spirv, unoptimised.info.spirv);
}

}  // namespace
}  // namespace gw::test
