// Several groups in one workgroup: which kernels the device packs and how many groups, that
// the packed words are valid, and that every kernel it packs writes on the driver exactly the
// words the same kernel writes unpacked (a second device with GLINTWORK_PACK_GROUPS=0), for
// dispatches whose group count along x is not a multiple of the packing.
#include "d3d11_test_support.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>

#include <glintwork_hooks.h>

#include "d3d11/device.h"
#include "group_exchange_kernel.h"
#include "shader/shader_blob.h"
#include "spirv/barrier_relaxation.h"
#include "spirv/module.h"
#include "spirv/validate.h"
#include "vulkan/vk_backend.h"
#include "vulkan/vk_pipeline.h"
#include "vulkan/vk_resources.h"
#include "tests/support/test_files.h"

namespace gw::test {
namespace {

// Every id a thread has, and a value exchanged within its group, written to its own words.
const char* const kIdsKernel = R"(
RWStructuredBuffer<uint> words : register(u0);
cbuffer Shape : register(b0) { uint groupsPerRow; uint3 unused; };
groupshared uint mine[8];
[numthreads(4, 2, 1)]
void CS(uint3 g : SV_GroupID, uint3 t : SV_GroupThreadID, uint3 d : SV_DispatchThreadID,
        uint i : SV_GroupIndex) {
    mine[i] = g.x * 1000 + g.y * 100 + i;
    const uint at = ((g.y * groupsPerRow + g.x) * 8 + i) * 4;
    words[at] = g.x | (g.y << 8) | (g.z << 16) | (t.x << 24) | (t.y << 28);
    words[at + 1] = d.x | (d.y << 16);
    words[at + 2] = i | (d.z << 8);
    words[at + 3] = mine[i];
}
)";

// A wave sum and a read of another lane: the group must be one subgroup.
const char* const kWaveKernel = R"(
RWStructuredBuffer<uint> words : register(u0);
cbuffer Shape : register(b0) { uint groupsPerRow; uint3 unused; };
[numthreads(8, 1, 1)]
void CS(uint3 g : SV_GroupID, uint lane : SV_GroupThreadID) {
    const uint group = g.y * groupsPerRow + g.x;
    const uint v = group * 8 + lane * lane;
    words[group * 8 + lane] = WaveActiveSum(v) ^ (WaveReadLaneAt(v, (lane + 3) & 7) << 16);
}
)";

class GroupPackingTest : public DeviceTest {
  protected:
    const vk::DeviceCapabilities& Caps() {
        return vk::BackendOf(d3d11::AsDevice(device.get())->gpu()).capabilities();
    }

    shader::ShaderInfo Info(const std::string& source) {
        std::ofstream("packing.hlsl") << source;
        ID3D10Blob* code = nullptr;
        ID3D10Blob* errors = nullptr;
        HRESULT hr = D3DX11CompileFromFileW(L"packing.hlsl", nullptr, nullptr, "CS", "cs_5_0", 0, 0,
                                            nullptr, &code, &errors, nullptr);
        EXPECT_EQ(hr, S_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        if (errors) errors->Release();
        shader::ShaderInfo info;
        if (code) {
            EXPECT_TRUE(
                shader::ParseShaderBlob(code->GetBufferPointer(), code->GetBufferSize(), &info));
            code->Release();
        }
        return info;
    }

    // The words `source` writes over groupsPerRow x rows groups on `on` (this test's device, or
    // another), `perGroup` words for each group.
    // `fromLastStart`, when given, says whether the shader's pipeline came from the builds of
    // the last start's record.
    std::vector<uint32_t> Run(ID3D11Device* on, const std::string& source, UINT groupsPerRow,
                              UINT rows, UINT perGroup, const uint32_t constants[4],
                              bool* fromLastStart = nullptr) {
        std::ofstream("packing.hlsl") << source;
        ID3D10Blob* code = nullptr;
        EXPECT_EQ(D3DX11CompileFromFileW(L"packing.hlsl", nullptr, nullptr, "CS", "cs_5_0", 0, 0,
                                         nullptr, &code, nullptr, nullptr),
                  S_OK);
        if (!code) return {};
        ID3D11ComputeShader* raw = nullptr;
        EXPECT_EQ(
            on->CreateComputeShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, &raw),
            S_OK);
        code->Release();
        ComPtr<ID3D11ComputeShader> cs = ComPtr<ID3D11ComputeShader>::Adopt(raw);
        ID3D11DeviceContext* rawContext = nullptr;
        on->GetImmediateContext(&rawContext);
        ComPtr<ID3D11DeviceContext> ctx = ComPtr<ID3D11DeviceContext>::Adopt(rawContext);

        const UINT count = groupsPerRow * rows * perGroup;
        // Every word starts as a marker, so a thread that writes nothing (or twice) shows.
        std::vector<uint32_t> initial(count, 0xdeadbeef);
        D3D11_BUFFER_DESC desc{};
        desc.ByteWidth = count * 4;
        desc.BindFlags = D3D11_BIND_UNORDERED_ACCESS;
        desc.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
        desc.StructureByteStride = 4;
        D3D11_SUBRESOURCE_DATA data{initial.data(), 0, 0};
        ID3D11Buffer* output = nullptr;
        EXPECT_EQ(on->CreateBuffer(&desc, &data, &output), S_OK);
        D3D11_UNORDERED_ACCESS_VIEW_DESC uavDesc{};
        uavDesc.Format = DXGI_FORMAT_UNKNOWN;
        uavDesc.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
        uavDesc.Buffer.NumElements = count;
        ID3D11UnorderedAccessView* uav = nullptr;
        EXPECT_EQ(on->CreateUnorderedAccessView(output, &uavDesc, &uav), S_OK);
        D3D11_BUFFER_DESC cbDesc{};
        cbDesc.ByteWidth = 16;
        cbDesc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
        D3D11_SUBRESOURCE_DATA cbData{constants, 0, 0};
        ID3D11Buffer* cb = nullptr;
        EXPECT_EQ(on->CreateBuffer(&cbDesc, &cbData, &cb), S_OK);
        ctx->CSSetShader(cs.get(), nullptr, 0);
        ctx->CSSetConstantBuffers(0, 1, &cb);
        ctx->CSSetUnorderedAccessViews(0, 1, &uav, nullptr);
        ctx->Dispatch(groupsPerRow, rows, 1);
        if (fromLastStart) *fromLastStart = hooks::ComputePipelineFromLastStart(cs.get());

        desc.Usage = D3D11_USAGE_STAGING;
        desc.BindFlags = 0;
        desc.MiscFlags = 0;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        ID3D11Buffer* staging = nullptr;
        EXPECT_EQ(on->CreateBuffer(&desc, nullptr, &staging), S_OK);
        ctx->CopyResource(staging, output);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        std::vector<uint32_t> out(count);
        EXPECT_EQ(ctx->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        std::memcpy(out.data(), mapped.pData, count * 4);
        ctx->Unmap(staging, 0);
        ID3D11UnorderedAccessView* none = nullptr;
        ctx->CSSetUnorderedAccessViews(0, 1, &none, nullptr);
        staging->Release();
        cb->Release();
        uav->Release();
        output->Release();
        return out;
    }

    // A device like this test's, as a new start makes it.
    static ComPtr<ID3D11Device> NewDevice() {
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        ID3D11Device* d = nullptr;
        EXPECT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                    D3D11_SDK_VERSION, &d, nullptr, nullptr),
                  S_OK);
        return ComPtr<ID3D11Device>::Adopt(d);
    }
    // The same, with packing turned off.
    static ComPtr<ID3D11Device> UnpackedDevice() {
        setenv("GLINTWORK_PACK_GROUPS", "0", 1);
        ComPtr<ID3D11Device> d = NewDevice();
        unsetenv("GLINTWORK_PACK_GROUPS");
        return d;
    }

    bool OnTheCpuDriver() {
        const vk::DeviceCapabilities& caps = Caps();
        return caps.packedInvocations == 64 && caps.minSubgroupSize == 8 &&
               caps.maxSubgroupSize == 8;
    }
};

std::string IdsKernelOf(const char* numthreads, bool barrier) {
    return std::string(
               "RWStructuredBuffer<uint> words : register(u0);\n"
               "groupshared uint slots[64];\n[numthreads(") +
           numthreads + ")]\nvoid CS(uint i : SV_GroupIndex, uint3 d : SV_DispatchThreadID) {\n" +
           "    slots[i] = d.x;\n" + (barrier ? "    GroupMemoryBarrierWithGroupSync();\n" : "") +
           "    words[d.x] = slots[i];\n}\n";
}

// Which kernels are packed, by how many groups, and with which subgroup size: a group that
// exchanges through barriers or waves only when it is one subgroup of 8, one without either at
// any shape up to 64 invocations in all.
TEST_F(GroupPackingTest, PacksWhatIsSoundUpToSixtyFourInvocations) {
    if (!OnTheCpuDriver()) GTEST_SKIP() << "the cases are for the CPU driver's subgroups of 8";
    struct Case {
        const char* label;
        std::string source;
        uint32_t groups, subgroupSize;
    };
    const Case cases[] = {
        {"one thread", IdsKernelOf("1, 1, 1", false), 64, 0},
        {"4 by 2, no barrier", IdsKernelOf("4, 2, 1", false), 8, 0},
        {"4 by 2, a barrier it keeps", IdsKernelOf("4, 2, 1", true), 1, 0},
        {"8, a relaxed barrier", IdsKernelOf("8, 1, 1", true), 8, 8},
        {"8, barriers exchanging", GroupExchangeKernel(8), 8, 8},
        {"8, waves", kWaveKernel, 8, 8},
        {"4, waves: not one subgroup",
         std::string(kWaveKernel).replace(std::string(kWaveKernel).find("8, 1, 1"), 7, "4, 1, 1"),
         1, 0},
        {"64 already", IdsKernelOf("64, 1, 1", false), 1, 0},
        {"32", IdsKernelOf("32, 1, 1", false), 2, 0},
        {"ids and group-shared", kIdsKernel, 8, 0},
    };
    for (const Case& c : cases) {
        const shader::ShaderInfo info = Info(c.source);
        const vk::ComputeModuleWords words = vk::PrepareComputeModule(info.spirv, Caps());
        EXPECT_EQ(words.packedGroups, c.groups) << c.label;
        EXPECT_EQ(words.requiredSubgroupSize, c.subgroupSize) << c.label;
        std::string error;
        EXPECT_TRUE(spirv::Validate(words.spirv, 3, &error)) << c.label << ": " << error;
        if (c.subgroupSize != 0) {
            // Its relaxed barriers order memory within its subgroup, not across the packed
            // groups: a driver that waits at a workgroup's memory barrier (Mesa 22) would wait
            // there for the groups past the dispatch's end, which returned.
            spirv::Module module;
            ASSERT_TRUE(spirv::Module::Parse(words.spirv, &module, &error)) << error;
            for (const spirv::Instruction& inst : module.instructions) {
                if (inst.op != spv::OpMemoryBarrier) continue;
                EXPECT_EQ(module.ConstantValue(inst.operands[0]), uint32_t(spv::ScopeSubgroup))
                    << c.label;
            }
        }
        if (c.groups > 1) {
            uint32_t size[3] = {};
            ASSERT_TRUE(spirv::DeclaredWorkgroupSize(words.spirv, size)) << c.label;
            EXPECT_EQ(size[0], info.threadGroupSize[0] * c.groups) << c.label;
        }
    }
    // The shipped ray kernel, on its wave branch and its group-shared one: 8 groups, each one
    // subgroup.
    const std::string ray = test_support::ReadText(
        test_support::EnvPath("GLINTWORK_SOURCE_DIR", GLINTWORK_SOURCE_FALLBACK) /
        "shaders/ComputeRay.hlsl");
    ASSERT_FALSE(ray.empty());
    for (const bool wave : {true, false}) {
        hooks::SetWaveIntrinsicsExtension(wave);
        const shader::ShaderInfo info = Info(ray);
        hooks::SetWaveIntrinsicsExtension(true);
        const vk::ComputeModuleWords words = vk::PrepareComputeModule(info.spirv, Caps());
        EXPECT_EQ(words.packedGroups, 8u) << "ComputeRay, waves " << wave;
        EXPECT_EQ(words.requiredSubgroupSize, 8u) << "ComputeRay, waves " << wave;
        std::string error;
        EXPECT_TRUE(spirv::Validate(words.spirv, 3, &error)) << error;
    }
    // Turned off for the device, nothing is packed.
    vk::DeviceCapabilities off = Caps();
    off.packedInvocations = 0;
    EXPECT_EQ(vk::PrepareComputeModule(Info(kIdsKernel).spirv, off).packedGroups, 1u);
}

// The packed kernels write what they write unpacked, word for word, with the last workgroup
// of each row only partly used (13 and 3 groups along x, packed by 8).
TEST_F(GroupPackingTest, PackedKernelsWriteTheUnpackedWords) {
    if (!OnTheCpuDriver()) GTEST_SKIP() << "the cases are for the CPU driver's subgroups of 8";
    ComPtr<ID3D11Device> unpacked = UnpackedDevice();
    ASSERT_TRUE(unpacked);
    ASSERT_EQ(
        vk::BackendOf(d3d11::AsDevice(unpacked.get())->gpu()).capabilities().packedInvocations, 0u);
    struct Case {
        const char* label;
        std::string source;
        UINT perGroup;
        bool exchange;  // its constants are (rounds, groupsPerRow), and the CPU knows its words
    };
    const Case cases[] = {
        {"ids and group-shared", kIdsKernel, 32, false},
        {"waves", kWaveKernel, 8, false},
        {"barriers exchanging", GroupExchangeKernel(8), 8, true},
    };
    for (const Case& c : cases) {
        for (UINT groupsPerRow : {13u, 3u}) {
            const UINT rows = 5;
            const uint32_t plainConstants[4] = {groupsPerRow, 0, 0, 0};
            const uint32_t exchangeConstants[4] = {3, groupsPerRow, 0, 0};
            const uint32_t* params = c.exchange ? exchangeConstants : plainConstants;
            const std::vector<uint32_t> packed =
                Run(device.get(), c.source, groupsPerRow, rows, c.perGroup, params);
            const std::vector<uint32_t> plain =
                Run(unpacked.get(), c.source, groupsPerRow, rows, c.perGroup, params);
            ASSERT_EQ(packed.size(), plain.size()) << c.label;
            size_t unlike = 0;
            for (size_t i = 0; i < packed.size(); ++i) unlike += packed[i] != plain[i];
            EXPECT_EQ(unlike, 0u) << c.label << ", " << groupsPerRow << " groups per row";
            EXPECT_EQ(std::count(packed.begin(), packed.end(), 0xdeadbeefu), 0) << c.label;
            if (c.exchange) {
                EXPECT_EQ(packed, GroupExchangeExpected(8, groupsPerRow, rows, 3)) << c.label;
            }
        }
    }
    // The ids kernel's words as the CPU knows them, for a group of the last, partly used
    // workgroup.
    const uint32_t constants[4] = {13, 0, 0, 0};
    const std::vector<uint32_t> ids = Run(device.get(), kIdsKernel, 13, 2, 32, constants);
    const uint32_t gx = 12, gy = 1, i = 5, tx = i % 4, ty = i / 4;
    const size_t at = ((gy * 13 + gx) * 8 + i) * 4;
    EXPECT_EQ(ids[at], gx | (gy << 8) | (tx << 24) | (ty << 28));
    EXPECT_EQ(ids[at + 1], (gx * 4 + tx) | ((gy * 2 + ty) << 16));
    EXPECT_EQ(ids[at + 2], i);
    EXPECT_EQ(ids[at + 3], gx * 1000 + gy * 100 + i);
}

// The next start takes the packed pipeline its device built from the last start's record of
// the first dispatch, and dispatches it divided as the program's own would be.
TEST_F(GroupPackingTest, APipelineFromTheLastStartsRecordIsDispatchedPacked) {
    if (!OnTheCpuDriver()) GTEST_SKIP() << "the cases are for the CPU driver's subgroups of 8";
    const std::filesystem::path cache = std::filesystem::current_path() / "cache";
    const char* previous = std::getenv("GLINTWORK_SHADER_CACHE");
    const std::string kept = previous ? previous : "";
    setenv("GLINTWORK_SHADER_CACHE", cache.c_str(), 1);
    const uint32_t constants[4] = {13, 0, 0, 0};
    std::vector<uint32_t> first, next;
    bool fromLastStart = false;
    {
        ComPtr<ID3D11Device> start = NewDevice();
        first = Run(start.get(), kIdsKernel, 13, 5, 32, constants);
    }
    {
        ComPtr<ID3D11Device> start = NewDevice();
        next = Run(start.get(), kIdsKernel, 13, 5, 32, constants, &fromLastStart);
    }
    if (previous)
        setenv("GLINTWORK_SHADER_CACHE", kept.c_str(), 1);
    else
        unsetenv("GLINTWORK_SHADER_CACHE");
    EXPECT_TRUE(fromLastStart);
    EXPECT_EQ(std::count(first.begin(), first.end(), 0xdeadbeefu), 0);
    EXPECT_TRUE(next == first);
}

}  // namespace
}  // namespace gw::test
