// Workgroup barriers on the real driver: a kernel whose threads exchange values through
// group-shared memory, dispatched as the program's (284, 261, 1) groups. Groups of 8 (one
// subgroup on the CPU driver) with the barriers as compiled, as the layer relaxes them, and in
// the other forms for comparison; groups of 64, which the layer leaves alone. Prints medians
// and ratios against the barriers as compiled, and whether each run wrote the right words.
#include <d3d11.h>
#include <d3dx11.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "scratch_folder.h"
#include "shader/shader_blob.h"
#include "tests/d3d11/group_exchange_kernel.h"
#include "tests/support/buffer_read_back.h"
#include "spirv/barrier_relaxation.h"
#include "spirv/module.h"

namespace {

constexpr UINT kGroupsPerRow = 284, kRows = 261, kRounds = 8;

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
size_t DropBarriers(std::vector<uint32_t>& words) {
    gw::spirv::Module module;
    std::string error;
    if (!gw::spirv::Module::Parse(words, &module, &error)) return 0;
    auto& list = module.instructions;
    const size_t before = list.size();
    list.erase(std::remove_if(list.begin(), list.end(),
                              [](const gw::spirv::Instruction& inst) {
                                  return inst.op == spv::OpControlBarrier;
                              }),
               list.end());
    words = module.Serialize();
    return before - list.size();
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

// One way of running the kernel: its words on one of the devices, with its own buffers.
class Variant {
  public:
    Variant(const Device& d, gw::shader::ShaderInfo shader, std::vector<uint32_t> spirv, UINT group,
            const char* label)
        : d_(d), group_(group), label_(label) {
        const UINT words = kGroupsPerRow * kRows * group;
        D3D11_BUFFER_DESC outDesc{words * 4,
                                  D3D11_USAGE_DEFAULT,
                                  D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS,
                                  0,
                                  D3D11_RESOURCE_MISC_BUFFER_STRUCTURED,
                                  4};
        d.device->CreateBuffer(&outDesc, nullptr, &output_);
        D3D11_UNORDERED_ACCESS_VIEW_DESC uavDesc{};
        uavDesc.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
        uavDesc.Buffer.NumElements = words;
        if (output_) d.device->CreateUnorderedAccessView(output_, &uavDesc, &view_);
        const uint32_t params[4] = {kRounds, kGroupsPerRow, 0, 0};
        D3D11_BUFFER_DESC cbDesc{16, D3D11_USAGE_IMMUTABLE, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0};
        D3D11_SUBRESOURCE_DATA cbData{params, 0, 0};
        d.device->CreateBuffer(&cbDesc, &cbData, &constants_);
        shader.spirv = std::move(spirv);
        const std::vector<uint8_t> blob = gw::shader::SerializeShaderBlob(shader);
        d.device->CreateComputeShader(blob.data(), blob.size(), nullptr, &cs_);
    }
    ~Variant() {
        for (IUnknown* p : {static_cast<IUnknown*>(cs_), static_cast<IUnknown*>(constants_),
                            static_cast<IUnknown*>(view_), static_cast<IUnknown*>(output_)})
            if (p) p->Release();
    }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;

    bool ready() const { return cs_ && view_ && constants_; }
    const char* label() const { return label_; }

    // One dispatch over every group and the read-back; returns milliseconds.
    double RunOnce() {
        const auto t0 = std::chrono::steady_clock::now();
        d_.context->CSSetShader(cs_, nullptr, 0);
        d_.context->CSSetConstantBuffers(0, 1, &constants_);
        d_.context->CSSetUnorderedAccessViews(0, 1, &view_, nullptr);
        d_.context->Dispatch(kGroupsPerRow, kRows, 1);
        gw::test_support::ReadBufferBytes(d_.device, d_.context, output_, &bytes_, &error_);
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0)
            .count();
    }

    bool WroteTheCpuWords() const {
        const std::vector<uint32_t> expected =
            gw::test::GroupExchangeExpected(group_, kGroupsPerRow, kRows, kRounds);
        return bytes_.size() == expected.size() * 4 &&
               std::memcmp(bytes_.data(), expected.data(), bytes_.size()) == 0;
    }

  private:
    const Device& d_;
    UINT group_;
    const char* label_;
    ID3D11Buffer* output_ = nullptr;
    ID3D11UnorderedAccessView* view_ = nullptr;
    ID3D11Buffer* constants_ = nullptr;
    ID3D11ComputeShader* cs_ = nullptr;
    std::vector<uint8_t> bytes_;
    std::string error_;
};

double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// Runs the variants in turn, `rounds` times after one warm-up round, and prints each one's
// median time and the median of its time over the first one's in the same round, so that the
// machine's drift cancels out of the ratios.
void Compare(std::vector<Variant*> variants, int rounds) {
    for (Variant* v : variants) {
        if (!v->ready()) {
            std::printf("  %s: cannot run\n", v->label());
            return;
        }
        v->RunOnce();
    }
    std::vector<std::vector<double>> ms(variants.size()), ratio(variants.size());
    // On a loaded machine the rounds take long: a line of progress every few seconds.
    const auto start = std::chrono::steady_clock::now();
    auto shown = start;
    for (int r = 0; r < rounds; ++r) {
        for (size_t i = 0; i < variants.size(); ++i) ms[i].push_back(variants[i]->RunOnce());
        for (size_t i = 0; i < variants.size(); ++i)
            ratio[i].push_back(ms[i].back() / ms[0].back());
        const auto now = std::chrono::steady_clock::now();
        if (r + 1 < rounds && now - shown >= std::chrono::seconds(3)) {
            std::printf("  (round %d of %d, %.0f s)\n", r + 1, rounds,
                        std::chrono::duration<double>(now - start).count());
            std::fflush(stdout);
            shown = now;
        }
    }
    for (size_t i = 0; i < variants.size(); ++i) {
        std::sort(ratio[i].begin(), ratio[i].end());
        std::printf("  %-42s median %8.2f ms   ratio %.2f (%.2f to %.2f)  %s\n",
                    variants[i]->label(), Median(ms[i]), Median(ratio[i]),
                    ratio[i][ratio[i].size() / 10], ratio[i][ratio[i].size() * 9 / 10],
                    variants[i]->WroteTheCpuWords() ? "right words" : "WRONG WORDS");
    }
}

}  // namespace

int main() {
    const gw::bench::ScratchFolder scratch("glintwork-barrier-bench");
    if (!scratch.Ok()) return 1;

    const Device keeping = MakeDevice(true);
    const Device relaxing = MakeDevice(false);
    if (!keeping.device || !relaxing.device) {
        std::fprintf(stderr, "no device\n");
        return 1;
    }
    std::printf(
        "group-shared exchanges: %u x %u groups, %u rounds of log2(group) exchanges with two "
        "barriers each; medians, and ratios to the barriers as compiled (p10 to p90)\n",
        kGroupsPerRow, kRows, kRounds);
    for (const UINT group : {8u, 64u}) {
        const std::vector<uint8_t> blob = CompileToBlob(gw::test::GroupExchangeKernel(group));
        gw::shader::ShaderInfo compiled;
        if (blob.empty() || !gw::shader::ParseShaderBlob(blob.data(), blob.size(), &compiled))
            return 1;
        std::printf("numthreads(%u, 1, 1):\n", group);
        Variant asCompiled(keeping, compiled, compiled.spirv, group, "barriers as compiled");
        Variant layer(relaxing, compiled, compiled.spirv, group, "as the layer builds it");
        if (group != 8) {
            // Ten times as long per dispatch: fewer rounds keep the bench short.
            Compare({&asCompiled, &layer}, 5);
            continue;
        }
        std::vector<uint32_t> subgroup = compiled.spirv, none = compiled.spirv;
        gw::spirv::RelaxWorkgroupBarriers(subgroup, gw::spirv::RelaxedBarrier::SubgroupExecution);
        DropBarriers(none);
        Variant subgroupScope(keeping, compiled, subgroup, group,
                              "barriers with Subgroup execution scope");
        Variant noBarriers(keeping, compiled, none, group, "no barriers (unsound, to compare)");
        Compare({&asCompiled, &layer, &subgroupScope, &noBarriers}, 20);
    }
    for (const Device& d : {keeping, relaxing}) {
        d.context->Release();
        d.device->Release();
    }
    return 0;
}
