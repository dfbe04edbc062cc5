// Workgroup barriers on the real driver: a kernel whose threads exchange values through
// group-shared memory, dispatched as the program's (284, 261, 1) groups. Groups of 8 (one
// subgroup on the CPU driver) with the barriers as compiled, as the layer relaxes them, and in
// the other forms for comparison; groups of 64, which the layer leaves alone. Prints medians
// and ratios against the barriers as compiled, and whether each run wrote the right words.
#include <d3d11.h>
#include <d3dx11.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "shader/shader_blob.h"
#include "tests/d3d11/group_exchange_kernel.h"
#include "tests/support/buffer_read_back.h"
#include "vulkan/vk_spirv_patch.h"

namespace {

constexpr UINT kGroupsPerRow = 284, kRows = 261, kRounds = 8;

using gw::bench::Measure;
using gw::bench::Stats;

std::vector<uint8_t> CompileToBlob(const std::string& source) {
    std::ofstream("barrier_bench_kernel.hlsl") << source;
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    HRESULT hr = D3DX11CompileFromFileW(L"barrier_bench_kernel.hlsl", nullptr, nullptr, "CS",
                                        "cs_5_0", 0, 0, nullptr, &code, &errors, nullptr);
    if (errors) {
        if (FAILED(hr))
            std::fprintf(stderr, "%s\n", static_cast<char*>(errors->GetBufferPointer()));
        errors->Release();
    }
    if (FAILED(hr)) return {};
    const auto* bytes = static_cast<const uint8_t*>(code->GetBufferPointer());
    std::vector<uint8_t> blob(bytes, bytes + code->GetBufferSize());
    code->Release();
    return blob;
}

// For comparison only, sound nowhere: the barriers dropped.
size_t DropBarriers(std::vector<uint32_t>& spirv) {
    std::vector<uint32_t> out(spirv.begin(), spirv.begin() + 5);
    size_t dropped = 0;
    for (size_t at = 5; at < spirv.size();) {
        const uint32_t words = spirv[at] >> 16;
        if ((spirv[at] & 0xffff) == 224) {
            ++dropped;
        } else {
            out.insert(out.end(), spirv.begin() + at, spirv.begin() + at + words);
        }
        at += words;
    }
    spirv = std::move(out);
    return dropped;
}

struct Device {
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
};

// A device whose layer keeps workgroup barriers as compiled, or relaxes them where it can.
Device MakeDevice(bool keepBarriers) {
    if (keepBarriers) {
        setenv("GLINTWORK_KEEP_BARRIERS", "1", 1);
    } else {
        unsetenv("GLINTWORK_KEEP_BARRIERS");
    }
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    Device d;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                 D3D11_SDK_VERSION, &d.device, nullptr, &d.context)))
        d.device = nullptr;
    unsetenv("GLINTWORK_KEEP_BARRIERS");
    return d;
}

// Runs `spirv` (in the compiled shader's container) on `d` and prints its median against
// `baseline` (0: this is the baseline, returned).
double Run(const Device& d, gw::shader::ShaderInfo shader, std::vector<uint32_t> spirv, UINT group,
           const char* label, double baseline) {
    const UINT words = kGroupsPerRow * kRows * group;
    D3D11_BUFFER_DESC outDesc{words * 4,
                              D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS,
                              0,
                              D3D11_RESOURCE_MISC_BUFFER_STRUCTURED,
                              4};
    ID3D11Buffer* output = nullptr;
    d.device->CreateBuffer(&outDesc, nullptr, &output);
    D3D11_UNORDERED_ACCESS_VIEW_DESC uavDesc{};
    uavDesc.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
    uavDesc.Buffer.NumElements = words;
    ID3D11UnorderedAccessView* outputView = nullptr;
    d.device->CreateUnorderedAccessView(output, &uavDesc, &outputView);
    const uint32_t params[4] = {kRounds, kGroupsPerRow, 0, 0};
    D3D11_BUFFER_DESC cbDesc{16, D3D11_USAGE_IMMUTABLE, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA cbData{params, 0, 0};
    ID3D11Buffer* constants = nullptr;
    d.device->CreateBuffer(&cbDesc, &cbData, &constants);
    shader.spirv = std::move(spirv);
    const std::vector<uint8_t> blob = gw::shader::SerializeShaderBlob(shader);
    ID3D11ComputeShader* cs = nullptr;
    if (!output || !outputView || !constants ||
        FAILED(d.device->CreateComputeShader(blob.data(), blob.size(), nullptr, &cs))) {
        std::printf("%-44s cannot run\n", label);
        return baseline;
    }
    std::vector<uint8_t> bytes;
    std::string error;
    // Groups of 64 take ten times as long; fewer runs keep the bench short.
    const Stats s = Measure(group > 8 ? 5 : 20, [&] {
        d.context->CSSetShader(cs, nullptr, 0);
        d.context->CSSetConstantBuffers(0, 1, &constants);
        d.context->CSSetUnorderedAccessViews(0, 1, &outputView, nullptr);
        d.context->Dispatch(kGroupsPerRow, kRows, 1);
        gw::test_support::ReadBufferBytes(d.device, d.context, output, &bytes, &error);
    });
    const std::vector<uint32_t> expected =
        gw::test::GroupExchangeExpected(group, kGroupsPerRow, kRows, kRounds);
    const bool right = bytes.size() == expected.size() * 4 &&
                       std::memcmp(bytes.data(), expected.data(), bytes.size()) == 0;
    if (baseline == 0) baseline = s.median;
    std::printf("%-44s median %8.2f ms (p10 %.2f, p90 %.2f)  ratio %.2f  %s\n", label, s.median,
                s.low, s.high, s.median / baseline, right ? "right words" : "WRONG WORDS");
    cs->Release();
    constants->Release();
    outputView->Release();
    output->Release();
    return baseline;
}

}  // namespace

int main() {
    const auto scratch = std::filesystem::temp_directory_path() / "glintwork-barrier-bench";
    std::filesystem::create_directories(scratch);
    std::filesystem::current_path(scratch);

    const Device keeping = MakeDevice(true);
    const Device relaxing = MakeDevice(false);
    if (!keeping.device || !relaxing.device) {
        std::fprintf(stderr, "no device\n");
        return 1;
    }
    std::printf(
        "group-shared exchanges: %u x %u groups, %u rounds of log2(group) exchanges, "
        "two barriers each\n",
        kGroupsPerRow, kRows, kRounds);
    for (const UINT group : {8u, 64u}) {
        const std::vector<uint8_t> blob = CompileToBlob(gw::test::GroupExchangeKernel(group));
        gw::shader::ShaderInfo compiled;
        if (blob.empty() || !gw::shader::ParseShaderBlob(blob.data(), blob.size(), &compiled))
            return 1;
        std::printf("numthreads(%u, 1, 1):\n", group);
        const double baseline =
            Run(keeping, compiled, compiled.spirv, group, "  barriers as compiled", 0);
        Run(relaxing, compiled, compiled.spirv, group, "  as the layer builds it", baseline);
        if (group != 8) continue;
        std::vector<uint32_t> subgroup = compiled.spirv, none = compiled.spirv;
        gw::vk::RelaxWorkgroupBarriers(subgroup, gw::vk::RelaxedBarrier::SubgroupExecution);
        DropBarriers(none);
        Run(keeping, compiled, subgroup, group, "  barriers with Subgroup execution scope",
            baseline);
        Run(keeping, compiled, none, group, "  no barriers (unsound, for comparison)", baseline);
    }
    for (const Device& d : {keeping, relaxing}) {
        d.context->Release();
        d.device->Release();
    }
    return 0;
}
