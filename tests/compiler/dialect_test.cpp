// The platform's dialect as this compiler takes it, and what it refuses: the spellings glslang
// lacks, the loop-variable scope and its warning, lines kept where a rewrite moved code, the
// level 9 profiles, every documented flag, and the message when glslang itself crashes.
#include "compiler_test_support.h"

#include "d3dx/compile_messages.h"

#include <set>

namespace gw::test {
namespace {

// The label becomes the end of the test's name, so it has to be unique within the list and made of
// letters, digits and underscores, as GoogleTest requires. The body is pasted inside CS(), so it
// can hold statements, local declarations and directives, but no functions.
struct SourceCase {
    const char* label;
    const char* body;  // statements of a cs_5_0 kernel with RWStructuredBuffer<uint> o
};

// CompilerTest is already a GoogleTest fixture, so the parameter comes in through
// WithParamInterface; TestWithParam would add a second testing::Test base.
class SpellingTest : public CompilerTest, public ::testing::WithParamInterface<SourceCase> {};

// Wraps the body in a minimal kernel and asks only that it compiles: the values written to o are
// not run or checked here, and a warning alone would not fail a case.
TEST_P(SpellingTest, Compiles) {
    // The body starts on a line of its own and the closing brace follows on another, so a body may
    // begin with a directive, or end in one, without swallowing the code around it.
    const std::string source = std::string(
                                   "RWStructuredBuffer<uint> o : register(u0);\n"
                                   "[numthreads(1, 1, 1)]\nvoid CS() {\n") +
                               GetParam().body + "\n}\n";
    Compiled r = Compile("spelling.hlsl", source, "CS", "cs_5_0");
    EXPECT_EQ(r.hr, S_OK) << r.text;
}

// The bodies use what they declare, so a spelling must work in expressions and not just parse.
// "(unsigned int)-1" has to be read as a cast of a negated literal. In ArrayCastAfterDirective the
// macro K is a scalar spread over four elements while uint4(1, 2, 3, 4) gives one component to
// each, so a[0] + b[3] is 4 + 4. The two loop cases read k after the loop has ended, once with an
// attribute in front of the loop.
INSTANTIATE_TEST_SUITE_P(
    Dialect, SpellingTest,
    ::testing::Values(
        SourceCase{"UnsignedInt", "unsigned int a = 1; o[0] = a;"},
        SourceCase{"UnsignedVectorAndMatrix",
                   "unsigned int3 v = 2; unsigned int4 w = 3; o[0] = v.y + w.w;"},
        SourceCase{"UnsignedWithCommentBetween", "unsigned /* keep */ int a = 1; o[0] = a;"},
        SourceCase{"UnsignedInMacro", "\n#define U unsigned int\n U a = 4; o[0] = a;"},
        SourceCase{"UnsignedCast", "o[0] = (unsigned int)-1;"},
        SourceCase{"Dword", "dword a = 5; o[0] = a;"},
        SourceCase{"HalfIsFloat", "half h = 0.5; half3 v = h; o[0] = uint(v.z * 4);"},
        SourceCase{
            "OneComponentVectors",
            "uint1 a = 1; int1 b = 2; float1 c = 3; bool1 d = true; o[0] = a + b + uint(c) + d;"},
        SourceCase{"MinPrecision",
                   "min16float f = 1; min16int i = 2; min16uint u = 3; o[0] = uint(f) + i + u;"},
        SourceCase{"TemplateVectors",
                   "vector<uint, 2> v = 1; matrix<float, 2, 2> m = 1; o[0] = v.x + uint(m[0][0]);"},
        SourceCase{
            "ArrayCastAfterDirective",
            "\n#define K 4\n uint a[4] = (uint[4])K; uint b[4] = (uint[4])uint4(1, 2, 3, 4); "
            "o[0] = a[0] + b[3];"},
        SourceCase{"LoopCounterAfterLoop", "int i; for (int k = 0; k < 3; ++k) {} o[0] = k;"},
        SourceCase{"LoopCounterWithAttribute",
                   "[loop] for (uint k = 0; k < 3; ++k) o[k] = k; o[3] = k;"}),
    [](const ::testing::TestParamInfo<SourceCase>& info) { return std::string(info.param.label); });

// The same source is compiled twice, plainly and with warnings as errors, and a variant with each
// loop in its own block is the control that must stay silent.
TEST_F(CompilerTest, SiblingLoopRedeclaringItsCounterCompilesWithThePlatformsWarning) {
    const std::string source =
        "RWStructuredBuffer<uint> o : register(u0);\n"
        "[numthreads(1, 1, 1)]\n"
        "void CS() {\n"
        "    for (uint i = 0; i < 2; ++i) o[i] = i;\n"
        "    for (uint i = 5; i < 7; ++i) o[i] = i;\n"
        "}\n";
    Compiled r = Compile("sibling.hlsl", source, "CS", "cs_5_0");
    // The warning must leave the result at S_OK; the text is filled in although the compile
    // succeeded.
    EXPECT_EQ(r.hr, S_OK) << r.text;
    EXPECT_NE(r.text.find("sibling.hlsl(5,15): warning X3078: 'i': loop control variable conflicts "
                          "with a previous declaration in the outer scope; most recent declaration "
                          "will be used"),
              std::string::npos)
        << r.text;
    // Loops in blocks of their own share no scope: no warning.
    Compiled apart = Compile("apart.hlsl",
                             "RWStructuredBuffer<uint> o : register(u0);\n[numthreads(1, 1, 1)]\n"
                             "void CS() {\n    { for (uint i = 0; i < 2; ++i) o[i] = i; }\n"
                             "    { for (uint i = 0; i < 2; ++i) o[i] = i; }\n}\n",
                             "CS", "cs_5_0");
    EXPECT_EQ(apart.hr, S_OK) << apart.text;
    // An empty text is asked for, not just the absence of X3078, so any other message would fail
    // this too.
    EXPECT_TRUE(apart.text.empty()) << apart.text;
    // As a warning it fails the compile under WARNINGS_ARE_ERRORS.
    Compiled strict =
        Compile("sibling.hlsl", source, "CS", "cs_5_0", D3DCOMPILE_WARNINGS_ARE_ERRORS);
    // The flag changes the result and not the wording: the message is still searched for as
    // "warning X3078".
    EXPECT_EQ(strict.hr, E_FAIL);
    EXPECT_NE(strict.text.find("warning X3078"), std::string::npos) << strict.text;
}

TEST_F(CompilerTest, ErrorsKeepTheirLinesAfterTheRewrites) {
    // A cbuffer static moved out of its buffer, a counter moved before its loop and an unsigned
    // int: the errors below each still point at the user's line.
    const std::string head =
        "cbuffer C : register(b0) {\n"       // 1
        "    uint4 v;\n"                     // 2
        "    static uint s[2] = { v.x,\n"    // 3
        "                         v.y };\n"  // 4
        "    float f;\n"                     // 5
        "};\n"                               // 6
        "RWStructuredBuffer<uint> o : register(u0);\n"
        "[numthreads(1, 1, 1)]\n"
        "void CS() {\n"  // 9
        "    for (unsigned int i = 0; i < 2; ++i) o[i] = s[i];\n"
        "    o[2] = i;\n";  // 11
    Compiled late = Compile("lines.hlsl", head + "\n    o[3] = nothing;\n}\n", "CS", "cs_5_0");
    EXPECT_EQ(late.hr, E_FAIL);
    EXPECT_NE(late.text.find("lines.hlsl(13,12-18): error X3004: undeclared identifier 'nothing'"),
              std::string::npos)
        << late.text;
    std::string inStatic = head;
    inStatic.replace(inStatic.find("v.y }"), 5, "w.y }");
    // This error lies inside the initializer that is moved out of the cbuffer, so it tests the
    // position of the moved text itself, where the compile above tests the lines after it.
    Compiled moved = Compile("lines.hlsl", inStatic + "}\n", "CS", "cs_5_0");
    EXPECT_EQ(moved.hr, E_FAIL);
    EXPECT_NE(moved.text.find("lines.hlsl(4,26): error X3004: undeclared identifier 'w'"),
              std::string::npos)
        << moved.text;
}

// One source holds both entry points, and each compile picks its own by name and profile. The
// checks cover success and the stage reported in the info, not the generated code.
TEST_F(CompilerTest, LevelNineProfilesCompileAsTheir40Parents) {
    const std::string source =
        "cbuffer C : register(b0) { float4x4 m; };\n"
        "Texture2D t : register(t0);\nSamplerState s : register(s0);\n"
        "float4 VS(float3 p : POSITION) : SV_POSITION { return mul(float4(p, 1), m); }\n"
        "float4 PS(float4 p : SV_POSITION) : SV_TARGET { return t.Sample(s, p.xy); }\n";
    for (const char* profile : {"vs_4_0_level_9_1", "vs_4_0_level_9_3"}) {
        Compiled r = Compile("nine.hlsl", source, "VS", profile);
        EXPECT_EQ(r.hr, S_OK) << profile << r.text;
        EXPECT_EQ(r.info.stage, shader::Stage::Vertex);
    }
    for (const char* profile : {"ps_4_0_level_9_1", "ps_4_0_level_9_3"}) {
        Compiled r = Compile("nine.hlsl", source, "PS", profile);
        EXPECT_EQ(r.hr, S_OK) << profile << r.text;
        EXPECT_EQ(r.info.stage, shader::Stage::Pixel);
    }
}

TEST_F(CompilerTest, SampleOffsetsFromLoopCountersBecomeConstantsOfTheUnrolledLoops) {
    // A pixel shader's 3x3 taps by Sample with offsets from its loops: each of the nine samples
    // is left with a constant offset of its own.
    const std::string source =
        "Texture2D t : register(t0);\nSamplerState s : register(s0);\n"
        "float4 PS(float4 p : SV_POSITION, float2 uv : TEXCOORD0) : SV_TARGET {\n"
        "    float4 sum = 0;\n"
        "    for (int y = -1; y <= 1; ++y)\n"
        "        for (int x = -1; x <= 1; ++x) sum += t.Sample(s, uv, int2(x, y));\n"
        "    return sum / 9;\n}\n";
    // Both settings must give the same result, since the offsets have to become constants even
    // when the caller turns optimisation off.
    for (UINT flags : {0u, UINT(D3DCOMPILE_SKIP_OPTIMIZATION)}) {
        Compiled r = Compile("taps.hlsl", source, "PS", "ps_5_0", flags);
        // An ASSERT, because the module read next comes from the info of a successful compile.
        ASSERT_EQ(r.hr, S_OK) << r.text;
        const spirv::Module module = ModuleOf(r.info);
        // Three values of y times three of x make nine samples. A loop left in place would show
        // fewer sample instructions and an OpLoopMerge, which SPIR-V requires at the head of a
        // structured loop; the two counts together show that both loops are gone.
        EXPECT_EQ(CountOps(module, spv::OpImageSampleImplicitLod), 9u) << "flags " << flags;
        EXPECT_EQ(CountOps(module, spv::OpLoopMerge), 0u) << "flags " << flags;
        // No offset is left that needs the gather capability, which lavapipe lacks.
        for (const spirv::Instruction& inst : module.instructions) {
            if (inst.op == spv::OpCapability) {
                EXPECT_NE(inst.operands[0], uint32_t(spv::CapabilityImageGatherExtended));
            }
        }
        // Declared inside the flags loop, so the offsets of one compile cannot make up for
        // duplicates in the other.
        std::set<std::vector<uint32_t>> offsets;
        for (const spirv::Instruction& inst : module.instructions) {
            if (inst.op != spv::OpImageSampleImplicitLod) continue;
            // The operands start with the result type and result id, then the sampled image, the
            // coordinate, the image operands mask at index 4 and the offset's id at index 5. The
            // size is asserted first because both indices are read below.
            ASSERT_EQ(inst.operands.size(), 6u);
            // Compared for equality, not tested as a bit, so the constant offset must be the only
            // image operand.
            EXPECT_EQ(inst.operands[4], uint32_t(spv::ImageOperandsConstOffsetMask));
            const spirv::Instruction* offset = module.Definition(inst.operands[5]);
            // Asserted before use, as the lookup gives a pointer that may be null. It also proves
            // that the offset is a constant and not a computed value.
            ASSERT_TRUE(offset && offset->op == spv::OpConstantComposite);
            // Skips the composite's result type and id, leaving the ids of its x and y constants.
            // Had the type and id been kept, two composites with equal components would still
            // count as different.
            offsets.insert({offset->operands.begin() + 2, offset->operands.end()});
        }
        EXPECT_EQ(offsets.size(), 9u) << "nine different offsets, flags " << flags;
    }
}

// The expected text is matched as a substring. Cases that pin a position spell out "refused.hlsl",
// so they depend on the file name the test passes to Compile.
struct RefusedCase {
    const char* label;
    const char* source;
    const char* entry;
    const char* profile;
    const char* expected;  // part of the error text
};

class RefusedTest : public CompilerTest, public ::testing::WithParamInterface<RefusedCase> {};

// A refusal has three parts: the E_FAIL result, no code handed back, and a message the user can
// act on.
TEST_P(RefusedTest, FailsWithItsMessage) {
    const RefusedCase& c = GetParam();
    Compiled r = Compile("refused.hlsl", c.source, c.entry, c.profile, 0);
    EXPECT_EQ(r.hr, E_FAIL);
    EXPECT_FALSE(r.hasCode);
    EXPECT_NE(r.text.find(c.expected), std::string::npos) << r.text;
}

// A valid cs_5_0 kernel with entry point CS. In the refused cases that use it, only the profile or
// the entry name can be at fault, and the flag test needs a source that compiles without
// complaint.
constexpr const char* kKernel =
    "RWStructuredBuffer<uint> o : register(u0);\n[numthreads(1, 1, 1)] void CS() { o[0] = 1; }\n";

INSTANTIATE_TEST_SUITE_P(
    Dialect, RefusedTest,
    ::testing::Values(
        RefusedCase{"IncludeWithoutHandler",
                    "#include \"common.hlsli\"\n[numthreads(1, 1, 1)] void CS() {}\n", "CS",
                    "cs_5_0",
                    "refused.hlsl(1,10-23): error X1507: cannot include \"common.hlsli\""},
        RefusedCase{"UnknownProfile", kKernel, "CS", "cs_6_0", "unknown profile 'cs_6_0'"},
        RefusedCase{"LevelNineCompute", kKernel, "CS", "cs_4_0_level_9_1",
                    "unknown profile 'cs_4_0_level_9_1'"},
        RefusedCase{"LevelNineStructuredBuffer",
                    "StructuredBuffer<float4> b : register(t0);\n"
                    "float4 PS() : SV_TARGET { return b[0]; }\n",
                    "PS", "ps_4_0_level_9_3",
                    "'b': structured and raw buffers need feature level 10_0"},
        RefusedCase{"MissingEntryPoint", kKernel, "Main", "cs_5_0",
                    "refused.hlsl: error X3501: 'Main': entrypoint not found"},
        RefusedCase{
            "OffsetFromABuffer",
            "Texture2D<float4> t : register(t0);\nStructuredBuffer<int2> d : register(t1);\n"
            "RWStructuredBuffer<float> o : register(u0);\n"
            "[numthreads(1, 1, 1)] void CS() { o[0] = t.Load(int3(0, 0, 0), d[0]).x; }\n",
            "CS", "cs_5_0", "a texel offset must be a constant"},
        RefusedCase{
            "LoopCounterOutsideItsBlock",
            "RWStructuredBuffer<uint> o : register(u0);\n[numthreads(1, 1, 1)] void CS() {\n"
            "    { for (uint i = 0; i < 2; ++i) o[i] = i; }\n    o[2] = i;\n}\n",
            "CS", "cs_5_0", "refused.hlsl(4,12): error X3004: undeclared identifier 'i'"}),
    [](const ::testing::TestParamInfo<RefusedCase>& info) {
        return std::string(info.param.label);
    });

// Passes the flags one at a time, with one combination at the end. Acceptance means S_OK here;
// what a flag does to the code is not checked.
TEST_F(CompilerTest, EveryDocumentedFlagIsAccepted) {
    const UINT flags[] = {D3DCOMPILE_DEBUG,
                          D3DCOMPILE_SKIP_VALIDATION,
                          D3DCOMPILE_SKIP_OPTIMIZATION,
                          D3DCOMPILE_PACK_MATRIX_ROW_MAJOR,
                          D3DCOMPILE_PACK_MATRIX_COLUMN_MAJOR,
                          D3DCOMPILE_PARTIAL_PRECISION,
                          D3DCOMPILE_FORCE_VS_SOFTWARE_NO_OPT,
                          D3DCOMPILE_FORCE_PS_SOFTWARE_NO_OPT,
                          D3DCOMPILE_NO_PRESHADER,
                          D3DCOMPILE_AVOID_FLOW_CONTROL,
                          D3DCOMPILE_PREFER_FLOW_CONTROL,
                          D3DCOMPILE_ENABLE_STRICTNESS,
                          D3DCOMPILE_ENABLE_BACKWARDS_COMPATIBILITY,
                          D3DCOMPILE_IEEE_STRICTNESS,
                          D3DCOMPILE_OPTIMIZATION_LEVEL0,
                          D3DCOMPILE_OPTIMIZATION_LEVEL1,
                          D3DCOMPILE_OPTIMIZATION_LEVEL2,
                          D3DCOMPILE_OPTIMIZATION_LEVEL3,
                          D3DCOMPILE_RESOURCES_MAY_ALIAS,
                          D3DCOMPILE_ENABLE_UNBOUNDED_DESCRIPTOR_TABLES,
                          D3DCOMPILE_ALL_RESOURCES_BOUND,
                          D3DCOMPILE_DEBUG_NAME_FOR_SOURCE,
                          D3DCOMPILE_DEBUG_NAME_FOR_BINARY,
                          D3DCOMPILE_ENABLE_STRICTNESS | D3DCOMPILE_OPTIMIZATION_LEVEL3};
    for (UINT flag : flags) {
        // The flag is in the failure message and the check does not stop the loop, so one run
        // lists every flag that is refused.
        Compiled r = Compile("flags.hlsl", kKernel, "CS", "cs_5_0", flag);
        EXPECT_EQ(r.hr, S_OK) << "flag " << flag << ": " << r.text;
    }
    // The documented values, which callers pass as numbers too.
    EXPECT_EQ(D3DCOMPILE_ENABLE_STRICTNESS, 1u << 11);
    EXPECT_EQ(D3DCOMPILE_ENABLE_BACKWARDS_COMPATIBILITY, 1u << 12);
    // Level 2 is two bits together, 0xc000, so the optimisation levels form a field and testing a
    // single bit cannot tell them apart.
    EXPECT_EQ(D3DCOMPILE_OPTIMIZATION_LEVEL2, (1u << 14) | (1u << 15));
    EXPECT_EQ(D3DCOMPILE_WARNINGS_ARE_ERRORS, 1u << 18);
}

TEST_F(CompilerTest, CrashMessageNamesTheLastLineReachedAndBlamesTheCompiler) {
    // glslang crashes on the last line here; the lines before it are fine.
    Compiled r = Compile("crash.hlsl",
                         "RWStructuredBuffer<uint> o : register(u0);\n\nstatic uint k = 3;\n"
                         "void CS(uint3 g[group.ut",
                         "CS", "cs_5_0", 0);
    // The crash must reach the caller as an ordinary failed compile.
    EXPECT_EQ(r.hr, E_FAIL);
    // (With a signal number, except under a sanitizer, whose handler ends the child itself.)
    EXPECT_EQ(r.text.rfind("crash.hlsl(4): error X3999: the HLSL compiler (glslang) crashed on "
                           "this source",
                           0),
              0u)
        << r.text;
    EXPECT_NE(r.text.find("at this line, the last it reached"), std::string::npos) << r.text;
    EXPECT_NE(r.text.find("The fault is the compiler's"), std::string::npos) << r.text;
    // The message may not call the source malformed, since it puts the fault on the compiler.
    EXPECT_EQ(r.text.find("malformed"), std::string::npos) << r.text;
}

TEST_F(CompilerTest, CrashAfterParsingDoesNotBlameTheLastLine) {
    // glslang crashes generating code for an integer matrix's addition that reaches it (the
    // compiler lowers them before, so the crash here is a child's report of one); the shortest
    // beginning that still crashes is the whole file, so "the last line reached" would be the
    // closing brace.
    const std::string source =
        "RWStructuredBuffer<uint> o : register(u0);\n"
        "[numthreads(1, 1, 1)]\n"
        "void CS(uint3 id : SV_DispatchThreadID) {\n"
        "    uint2x2 m = id.x;\n"
        "    o[0] = (m + 1)[1].y;\n"
        "}\n";
    d3dx::MessageSources sources;
    sources.Add("matrix.hlsl", &source);
    // Only the text of this object is filled in and checked; no compile takes place in this test.
    Compiled r;
    // Feeds a ready-made crash report straight to the message builder, along with the source it
    // needs to look up a better position than the report gives.
    r.text = d3dx::CrashMessage(
        "ERROR: matrix.hlsl: the HLSL compiler (glslang) crashed on this source (signal 11)", false,
        sources, "matrix.hlsl");
    EXPECT_EQ(
        r.text.rfind("matrix.hlsl(4,5-11): error X3999: the HLSL compiler (glslang) crashed", 0),
        0u)
        << r.text;
    EXPECT_NE(r.text.find("after parsing this source, while generating its code: it cannot "
                          "compile operations on integer and bool matrices such as 'uint2x2'"),
              std::string::npos)
        << r.text;
    EXPECT_EQ(r.text.find("(6"), std::string::npos) << r.text;
    EXPECT_EQ(r.text.find("last line"), std::string::npos) << r.text;
}

}  // namespace
}  // namespace gw::test
