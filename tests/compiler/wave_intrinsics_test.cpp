// The compiler's wave-intrinsics extension: the macro it predefines, and with the extension
// turned off through the hook, the error for each Wave* / Quad* call, at its line, while the
// same names in comments, in branches not taken or inside longer names stay harmless.
#include "compiler_test_support.h"

#include <glintwork_hooks.h>

namespace gw::test {
namespace {

// Turns the extension off for the test and back on whatever the test's outcome.
class WaveExtensionOffTest : public CompilerTest {
  protected:
    void SetUp() override {
        CompilerTest::SetUp();
        hooks::SetWaveIntrinsicsExtension(false);
    }
    void TearDown() override {
        hooks::SetWaveIntrinsicsExtension(true);
        CompilerTest::TearDown();
    }
};

// One shader per stage whose body is `statement`, from line 5 on; the entry point is "main".
std::string ShaderWith(const std::string& profile, const std::string& statement) {
    if (profile.rfind("cs_", 0) == 0) {
        return "RWStructuredBuffer<uint> o : register(u0);\n[numthreads(8, 1, 1)]\n"
               "void main(uint3 id : SV_DispatchThreadID) {\n    uint v = id.x;\n" +
               statement + "\n    o[id.x] = v;\n}\n";
    }
    if (profile.rfind("vs_", 0) == 0) {
        return "// a vertex shader\n\nfloat4 main(uint vertexId : SV_VertexID) : SV_POSITION {\n   "
               " uint v = "
               "vertexId;\n" +
               statement + "\n    return float4(v, 0, 0, 1);\n}\n";
    }
    return "// a pixel shader\n\nfloat4 main(float4 p : SV_POSITION) : SV_TARGET {\n    uint v = "
           "uint(p.x);\n" +
           statement + "\n    return float4(v, 0, 0, 1);\n}\n";
}

constexpr const char* kProfiles[] = {"cs_5_0", "cs_4_0", "vs_4_0", "ps_5_0"};

constexpr const char* kNeedsTheMacro =
    "#if !defined(GLINTWORK_WAVE_INTRINSICS) || GLINTWORK_WAVE_INTRINSICS != 1\n"
    "#error the wave-intrinsics macro is missing\n#endif";
constexpr const char* kRefusesTheMacro =
    "#ifdef GLINTWORK_WAVE_INTRINSICS\n#error the wave-intrinsics macro is defined\n#endif";

TEST_F(CompilerTest, WaveMacroIsOneWhileTheExtensionIsOn) {
    for (const char* profile : kProfiles) {
        EXPECT_EQ(Compile("on.hlsl", ShaderWith(profile, kNeedsTheMacro), "main", profile).hr, S_OK)
            << profile;
    }
}

TEST_F(WaveExtensionOffTest, WaveMacroIsNotDefined) {
    for (const char* profile : kProfiles) {
        EXPECT_EQ(Compile("off.hlsl", ShaderWith(profile, kRefusesTheMacro), "main", profile).hr,
                  S_OK)
            << profile;
        Compiled needing =
            Compile("off.hlsl", ShaderWith(profile, kNeedsTheMacro), "main", profile);
        EXPECT_EQ(needing.hr, E_FAIL) << profile;
        EXPECT_NE(needing.text.find("macro is missing"), std::string::npos) << needing.text;
    }
}

struct CallCase {
    const char* label;
    const char* profile;
    const char* statement;
    UINT flags;
    std::vector<std::string> expected;  // substrings of the error text with the extension off
};

class WaveCallTest : public WaveExtensionOffTest, public ::testing::WithParamInterface<CallCase> {};

// Every case compiles with the extension on (so each is a call glslang takes as an intrinsic)
// and fails with it off, naming the intrinsic at its line.
TEST_P(WaveCallTest, CompilesWithTheExtensionAndFailsNamingItWithout) {
    const CallCase& c = GetParam();
    const std::string source = ShaderWith(c.profile, c.statement);
    Compiled refused = Compile("Waves.hlsl", source, "main", c.profile, c.flags);
    EXPECT_EQ(refused.hr, E_FAIL);
    EXPECT_FALSE(refused.hasCode);
    EXPECT_TRUE(refused.textTerminated);
    for (const std::string& part : c.expected)
        EXPECT_NE(refused.text.find(part), std::string::npos) << part << " in\n" << refused.text;

    hooks::SetWaveIntrinsicsExtension(true);
    Compiled accepted = Compile("Waves.hlsl", source, "main", c.profile, c.flags);
    EXPECT_EQ(accepted.hr, S_OK) << accepted.text;
}

INSTANTIATE_TEST_SUITE_P(
    Compiler, WaveCallTest,
    ::testing::Values(
        CallCase{
            "ReadLaneAt",
            "cs_5_0",
            "    v = WaveReadLaneAt(v, 0);",
            0,
            {"Waves.hlsl(5,9-22): error X3004: undeclared identifier 'WaveReadLaneAt'", "cs_5_0"}},
        CallCase{"ReadLaneFirstAndSumBothNamed",
                 "cs_5_0",
                 "    v = WaveReadLaneFirst(v);\n    v += WaveActiveSum(v);",
                 0,
                 {"Waves.hlsl(5", "undeclared identifier 'WaveReadLaneFirst'", "Waves.hlsl(6",
                  "undeclared identifier 'WaveActiveSum'"}},
        CallCase{"LaneIndexCallSpreadOverLines",
                 "cs_4_0",
                 "    v += WaveGetLaneIndex\n        ();",
                 0,
                 {"Waves.hlsl(5", "undeclared identifier 'WaveGetLaneIndex'"}},
        CallCase{"PrefixSumThroughAMacro",
                 "cs_5_0",
                 "#define EXCLUSIVE_SUM(x) WavePrefixSum(x)\n\n    v = EXCLUSIVE_SUM(v);",
                 0,
                 {"Waves.hlsl(7", "undeclared identifier 'WavePrefixSum'"}},
        CallCase{"MaxAfterALineDirective",
                 "cs_5_0",
                 "#line 40\n    v = WaveActiveMax(v);",
                 0,
                 {"Waves.hlsl(40", "undeclared identifier 'WaveActiveMax'"}},
        CallCase{"MinUnderAPreamble",
                 "cs_5_0",
                 "    v = WaveActiveMin(v);",
                 D3DCOMPILE_PACK_MATRIX_ROW_MAJOR,
                 {"Waves.hlsl(5", "undeclared identifier 'WaveActiveMin'"}},
        CallCase{"QuadAcrossXInAPixelShader",
                 "ps_5_0",
                 "    v = QuadReadAcrossX(v);",
                 0,
                 {"Waves.hlsl(5", "undeclared identifier 'QuadReadAcrossX'", "ps_5_0"}},
        CallCase{"BallotInAVertexShader",
                 "vs_4_0",
                 "    v = WaveActiveBallot(v == 0).x;",
                 0,
                 {"Waves.hlsl(5", "undeclared identifier 'WaveActiveBallot'", "vs_4_0"}}),
    [](const ::testing::TestParamInfo<CallCase>& info) { return std::string(info.param.label); });

// The names where they are no call: the off branch of the macro (the way a kernel is meant to
// use it), comments, a branch of #if not taken, a longer name and a member of a struct.
TEST_F(WaveExtensionOffTest, NamesThatAreNoCallsCompile) {
    const std::string statement =
        "#ifdef GLINTWORK_WAVE_INTRINSICS\n"
        "    v = WaveReadLaneAt(v, 0);\n"
        "#else\n"
        "    v = v + 1;\n"
        "#endif\n"
        "    // v = WaveActiveSum(v);\n"
        "    /* v = QuadReadAcrossY(v);\n"
        "       v = WavePrefixSum(v); */\n"
        "#if 0\n"
        "    v = WaveActiveMax(v);\n"
        "#endif\n"
        "    Lanes lanes;\n"
        "    lanes.WaveReadLaneAt = 3;\n"
        "    v += MyWaveReadLaneAt(v) + lanes.WaveReadLaneAt;";
    const std::string source =
        "struct Lanes { uint WaveReadLaneAt; };\n"
        "uint MyWaveReadLaneAt(uint x) { return x * 2; }\n" +
        ShaderWith("cs_5_0", statement);
    Compiled result = Compile("quiet.hlsl", source, "main", "cs_5_0");
    EXPECT_EQ(result.hr, S_OK) << result.text;
}

}  // namespace
}  // namespace gw::test
