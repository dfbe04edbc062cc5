// The vertex outputs a pixel shader leaves unread are cut from the interface: on a vertex
// shader from the real compiler and on a SPIR-V 1.0 module that writes components through
// access chains, the module that comes back is valid and its outputs are what the next stage
// reads, each at its location with its decorations; what it cannot follow, it leaves alone.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "d3dx/hlsl_compiler.h"
#include "spirv/module.h"
#include "spirv/unread_outputs.h"
#include "spirv/validate.h"

namespace gw::test {
namespace {

// The entry point's Output variables with a location: location -> components (1 for a scalar).
// Fails the test for an Output at a location that the entry point does not list.
std::map<uint32_t, uint32_t> LocatedOutputs(const std::vector<uint32_t>& words) {
    spirv::Module module;
    std::string error;
    EXPECT_TRUE(spirv::Module::Parse(words, &module, &error)) << error;
    std::vector<uint32_t> listed;
    for (const spirv::Instruction& inst : module.instructions) {
        if (inst.op != spv::OpEntryPoint) continue;
        size_t interface = 0;
        spirv::LiteralString(inst.operands, 2, &interface);
        listed.assign(inst.operands.begin() + interface, inst.operands.end());
    }
    std::map<uint32_t, uint32_t> outputs;
    for (const spirv::Instruction& inst : module.instructions) {
        if (inst.op != spv::OpVariable || inst.operands[2] != spv::StorageClassOutput) continue;
        const auto location = module.Decoration(inst.operands[1], spv::DecorationLocation);
        if (!location) continue;
        EXPECT_NE(std::find(listed.begin(), listed.end(), inst.operands[1]), listed.end());
        const spirv::Instruction* type =
            module.Definition(module.Definition(inst.operands[0])->operands[2]);
        outputs[*location] = type->op == spv::OpTypeVector ? type->operands[2] : 1;
    }
    return outputs;
}

// One row of a cut's table: the reads of the next stage, the located outputs left, and how
// many outputs the cut changed.
struct Case {
    const char* what;
    std::vector<spirv::OutputRead> reads;
    std::map<uint32_t, uint32_t> outputs;
    size_t changed;
};

// Cuts words for c's reads into *cut, and checks what is left, the count and that it is valid.
void ExpectCut(const std::vector<uint32_t>& words, const Case& c, std::vector<uint32_t>* cut) {
    *cut = words;
    size_t changed = 99;
    ASSERT_TRUE(spirv::TrimUnreadOutputs(*cut, c.reads, &changed)) << c.what;
    EXPECT_EQ(changed, c.changed) << c.what;
    EXPECT_EQ(LocatedOutputs(*cut), c.outputs) << c.what;
    EXPECT_EQ(*cut == words, changed == 0) << c.what;
    std::string error;
    EXPECT_TRUE(spirv::Validate(*cut, &error)) << c.what << ": " << error;
}

std::vector<uint32_t> CompileVertexShader(const char* text) {
    d3dx::HlslSource source;
    source.fileName = "outputs.hlsl";
    source.text = text;
    source.entryPoint = "VS";
    source.profile = "vs_5_0";
    const d3dx::HlslResult result = d3dx::CompileHlsl(source);
    EXPECT_TRUE(result.succeeded) << result.messages;
    return result.info.spirv;
}

TEST(UnreadOutputs, ACompiledVertexShaderKeepsWhatIsReadAndStaysValid) {
    const std::vector<uint32_t> words = CompileVertexShader(R"(
struct V { float4 p : SV_POSITION; float2 a : TEXCOORD0; nointerpolation float4 b : TEXCOORD1;
           uint3 c : TEXCOORD2; };
V VS(uint id : SV_VertexID) {
    V v;
    v.p = float4(id, 0, 0, 1);
    v.a = float2(id, 2);
    v.b = float4(1, 2, 3, id);
    v.c = uint3(id, 5, 6);
    return v;
}
)");
    ASSERT_EQ(LocatedOutputs(words), (std::map<uint32_t, uint32_t>{{0, 2}, {1, 4}, {2, 3}}));
    for (const Case& c : {
             Case{"one unread", {{0, 0}}, {{1, 4}, {2, 3}}, 1},
             Case{"none read", {{0, 0}, {1, 0}, {2, 0}}, {}, 3},
             Case{"two of four, one of three", {{1, 2}, {2, 1}}, {{0, 2}, {1, 2}, {2, 1}}, 2},
             Case{"unread and in part", {{0, 0}, {1, 3}}, {{1, 3}, {2, 3}}, 2},
             Case{"all components read", {{1, 4}, {2, 5}}, {{0, 2}, {1, 4}, {2, 3}}, 0},
             Case{"a location with no output", {{7, 0}}, {{0, 2}, {1, 4}, {2, 3}}, 0},
         }) {
        std::vector<uint32_t> cut;
        ExpectCut(words, c, &cut);
    }
    // The shorter output keeps the interpolation of the one it replaces.
    std::vector<uint32_t> cut = words;
    ASSERT_TRUE(spirv::TrimUnreadOutputs(cut, {{1, 2}}));
    spirv::Module module;
    std::string error;
    ASSERT_TRUE(spirv::Module::Parse(cut, &module, &error));
    size_t flat = 0;
    for (const spirv::Instruction& inst : module.instructions) {
        if (inst.op == spv::OpVariable &&
            module.HasDecoration(inst.operands[1], spv::DecorationFlat)) {
            ++flat;
            EXPECT_EQ(inst.operands[2], spv::StorageClassOutput);
            EXPECT_EQ(module.Decoration(inst.operands[1], spv::DecorationLocation), 1u);
        }
    }
    EXPECT_EQ(flat, 1u);
}

// A matrix takes a location a row: the rows read get outputs of their own, with the matrix's
// interpolation, and the matrix goes only when none of them is read.
TEST(UnreadOutputs, AMatrixKeepsTheRowsThatAreRead) {
    const std::vector<uint32_t> words = CompileVertexShader(R"(
struct V { float4 p : SV_POSITION; nointerpolation float3x2 m : TEXCOORD0; };
V VS(uint id : SV_VertexID) {
    V v;
    v.p = float4(id, 0, 0, 1);
    v.m = float3x2(id, 1, 2, 3, 4, 5);
    return v;
}
)");
    ASSERT_EQ(LocatedOutputs(words), (std::map<uint32_t, uint32_t>{{0, 1}}));  // the matrix
    for (const Case& c : {
             Case{"no row read", {{0, 0}, {1, 0}, {2, 0}}, {}, 1},
             Case{"the middle row", {{0, 0}, {2, 0}}, {{1, 2}}, 1},
             Case{"one component of the last", {{0, 0}, {1, 0}, {2, 1}}, {{2, 1}}, 1},
             Case{"the first two whole, the last in part", {{2, 1}}, {{0, 2}, {1, 2}, {2, 1}}, 1},
             Case{"every row whole", {{0, 2}, {1, 2}, {2, 4}}, {{0, 1}}, 0},
             Case{"the first unread, its rows not listed", {{0, 0}}, {{1, 2}, {2, 2}}, 1},
         }) {
        std::vector<uint32_t> cut;
        ExpectCut(words, c, &cut);
        spirv::Module module;
        std::string error;
        ASSERT_TRUE(spirv::Module::Parse(cut, &module, &error));
        size_t flat = 0;
        for (const spirv::Instruction& inst : module.instructions)
            if (inst.op == spv::OpVariable && inst.operands[2] == spv::StorageClassOutput &&
                module.HasDecoration(inst.operands[1], spv::DecorationFlat))
                ++flat;
        EXPECT_EQ(flat, c.outputs.size()) << c.what;
    }
}

// SPIR-V 1.0 (the entry point lists only inputs and outputs):
//   Output float4 %pos (Position), %a (Location 0), %b (Location 1)
//   main: store to each, then 7.0 to component 2 of %a and of %b through access chains.
enum : uint32_t {
    kVoid = 1,
    kFn,
    kFloat,
    kV4,
    kOutV4,
    kOutF,
    kInt,
    kTwo,
    kOne,
    kSeven,
    kOnes,
    kPos,
    kA,
    kB,
    kMain,
    kLabel,
    kZa,
    kZb,
    kBound
};
spirv::Module AccessChainModule() {
    spirv::Module m;
    uint32_t header[5] = {0x07230203, 0x00010000, 0, kBound, 0};
    std::copy(header, header + 5, m.header);
    m.instructions = {
        {spv::OpCapability, {spv::CapabilityShader}},
        {spv::OpMemoryModel, {spv::AddressingModelLogical, spv::MemoryModelGLSL450}},
        {spv::OpEntryPoint, {spv::ExecutionModelVertex, kMain, 0x6e69616d, 0, kPos, kA, kB}},
        {spv::OpDecorate, {kPos, spv::DecorationBuiltIn, spv::BuiltInPosition}},
        {spv::OpDecorate, {kA, spv::DecorationLocation, 0}},
        {spv::OpDecorate, {kB, spv::DecorationLocation, 1}},
        {spv::OpTypeVoid, {kVoid}},
        {spv::OpTypeFunction, {kFn, kVoid}},
        {spv::OpTypeFloat, {kFloat, 32}},
        {spv::OpTypeVector, {kV4, kFloat, 4}},
        {spv::OpTypePointer, {kOutV4, spv::StorageClassOutput, kV4}},
        {spv::OpTypePointer, {kOutF, spv::StorageClassOutput, kFloat}},
        {spv::OpTypeInt, {kInt, 32, 1}},
        {spv::OpConstant, {kInt, kTwo, 2}},
        {spv::OpConstant, {kFloat, kOne, 0x3f800000}},
        {spv::OpConstant, {kFloat, kSeven, 0x40e00000}},
        {spv::OpConstantComposite, {kV4, kOnes, kOne, kOne, kOne, kOne}},
        {spv::OpVariable, {kOutV4, kPos, spv::StorageClassOutput}},
        {spv::OpVariable, {kOutV4, kA, spv::StorageClassOutput}},
        {spv::OpVariable, {kOutV4, kB, spv::StorageClassOutput}},
        {spv::OpFunction, {kVoid, kMain, 0, kFn}},
        {spv::OpLabel, {kLabel}},
        {spv::OpStore, {kPos, kOnes}},
        {spv::OpStore, {kA, kOnes}},
        {spv::OpStore, {kB, kOnes}},
        {spv::OpAccessChain, {kOutF, kZa, kA, kTwo}},
        {spv::OpStore, {kZa, kSeven}},
        {spv::OpAccessChain, {kOutF, kZb, kB, kTwo}},
        {spv::OpStore, {kZb, kSeven}},
        {spv::OpReturn, {}},
        {spv::OpFunctionEnd, {}},
    };
    return m;
}

TEST(UnreadOutputs, PointersIntoAnOutputFollowItAndUsesItCannotFollowLeaveItAlone) {
    const std::vector<uint32_t> words = AccessChainModule().Serialize();
    std::string error;
    ASSERT_TRUE(spirv::Validate(words, 0, &error)) << error;
    std::vector<uint32_t> cut = words;
    size_t changed = 0;
    ASSERT_TRUE(spirv::TrimUnreadOutputs(cut, {{0, 0}, {1, 3}}, &changed));
    EXPECT_EQ(changed, 2u);
    EXPECT_EQ(LocatedOutputs(cut), (std::map<uint32_t, uint32_t>{{1, 3}}));
    EXPECT_TRUE(spirv::Validate(cut, 0, &error)) << error;

    // %b handed to a function call: the pass does not follow it there, and %a alone is cut.
    spirv::Module called = AccessChainModule();
    called.instructions.insert(called.instructions.end() - 2,
                               {spv::OpFunctionCall, {kVoid, kBound, kMain, kB}});
    ++called.header[3];
    std::vector<uint32_t> calledWords = called.Serialize();
    ASSERT_TRUE(spirv::TrimUnreadOutputs(calledWords, {{0, 0}, {1, 0}}, &changed));
    EXPECT_EQ(changed, 1u);
    EXPECT_EQ(LocatedOutputs(calledWords), (std::map<uint32_t, uint32_t>{{1, 4}}));

    for (std::vector<uint32_t> notSpirv :
         {std::vector<uint32_t>{}, std::vector<uint32_t>{1, 2, 3}}) {
        const std::vector<uint32_t> before = notSpirv;
        EXPECT_FALSE(spirv::TrimUnreadOutputs(notSpirv, {{0, 0}}));
        EXPECT_EQ(notSpirv, before);
    }
}

}  // namespace
}  // namespace gw::test
