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

TEST_P(CompileFailureTest, FailsWithTheCompilersTextAndNoCode) {
    const FailureCase& c = GetParam();
    Compiled result = Compile(c.file, c.source, c.entry, c.profile, 0);
    EXPECT_EQ(result.hr, E_FAIL);
    EXPECT_FALSE(result.hasCode);
    EXPECT_TRUE(result.textTerminated);
    for (const std::string& part : c.expected)
        EXPECT_NE(result.text.find(part), std::string::npos) << result.text;
}

INSTANTIATE_TEST_SUITE_P(
    Compiler, CompileFailureTest,
    ::testing::Values(
        FailureCase{"SyntaxError",
                    "bad.hlsl",
                    "RWStructuredBuffer<uint> o : register(u0);\n[numthreads(1, 1, 1)]\nvoid CS() "
                    "{\n    o[0] = ;\n}\n",
                    "CS",
                    "cs_5_0",
                    {"ERROR: bad.hlsl:4:", "No code generated"}},
        FailureCase{"UndeclaredName",
                    "ComputeRay.hlsl",
                    "RWStructuredBuffer<uint> o : register(u0);\n[numthreads(1, 1, 1)]\nvoid CS() "
                    "{\n\n\n\n    o[0] = x;\n}\n",
                    "CS",
                    "cs_5_0",
                    {"ERROR: ComputeRay.hlsl:7:", "'x'", "unknown variable"}},
        FailureCase{"MissingEntryPoint",
                    "entry.hlsl",
                    kKernel,
                    "Main",
                    "cs_5_0",
                    {"entry.hlsl", "entry point 'Main' not found"}},
        FailureCase{"Include",
                    "inc.hlsl",
                    "#include \"common.hlsl\"\n[numthreads(1, 1, 1)] void CS() {}\n",
                    "CS",
                    "cs_5_0",
                    {"inc.hlsl:1", "common.hlsl", "#include is not supported"}},
        FailureCase{"UnknownProfile",
                    "profile.hlsl",
                    kKernel,
                    "CS",
                    "gs_5_0",
                    {"profile.hlsl", "unknown profile 'gs_5_0'"}},
        // glslang itself crashes on this one; the compile runs in a child process, so the
        // caller still gets an answer.
        FailureCase{"SourceThatCrashesGlslang",
                    "crash.hlsl",
                    "void CS(uint3 g[group.ut",
                    "CS",
                    "cs_5_0",
                    {"ERROR: crash.hlsl: the HLSL compiler (glslang) crashed on this source"}},
        FailureCase{"WrongStageForEntry",
                    "stage.hlsl",
                    "float4 VS(float3 p : POSITION) : SV_POSITION { return float4(p, 1); }\n",
                    "VS",
                    "cs_5_0",
                    {"stage.hlsl"}}),
    [](const ::testing::TestParamInfo<FailureCase>& info) {
        return std::string(info.param.label);
    });

TEST_F(CompilerTest, MissingFileNamesTheFile) {
    Compiled result = CompileFile(L"NoSuchKernel.hlsl", "CS", "cs_5_0", 0);
    EXPECT_TRUE(FAILED(result.hr));
    EXPECT_FALSE(result.hasCode);
    EXPECT_TRUE(result.textTerminated);
    EXPECT_EQ(result.text, "NoSuchKernel.hlsl: cannot open file\n");
}

TEST_F(CompilerTest, NonAsciiFileNameIsFoundAsUtf8) {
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
    EXPECT_NE(result.text.find("WARNING: warn.hlsl:4:"), std::string::npos) << result.text;

    Compiled strict = Compile("warn.hlsl", source, "CS", "cs_5_0", D3DCOMPILE_WARNINGS_ARE_ERRORS);
    EXPECT_EQ(strict.hr, E_FAIL);
    EXPECT_FALSE(strict.hasCode);
    EXPECT_NE(strict.text.find("WARNING: warn.hlsl:4:"), std::string::npos) << strict.text;
    EXPECT_NE(strict.text.find("warnings are treated as errors"), std::string::npos) << strict.text;
}

TEST_F(CompilerTest, CleanCompileReturnsNoErrorBlob) {
    Compiled result = Compile("clean.hlsl", kKernel, "CS", "cs_5_0", 0);
    EXPECT_EQ(result.hr, S_OK);
    EXPECT_TRUE(result.text.empty()) << result.text;
}

TEST_F(CompilerTest, NullArgumentsAreRejectedAndOutPointersCleared) {
    ID3D10Blob* code = reinterpret_cast<ID3D10Blob*>(0x1);
    ID3D10Blob* errors = reinterpret_cast<ID3D10Blob*>(0x1);
    EXPECT_EQ(D3DX11CompileFromFileW(nullptr, nullptr, nullptr, "CS", "cs_5_0", 0, 0, nullptr,
                                     &code, &errors, nullptr),
              E_INVALIDARG);
    EXPECT_EQ(code, nullptr);
    EXPECT_EQ(errors, nullptr);
    HRESULT hr = S_OK;
    EXPECT_EQ(D3DX11CompileFromFileW(L"x.hlsl", nullptr, nullptr, "CS", "cs_5_0", 0, 0, nullptr,
                                     nullptr, nullptr, &hr),
              E_INVALIDARG);
    EXPECT_EQ(hr, E_INVALIDARG);
}

TEST_F(CompilerTest, DebugFlagAddsLineInformation) {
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
        if (inst.op == spv::OpSource && inst.operands.size() > 3) sourceText = true;
    }
    EXPECT_TRUE(sourceText);
}

// The optimiser runs at levels 2 and 3 only: the default level, level 0 and skipped
// optimisation give glslang's module as it is.
TEST_F(CompilerTest, OptimiserRunsAtTheHighestLevelsOnly) {
    Compiled unoptimised =
        Compile("opt.hlsl", kKernel, "CS", "cs_5_0", D3DCOMPILE_SKIP_OPTIMIZATION);
    ASSERT_EQ(unoptimised.hr, S_OK) << unoptimised.text;
    EXPECT_GT(CountOps(ModuleOf(unoptimised.info), spv::OpLoopMerge), 0u);
    for (UINT level : {D3DCOMPILE_OPTIMIZATION_LEVEL2, D3DCOMPILE_OPTIMIZATION_LEVEL3}) {
        Compiled optimised = Compile("opt.hlsl", kKernel, "CS", "cs_5_0", level);
        ASSERT_EQ(optimised.hr, S_OK) << optimised.text;
        EXPECT_LT(optimised.info.spirv.size(), unoptimised.info.spirv.size());
        // The loop that only feeds an unused value is gone.
        EXPECT_EQ(CountOps(ModuleOf(optimised.info), spv::OpLoopMerge), 0u);
    }
    for (UINT level : {0u, UINT(D3DCOMPILE_OPTIMIZATION_LEVEL0),
                       UINT(D3DCOMPILE_OPTIMIZATION_LEVEL2 | D3DCOMPILE_SKIP_OPTIMIZATION)}) {
        Compiled plain = Compile("opt.hlsl", kKernel, "CS", "cs_5_0", level);
        ASSERT_EQ(plain.hr, S_OK) << plain.text;
        EXPECT_EQ(plain.info.spirv, unoptimised.info.spirv) << "flags " << level;
    }
}

}  // namespace
}  // namespace gw::test
