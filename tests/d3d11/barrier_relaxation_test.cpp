// Workgroup barriers of kernels whose group is one subgroup: which groups the layer relaxes
// on this device, and that kernels exchanging values through group-shared memory compute the
// CPU's words on the real driver, relaxed or not and in either relaxed form.
#include "d3d11_test_support.h"

#include <algorithm>
#include <array>
#include <fstream>

#include "d3d11/device.h"
#include "spirv/validate.h"
#include "group_exchange_kernel.h"
#include "shader/shader_blob.h"
#include "vulkan/vk_pipeline.h"
#include "vulkan/vk_resources.h"
#include "spirv/uniform_promotion.h"
#include "spirv/barrier_relaxation.h"
#include "spirv/module.h"

namespace gw::test {
namespace {

// The dispatch covers 7 x 5 = 35 groups. The first and last of these constants also reach the
// kernel through its constant buffer, and the CPU reference is given the same three.
constexpr UINT kGroupsPerRow = 7, kRows = 5, kRounds = 5;

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. After a failed
// parse the test is already marked as failed, and the count should not be relied on.
size_t CountOps(const std::vector<uint32_t>& words, spv::Op op) {
    spirv::Module module;
    std::string error;
    EXPECT_TRUE(spirv::Module::Parse(words, &module, &error)) << error;
    return std::count_if(module.instructions.begin(), module.instructions.end(),
                         [op](const spirv::Instruction& inst) { return inst.op == op; });
}

constexpr spv::Op kOpControlBarrier = spv::OpControlBarrier,
                  kOpMemoryBarrier = spv::OpMemoryBarrier;

// Gives the tests the steps they combine: compile HLSL to words, look up the device's
// capabilities, and run a chosen set of words on the device. Keeping compile and run apart lets a
// test rewrite the words in between.
class BarrierRelaxationTest : public DeviceTest {
  protected:
    shader::ShaderInfo CompileToInfo(const std::string& source) {
        // The stream is a temporary, so the file is flushed and closed at the end of this
        // statement, before the compiler opens it by name. Each call overwrites the previous
        // source.
        std::ofstream("exchange.hlsl") << source;
        ID3D10Blob* code = nullptr;
        ID3D10Blob* errors = nullptr;
        HRESULT hr = D3DX11CompileFromFileW(L"exchange.hlsl", nullptr, nullptr, "CS", "cs_5_0", 0,
                                            0, nullptr, &code, &errors, nullptr);
        EXPECT_EQ(hr, S_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        if (errors) errors->Release();
        // Stays default-constructed when compilation yields no code; the failure is already
        // recorded, and the caller receives an info without the shader's words.
        shader::ShaderInfo info;
        if (code) {
            EXPECT_TRUE(
                shader::ParseShaderBlob(code->GetBufferPointer(), code->GetBufferSize(), &info));
            code->Release();
        }
        return info;
    }

    const vk::DeviceCapabilities& Caps() {
        return vk::BackendOf(d3d11::AsDevice(device.get())->gpu()).capabilities();
    }

    // Runs the compiled shader (its words replaced by `spirv`) over kGroupsPerRow x kRows
    // groups and returns what it wrote.
    std::vector<uint32_t> Run(shader::ShaderInfo info, std::vector<uint32_t> spirv, UINT group) {
        // `info` is a by-value copy, so the caller's words are untouched and the same info can be
        // run again with other words. The rest of the reflection data is kept and must still
        // describe the replacement.
        info.spirv = std::move(spirv);
        const std::vector<uint8_t> blob = shader::SerializeShaderBlob(info);
        ID3D11ComputeShader* raw = nullptr;
        EXPECT_EQ(device->CreateComputeShader(blob.data(), blob.size(), nullptr, &raw), S_OK);
        ComPtr<ID3D11ComputeShader> cs = ComPtr<ID3D11ComputeShader>::Adopt(raw);
        // One word per invocation: a group of 8 gives 7 * 5 * 8 = 280 words, and a group of 64
        // gives 2240.
        const UINT words = kGroupsPerRow * kRows * group;
        ComPtr<ID3D11Buffer> output = MakeStructured(4, words);
        ComPtr<ID3D11UnorderedAccessView> view = MakeUav(output.get(), 0, words);
        // The two trailing zeros pad the data to 16 bytes, since Direct3D 11 requires constant
        // buffer sizes to be multiples of 16.
        const uint32_t params[4] = {kRounds, kGroupsPerRow, 0, 0};
        ComPtr<ID3D11Buffer> constants = MakeDynamicConstants(16);
        WriteDynamic(constants.get(), params, sizeof params);
        ID3D11Buffer* cbs[] = {constants.get()};
        ID3D11UnorderedAccessView* uavs[] = {view.get()};
        context->CSSetShader(cs.get(), nullptr, 0);
        context->CSSetConstantBuffers(0, 1, cbs);
        context->CSSetUnorderedAccessViews(0, 1, uavs, nullptr);
        context->Dispatch(kGroupsPerRow, kRows, 1);
        return ReadBackAs<uint32_t>(output.get());
    }
};

// Only a group of exactly one full subgroup is relaxed: smaller ones, ones as wide but
// spread over y, and larger ones keep their barriers.
TEST_F(BarrierRelaxationTest, OnlyAGroupThatIsOneFullSubgroupIsRelaxed) {
    const vk::DeviceCapabilities& caps = Caps();
    if (!caps.lockstepSubgroups || caps.minSubgroupSize != 8 || caps.maxSubgroupSize != 8)
        GTEST_SKIP() << "the cases are for the CPU driver's subgroups of 8";
    struct Case {
        const char* numthreads;
        bool relaxed;
    };
    for (const Case& c :
         {Case{"8, 1, 1", true}, Case{"4, 1, 1", false}, Case{"4, 2, 1", false},
          Case{"2, 2, 2", false}, Case{"16, 1, 1", false}, Case{"64, 1, 1", false}}) {
        const shader::ShaderInfo info = CompileToInfo(
            "RWStructuredBuffer<uint> words : register(u0);\ngroupshared uint exchange[64];\n"
            "[numthreads(" +
            std::string(c.numthreads) +
            ")]\nvoid CS(uint lane : SV_GroupIndex) {\n"
            "    exchange[lane] = lane;\n    GroupMemoryBarrierWithGroupSync();\n"
            "    words[lane] = exchange[lane ^ 1];\n    AllMemoryBarrierWithGroupSync();\n"
            "    words[lane + 64] = exchange[lane ^ 2];\n}\n");
        ASSERT_EQ(CountOps(info.spirv, kOpControlBarrier), 2u) << c.numthreads;
        const vk::ComputeModuleWords words = vk::PrepareComputeModule(info.spirv, caps);
        if (c.relaxed) {
            std::string error;
            EXPECT_TRUE(spirv::Validate(words.spirv, &error)) << error;
            EXPECT_EQ(words.relaxedBarriers, 2u) << c.numthreads;
            EXPECT_EQ(words.requiredSubgroupSize, 8u) << c.numthreads;
            EXPECT_EQ(CountOps(words.spirv, kOpControlBarrier), 0u) << c.numthreads;
            EXPECT_EQ(CountOps(words.spirv, kOpMemoryBarrier), 2u) << c.numthreads;
        } else {
            EXPECT_EQ(words.relaxedBarriers, 0u) << c.numthreads;
            EXPECT_EQ(words.requiredSubgroupSize, 0u) << c.numthreads;
            // The barriers stay as compiled (the words still gain the index clamps).
            EXPECT_EQ(CountOps(words.spirv, kOpControlBarrier), 2u) << c.numthreads;
        }
    }
    // With relaxation turned off for the device, nothing is relaxed.
    vk::DeviceCapabilities keeping = caps;
    keeping.relaxBarriers = false;
    const shader::ShaderInfo eight = CompileToInfo(GroupExchangeKernel(8));
    const vk::ComputeModuleWords kept = vk::PrepareComputeModule(eight.spirv, keeping);
    EXPECT_EQ(kept.relaxedBarriers, 0u);
    EXPECT_EQ(CountOps(kept.spirv, kOpControlBarrier), CountOps(eight.spirv, kOpControlBarrier));
}

// The words that read a t slot through uniform blocks, one block or split over two, are
// relaxed like the shader's own, and stay valid.
TEST_F(BarrierRelaxationTest, UniformBlockVariantsAreRelaxedToo) {
    const vk::DeviceCapabilities& caps = Caps();
    if (!caps.lockstepSubgroups || caps.minSubgroupSize != 8 || caps.maxSubgroupSize != 8)
        GTEST_SKIP() << "the cases are for the CPU driver's subgroups of 8";
    // Reads the storage buffer at t0 before the exchange, so that promotion and relaxation both
    // have something to rewrite in the same module. It holds one barrier, hence the count of 1
    // below.
    const shader::ShaderInfo info = CompileToInfo(
        "StructuredBuffer<float4> records : register(t0);\n"
        "RWStructuredBuffer<float4> words : register(u0);\ngroupshared float4 exchange[8];\n"
        "[numthreads(8, 1, 1)]\nvoid CS(uint lane : SV_GroupThreadID) {\n"
        "    exchange[lane] = records[lane * 977];\n    GroupMemoryBarrierWithGroupSync();\n"
        "    words[lane] = exchange[lane ^ 1];\n}\n");
    for (const uint32_t blocks : {1u, 2u}) {
        // Promotion rewrites the words in place, so each pass starts from a fresh copy of the
        // compiled module.
        std::vector<uint32_t> spirv = info.spirv;
        std::array<uint32_t, spirv::kMaxPromotedSlots> perSlot{};
        // The array is indexed by t slot; only t0 is given a block count.
        perSlot[0] = blocks;
        // Exactly one promoted slot must be reported, or the checks below would be testing the
        // ordinary module again. Promotion comes before preparation, so relaxation has to cope
        // with the rewritten buffer access.
        ASSERT_EQ(spirv::PromoteReadOnlyStorageBuffers(&spirv, spirv::UniformBlockLimits{}, perSlot)
                      .size(),
                  1u);
        const vk::ComputeModuleWords words = vk::PrepareComputeModule(spirv, caps);
        std::string error;
        EXPECT_TRUE(spirv::Validate(words.spirv, &error)) << error;
        EXPECT_EQ(words.relaxedBarriers, 1u) << blocks << " blocks";
        EXPECT_EQ(words.requiredSubgroupSize, 8u) << blocks << " blocks";
        EXPECT_EQ(CountOps(words.spirv, kOpControlBarrier), 0u) << blocks << " blocks";
    }
}

// The group exchanges give the CPU's words with the layer's treatment of the kernel (relaxed
// for 8, kept for 64) and with the barriers given Subgroup execution scope instead.
TEST_F(BarrierRelaxationTest, GroupExchangesComputeTheCpuWords) {
    // The two sizes take different paths: 8 can be a single subgroup, while 64 spans several on a
    // device with subgroups of 8.
    for (const UINT group : {8u, 64u}) {
        const shader::ShaderInfo info = CompileToInfo(GroupExchangeKernel(group));
        // A kernel compiled without barriers could not show that treating them differently leaves
        // the results unchanged.
        ASSERT_GT(CountOps(info.spirv, kOpControlBarrier), 0u);
        const std::vector<uint32_t> expected =
            GroupExchangeExpected(group, kGroupsPerRow, kRows, kRounds);
        EXPECT_EQ(Run(info, info.spirv, group), expected) << "numthreads " << group;
        // Subgroup execution scope makes only the lanes of one subgroup wait for each other, so it
        // cannot replace the barrier in a group made of several subgroups.
        if (group != 8) continue;
        std::vector<uint32_t> subgroupScope = info.spirv;
        // The call edits the words in place and returns how many barriers it changed. That number
        // must equal the original count, so that no barrier is left at workgroup scope to hide an
        // error in the relaxed form.
        EXPECT_EQ(
            spirv::RelaxWorkgroupBarriers(subgroupScope, spirv::RelaxedBarrier::SubgroupExecution),
            CountOps(info.spirv, kOpControlBarrier));
        std::string error;
        EXPECT_TRUE(spirv::Validate(subgroupScope, &error)) << error;
        EXPECT_EQ(Run(info, subgroupScope, group), expected) << "Subgroup execution scope";
    }
}

}  // namespace
}  // namespace gw::test
