// Every pass reads and writes through spirv::Module: the shipped shaders, compiled by the real
// compiler, come back word for word from a pass that has nothing to change; a word stream that
// is not SPIR-V is refused and left as it was; instructions short of the operands a pass reads
// are passed over (the sanitizer pass catches a read past their end).
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "d3dx/hlsl_compiler.h"
#include "spirv/barrier_relaxation.h"
#include "spirv/group_packing.h"
#include "spirv/input_locations.h"
#include "spirv/module.h"
#include "spirv/uniform_promotion.h"
#include "tests/support/test_files.h"

namespace gw::test {
namespace {

constexpr uint32_t kMagic = 0x07230203;

uint32_t Word(spv::Op op, uint32_t operands) { return (operands + 1) << 16 | op; }

// A module of these instructions after a SPIR-V 1.5 header, encoded here rather than by the
// parser under test.
std::vector<uint32_t> Assemble(const std::vector<spirv::Instruction>& instructions) {
    std::vector<uint32_t> words = {kMagic, 0x00010500, 0, 12, 0};
    for (const spirv::Instruction& inst : instructions) {
        words.push_back(Word(inst.op, uint32_t(inst.operands.size())));
        words.insert(words.end(), inst.operands.begin(), inst.operands.end());
    }
    return words;
}

std::vector<uint32_t> CompileShipped(const char* file, const char* entry, const char* profile) {
    const auto path =
        test_support::EnvPath("GLINTWORK_SOURCE_DIR", GLINTWORK_SOURCE_FALLBACK) / "shaders" / file;
    d3dx::HlslSource source;
    source.fileName = file;
    source.text = test_support::ReadText(path);
    source.entryPoint = entry;
    source.profile = profile;
    const d3dx::HlslResult result = d3dx::CompileHlsl(source);
    EXPECT_TRUE(result.succeeded) << file << ": " << result.messages;
    return result.info.spirv;
}

// What each pass does to `words` when it has nothing to do there: the words stay as they are.
void ExpectNoPassChanges(const std::vector<uint32_t>& words, bool remapSucceeds,
                         const std::string& label) {
    std::vector<uint32_t> copy = words;
    EXPECT_EQ(spirv::RemapInputLocations(copy, {{30, 31}}), remapSucceeds) << label;
    EXPECT_EQ(copy, words) << label;
    for (auto form :
         {spirv::RelaxedBarrier::SubgroupExecution, spirv::RelaxedBarrier::MemoryOnly}) {
        EXPECT_EQ(spirv::RelaxWorkgroupBarriers(copy, form), 0u) << label;
        EXPECT_EQ(copy, words) << label;
    }
    std::array<uint32_t, spirv::kMaxPromotedSlots> blocks;
    blocks.fill(2);
    EXPECT_TRUE(
        spirv::PromoteReadOnlyStorageBuffers(&copy, spirv::UniformBlockLimits{}, blocks).empty())
        << label;
    EXPECT_EQ(copy, words) << label;
    EXPECT_FALSE(spirv::ExaminePacking(words).packable) << label;
    for (auto ids : {spirv::GroupIds::ByInvocation, spirv::GroupIds::BySubgroup}) {
        EXPECT_FALSE(spirv::PackWorkgroups(copy, 8, ids)) << label;
        EXPECT_EQ(copy, words) << label;
    }
}

TEST(SpirvModule, ShippedShadersComeBackWordForWord) {
    struct Case {
        const char *file, *entry, *profile;
    };
    for (const Case& c : {Case{"SimpleTex.hlsl", "VS", "vs_5_0"},
                          {"SimpleTex.hlsl", "PS", "ps_5_0"},
                          {"MESH.hlsl", "VS", "vs_4_0"},
                          {"MESH.hlsl", "PS", "ps_4_0"},
                          {"ComputeRay.hlsl", "CS", "cs_5_0"}}) {
        const std::string label = std::string(c.file) + " " + c.entry;
        const std::vector<uint32_t> words = CompileShipped(c.file, c.entry, c.profile);
        ASSERT_FALSE(words.empty()) << label;
        spirv::Module module;
        std::string error;
        ASSERT_TRUE(spirv::Module::Parse(words, &module, &error)) << label << ": " << error;
        EXPECT_EQ(module.Serialize(), words) << label;

        uint32_t size[3] = {};
        const bool compute = c.entry == std::string("CS");
        EXPECT_EQ(spirv::DeclaredWorkgroupSize(words, size), compute) << label;
        if (compute) {
            EXPECT_EQ(size[0], 8u);
            EXPECT_EQ(size[1], 1u);
            EXPECT_EQ(size[2], 1u);
            // The kernel's face records are promoted; its barriers, if any, are its own business.
            std::vector<uint32_t> copy = words;
            EXPECT_EQ(spirv::RemapInputLocations(copy, {{30, 31}}), true);
            EXPECT_EQ(copy, words);
        } else {
            ExpectNoPassChanges(words, true, label);
        }
    }
}

TEST(SpirvPasses, WordStreamsThatAreNotSpirvAreRefusedAndLeftAsTheyWere) {
    const std::vector<uint32_t> header = {kMagic, 0x00010500, 0, 8, 0};
    auto with = [&](std::vector<uint32_t> tail) {
        std::vector<uint32_t> words = header;
        words.insert(words.end(), tail.begin(), tail.end());
        return words;
    };
    const struct {
        const char* name;
        std::vector<uint32_t> words;
    } cases[] = {
        {"empty", {}},
        {"short header", {kMagic, 0x00010500, 0, 8}},
        {"wrong magic", {0x03022307, 0x00010500, 0, 8, 0}},
        {"instruction of no words", with({Word(spv::OpCapability, 1), 1, 0})},
        {"instruction past the end", with({Word(spv::OpDecorate, 3), 1, spv::DecorationLocation})},
    };
    for (const auto& c : cases) {
        spirv::Module module;
        std::string error;
        EXPECT_FALSE(spirv::Module::Parse(c.words, &module, &error)) << c.name;
        EXPECT_FALSE(error.empty()) << c.name;
        uint32_t size[3];
        EXPECT_FALSE(spirv::DeclaredWorkgroupSize(c.words, size)) << c.name;
        EXPECT_EQ(spirv::PromotableSlots(c.words, 65536), 0u) << c.name;
        ExpectNoPassChanges(c.words, false, c.name);
    }
}

TEST(SpirvPasses, InstructionsShortOfOperandsArePassedOver) {
    // Each instruction lacks the operands the passes look at: no type for a struct or a bool,
    // a decoration without its value, a barrier, access chain and load without their ids.
    const std::vector<uint32_t> words = Assemble({
        {spv::OpCapability, {spv::CapabilityShader}},
        {spv::OpMemoryModel, {spv::AddressingModelLogical, spv::MemoryModelGLSL450}},
        {spv::OpEntryPoint, {spv::ExecutionModelGLCompute}},
        {spv::OpExecutionMode, {1, spv::ExecutionModeLocalSize}},
        {spv::OpDecorate, {5, spv::DecorationLocation}},
        {spv::OpDecorate, {5, spv::DecorationBinding}},
        {spv::OpMemberDecorate, {5}},
        {spv::OpTypeBool, {}},
        {spv::OpTypeInt, {6}},
        {spv::OpTypeStruct, {}},
        {spv::OpTypePointer, {7}},
        {spv::OpConstant, {6, 8}},
        {spv::OpVariable, {7, 9}},
        {spv::OpFunction, {3}},
        {spv::OpAccessChain, {7, 10}},
        {spv::OpLoad, {6, 11}},
        {spv::OpControlBarrier, {8}},
        {spv::OpArrayLength, {6}},
        {spv::OpFunctionEnd, {}},
    });
    spirv::Module module;
    std::string error;
    ASSERT_TRUE(spirv::Module::Parse(words, &module, &error)) << error;
    EXPECT_EQ(module.Serialize(), words);
    uint32_t size[3];
    EXPECT_FALSE(spirv::DeclaredWorkgroupSize(words, size));
    EXPECT_EQ(spirv::PromotableSlots(words, 65536), 0u);
    ExpectNoPassChanges(words, true, "short instructions");
}

// A pixel shader's matrix input takes a location a row and moves as one: its rows may go to
// consecutive locations elsewhere, never apart, and a refused move leaves the words alone.
TEST(SpirvPasses, AMatrixInputMovesWholeOrNotAtAll) {
    d3dx::HlslSource source;
    source.fileName = "matrix_input.hlsl";
    source.text =
        "float4 PS(float2 a : TEXCOORD0, float3x2 m : TEXCOORD1) : SV_TARGET "
        "{ return float4(a + m[0] + m[2], m[1]); }";
    source.entryPoint = "PS";
    source.profile = "ps_5_0";
    const d3dx::HlslResult result = d3dx::CompileHlsl(source);
    ASSERT_TRUE(result.succeeded) << result.messages;
    auto locations = [](const std::vector<uint32_t>& words) {
        spirv::Module module;
        std::string error;
        EXPECT_TRUE(spirv::Module::Parse(words, &module, &error)) << error;
        std::vector<uint32_t> found;
        for (const spirv::Instruction& inst : module.instructions)
            if (inst.op == spv::OpDecorate && inst.operands[1] == spv::DecorationLocation)
                found.push_back(inst.operands[2]);
        return found;
    };
    const std::vector<uint32_t>& words = result.info.spirv;
    ASSERT_EQ(locations(words), (std::vector<uint32_t>{0, 1, 0}));  // a, m (rows 1-3), target
    struct Case {
        const char* what;
        std::vector<std::pair<uint32_t, uint32_t>> moves;
        bool moved;
        std::vector<uint32_t> after;
    };
    for (const Case& c : {
             Case{"the rows and the vector swap places",
                  {{0, 3}, {1, 0}, {2, 1}, {3, 2}},
                  true,
                  {3, 0, 0}},
             Case{"only the first row named", {{1, 5}}, false, {0, 1, 0}},
             Case{"the last two rows swapped", {{2, 3}, {3, 2}}, false, {0, 1, 0}},
         }) {
        std::vector<uint32_t> copy = words;
        EXPECT_EQ(spirv::RemapInputLocations(copy, c.moves), c.moved) << c.what;
        EXPECT_EQ(locations(copy), c.after) << c.what;
        if (!c.moved) {
            EXPECT_EQ(copy, words) << c.what;
        }
    }
}

}  // namespace
}  // namespace gw::test
