// The Direct3D stand-in's per-frame costs on the real driver, as medians over many runs:
// an empty kernel dispatched as the program's (284, 261, 1) groups, the 296 KB read-back
// through a fresh staging buffer, and the 416-byte WRITE_DISCARD map of the frame constants.
// Prints figures only.
#include <d3d11.h>
#include <d3dx11.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "tests/support/buffer_read_back.h"

namespace {

constexpr UINT kWidth = 284, kHeight = 261;
constexpr UINT kPixels = kWidth * kHeight;

using gw::bench::Measure;
using gw::bench::Print;
using gw::bench::Stats;

ID3D11ComputeShader* Compile(ID3D11Device* device, const char* source) {
    std::ofstream("layer_bench_kernel.hlsl") << source;
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    HRESULT hr = D3DX11CompileFromFileW(L"layer_bench_kernel.hlsl", nullptr, nullptr, "CS",
                                        "cs_5_0", 0, 0, nullptr, &code, &errors, nullptr);
    if (errors) {
        if (FAILED(hr))
            std::fprintf(stderr, "%s\n", static_cast<char*>(errors->GetBufferPointer()));
        errors->Release();
    }
    if (FAILED(hr)) return nullptr;
    ID3D11ComputeShader* cs = nullptr;
    device->CreateComputeShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr, &cs);
    code->Release();
    return cs;
}

}  // namespace

int main() {
    const auto scratch = std::filesystem::temp_directory_path() / "glintwork-layer-bench";
    std::filesystem::create_directories(scratch);
    std::filesystem::current_path(scratch);

    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                 D3D11_SDK_VERSION, &device, nullptr, &context))) {
        std::fprintf(stderr, "no device\n");
        return 1;
    }
    ID3D11ComputeShader* empty = Compile(device, R"(
cbuffer Frame : register(b0) { float4 unused[25]; float3 last; int width; };
RWStructuredBuffer<uint> words : register(u0);
[numthreads(1, 1, 1)]
void CS(uint3 g : SV_GroupID) { }
)");
    if (!empty) return 1;

    D3D11_BUFFER_DESC outDesc{kPixels * 4,
                              D3D11_USAGE_DEFAULT,
                              D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS,
                              0,
                              D3D11_RESOURCE_MISC_BUFFER_STRUCTURED,
                              4};
    ID3D11Buffer* output = nullptr;
    device->CreateBuffer(&outDesc, nullptr, &output);
    D3D11_UNORDERED_ACCESS_VIEW_DESC uavDesc{};
    uavDesc.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
    uavDesc.Buffer.NumElements = kPixels;
    ID3D11UnorderedAccessView* outputView = nullptr;
    device->CreateUnorderedAccessView(output, &uavDesc, &outputView);
    D3D11_BUFFER_DESC cbDesc{
        416, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    ID3D11Buffer* constants = nullptr;
    device->CreateBuffer(&cbDesc, nullptr, &constants);
    D3D11_BUFFER_DESC tinyDesc{16, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
    ID3D11Buffer* tiny = nullptr;
    device->CreateBuffer(&tinyDesc, nullptr, &tiny);
    D3D11_BUFFER_DESC tinySourceDesc{16, D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    ID3D11Buffer* tinySource = nullptr;
    device->CreateBuffer(&tinySourceDesc, nullptr, &tinySource);

    std::vector<uint8_t> frame(416, 1);
    std::vector<uint8_t> pixelBytes(kPixels * 4);  // the read-back reuses this block
    D3D11_MAPPED_SUBRESOURCE mapped;

    auto bindAndDispatch = [&] {
        context->CSSetShader(empty, nullptr, 0);
        context->CSSetConstantBuffers(0, 1, &constants);
        context->CSSetUnorderedAccessViews(0, 1, &outputView, nullptr);
        context->Dispatch(kWidth, kHeight, 1);
    };
    // Waiting for the GPU: a 16-byte copy and a blocking read map.
    auto waitForGpu = [&] {
        context->CopyResource(tiny, tinySource);
        context->Map(tiny, 0, D3D11_MAP_READ, 0, &mapped);
        context->Unmap(tiny, 0);
    };

    std::printf("Direct3D stand-in, %u x %u groups, %u-byte read-back\n", kWidth, kHeight,
                kPixels * 4);
    Stats sync = Measure(200, waitForGpu);
    Print("sync alone (16-byte copy + blocking map)", sync);
    Stats dispatch = Measure(100, [&] {
        bindAndDispatch();
        waitForGpu();
    });
    Print("empty kernel (284, 261, 1) dispatch + sync", dispatch);
    std::printf("%-58s median %9.4f ms\n", "  of which the dispatch",
                dispatch.median - sync.median);
    Print("  recording bindings + Dispatch only (CPU)", Measure(200, bindAndDispatch));
    waitForGpu();

    std::string error;
    Stats readBack = Measure(200, [&] {
        gw::test_support::ReadBufferBytes(device, context, output, &pixelBytes, &error);
    });
    Print("296 KB read-back (create staging, copy, map, memcpy, release)", readBack);

    auto mapConstants = [&] {
        context->Map(constants, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
        std::memcpy(mapped.pData, frame.data(), frame.size());
        context->Unmap(constants, 0);
    };
    Print("416-byte WRITE_DISCARD map, buffer idle", Measure(5000, mapConstants));
    // The frame's case: the buffer is still bound to recorded work, so the map renames it.
    Stats renamed = Measure(200, [&] {
        bindAndDispatch();
        mapConstants();
    });
    Stats recordOnly = Measure(200, bindAndDispatch);
    waitForGpu();
    std::printf("%-58s median %9.4f ms\n", "416-byte WRITE_DISCARD map, buffer in use (renamed)",
                renamed.median - recordOnly.median);

    tinySource->Release();
    tiny->Release();
    constants->Release();
    outputView->Release();
    output->Release();
    empty->Release();
    context->Release();
    device->Release();
    std::filesystem::current_path(std::filesystem::temp_directory_path());
    std::filesystem::remove_all(scratch);
    return 0;
}
