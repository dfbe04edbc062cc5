// bench/blob_checks: what checking a compiled shader costs when the device takes it, for each
// of the program's shaders: reading the signed container (checksum and fields), the checks of
// its module against it and the device (validator, bindings, interface, group size; the
// validator also alone), the same checks of a module the validator passed before (as when the
// program compiled it: the validator remembers the modules it passed), and the whole
// Create*Shader call (of a module compiled in the process), measured in turns in one sitting.
// Prints medians with their 10th and 90th percentiles in milliseconds, and the checks' share
// of the call.
//   blob_checks [SHADER_DIR] [ROUNDS]    (default: the source tree's shaders/, 40 rounds)
#include <d3d11.h>
#include <d3dx11.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <vector>

#include "shader/shader_blob.h"
#include "spirv/shader_checks.h"
#include "spirv/validate.h"

namespace {

struct Job {
    const char* label;
    const wchar_t* file;
    const char* entry;
    const char* profile;
    UINT flags;
};

struct Times {
    std::vector<double> ms;
    void Add(const std::function<void()>& body) {
        const auto start = std::chrono::steady_clock::now();
        body();
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
                .count());
    }
    double Percentile(double p) {
        std::sort(ms.begin(), ms.end());
        return ms[std::min(ms.size() - 1, static_cast<size_t>(p * ms.size()))];
    }
};

void Print(const char* what, Times& t) {
    std::printf("  %-42s median %8.3f ms   (p10 %.3f, p90 %.3f)\n", what, t.Percentile(0.5),
                t.Percentile(0.1), t.Percentile(0.9));
}

[[noreturn]] void Fail(const char* what) {
    std::fprintf(stderr, "blob_checks: %s\n", what);
    std::exit(1);
}

// The limits and capabilities of a device like lavapipe: what the device's own check uses.
gw::spirv::ShaderLimits DeviceLikeLimits() {
    gw::spirv::ShaderLimits limits;
    for (uint32_t c = 0; c <= spv::CapabilityGroupNonUniformQuad; ++c)
        limits.capabilities.push_back(static_cast<spv::Capability>(c));
    return limits;
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::current_path(argc > 1 ? argv[1] : GLINTWORK_SHADER_DIR);
    const int rounds = argc > 2 ? std::max(3, std::atoi(argv[2])) : 40;
    setenv("GLINTWORK_SHADER_CACHE", "0", 1);
    const Job jobs[] = {
        {"ComputeRay.hlsl CS cs_5_0", L"ComputeRay.hlsl", "CS", "cs_5_0", 0},
        {"SimpleTex.hlsl VS vs_5_0", L"SimpleTex.hlsl", "VS", "vs_5_0", 5},
        {"SimpleTex.hlsl PS ps_5_0", L"SimpleTex.hlsl", "PS", "ps_5_0", 5},
        {"MESH.hlsl VS vs_4_0", L"MESH.hlsl", "VS", "vs_4_0", 0},
        {"MESH.hlsl PS ps_4_0", L"MESH.hlsl", "PS", "ps_4_0", 0},
    };
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    ID3D11Device* device = nullptr;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                 D3D11_SDK_VERSION, &device, nullptr, nullptr)))
        Fail("no device");
    const gw::spirv::ShaderLimits limits = DeviceLikeLimits();
    std::printf("blob checks against the create call, %d rounds in turns\n", rounds);
    for (const Job& job : jobs) {
        ID3D10Blob* code = nullptr;
        if (FAILED(D3DX11CompileFromFileW(job.file, nullptr, nullptr, job.entry, job.profile,
                                          job.flags, 0, nullptr, &code, nullptr, nullptr)))
            Fail("a shader does not compile");
        const void* bytes = code->GetBufferPointer();
        const size_t size = code->GetBufferSize();
        gw::shader::ShaderInfo info;
        if (!gw::shader::ParseShaderBlob(bytes, size, &info)) Fail("a blob does not parse");
        auto create = [&] {
            IUnknown* made = nullptr;
            HRESULT hr = E_FAIL;
            if (info.stage == gw::shader::Stage::Compute)
                hr = device->CreateComputeShader(bytes, size, nullptr,
                                                 reinterpret_cast<ID3D11ComputeShader**>(&made));
            else if (info.stage == gw::shader::Stage::Vertex)
                hr = device->CreateVertexShader(bytes, size, nullptr,
                                                reinterpret_cast<ID3D11VertexShader**>(&made));
            else
                hr = device->CreatePixelShader(bytes, size, nullptr,
                                               reinterpret_cast<ID3D11PixelShader**>(&made));
            if (FAILED(hr)) Fail("the device refused a shader of ours");
            made->Release();
        };
        Times read, validate, check, again, call;
        create();  // warm-up
        for (int r = 0; r < rounds; ++r) {
            read.Add([&] {
                gw::shader::ShaderInfo parsed;
                if (!gw::shader::ParseShaderBlob(bytes, size, &parsed)) Fail("parse");
            });
            // Modules the validator has not seen: the generator word is free to change.
            gw::shader::ShaderInfo fresh = info, other = info;
            fresh.spirv[2] = 0x7F000000u + 2 * static_cast<uint32_t>(r);
            other.spirv[2] = fresh.spirv[2] + 1;
            check.Add([&] {
                std::string why;
                if (!gw::spirv::CheckShaderModule(fresh, limits, &why)) Fail(why.c_str());
            });
            validate.Add([&] {
                std::string error;
                if (!gw::spirv::Validate(other.spirv, 2, &error)) Fail(error.c_str());
            });
            again.Add([&] {
                std::string why;
                if (!gw::spirv::CheckShaderModule(fresh, limits, &why)) Fail(why.c_str());
            });
            call.Add(create);
        }
        std::printf("%s (%zu bytes, %zu SPIR-V words)\n", job.label, size, info.spirv.size());
        Print("read the signed container", read);
        Print("check a module not seen before", check);
        Print("  the validator alone", validate);
        Print("check it again (the validator remembers)", again);
        Print("the whole Create*Shader", call);
        std::printf("  share of the call: checks %.2f, with the module remembered %.2f\n",
                    (read.Percentile(0.5) + check.Percentile(0.5)) / call.Percentile(0.5),
                    (read.Percentile(0.5) + again.Percentile(0.5)) / call.Percentile(0.5));
        code->Release();
    }
    device->Release();
    return 0;
}
