// The Direct3D stand-in's per-frame costs on the real driver, as medians over many runs:
// an empty kernel dispatched as the program's (284, 261, 1) groups, the 296 KB read-back
// through a fresh staging buffer, the 416-byte WRITE_DISCARD map of the frame constants, and
// what a read of a 28-byte structured-buffer record costs when the layer reads the view
// through one uniform buffer, through several, or as a storage buffer. Prints figures only.
#include <d3d11.h>
#include <d3dx11.h>
#include <glintwork_hooks.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "scratch_folder.h"
#include "tests/support/buffer_read_back.h"

namespace {

// The record kernel below writes its row stride as a literal 284, so kWidth cannot change without
// it. 284 x 261 is 74124 pixels, and at four bytes each that makes the 296496-byte read-back.
constexpr UINT kWidth = 284, kHeight = 261;
constexpr UINT kPixels = kWidth * kHeight;

using gw::bench::Measure;
using gw::bench::Print;
using gw::bench::PrintDifference;
using gw::bench::Stats;

// Compiles the entry point CS of `source` by way of a file in the current folder, which is why
// main moves to a scratch folder before the first call. Returns null when compilation fails;
// otherwise the caller owns the shader and releases it.
ID3D11ComputeShader* Compile(ID3D11Device* device, const char* source) {
    // The unnamed stream closes at the end of this statement, so the text is on disk before the
    // compiler opens it. Each call overwrites the last source.
    std::ofstream("layer_bench_kernel.hlsl") << source;
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    HRESULT hr = D3DX11CompileFromFileW(L"layer_bench_kernel.hlsl", nullptr, nullptr, "CS",
                                        "cs_5_0", 0, 0, nullptr, &code, &errors, nullptr);
    // A successful compile can also return a message blob, for warnings. It is released either way
    // but printed only on failure.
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

// Eight threads per pixel split `reads` reads of face-like records (the ray kernel's pattern:
// every lane a different record, the group's records spread over the view). With `fromBuffer`
// 0 the record is made from the index instead: the loop's arithmetic alone. RECORDS is the
// records' declaration: a read-only structured buffer (t0) or a read-write one (u1), which the
// layer always reads as a storage buffer.
const char* kRecordReader = R"(
struct Record { int3 indices; float4 plane; };
cbuffer Reads : register(b0) { uint reads; uint count; uint fromBuffer; uint pad; };
RECORDS;
RWStructuredBuffer<uint> words : register(u0);
[numthreads(8, 1, 1)]
void CS(uint3 g : SV_GroupID, uint lane : SV_GroupThreadID) {
    float4 x = float4(g.x, g.y, 1, 0.5);
    float sum = 0;
    uint k = (g.x * 8 + g.y * 3 + lane) % count;
    for (uint i = lane; i < reads; i += 8) {
        k += 8;
        if (k >= count) k -= count;
        Record r;
        if (fromBuffer != 0) {
            r = records[k];
        } else {
            r.indices = int3(k, k + 1, k + 2);
            r.plane = float4(k, 1, 2, 3);
        }
        sum += dot(r.plane, x) + float(r.indices.x + r.indices.z);
    }
    words[g.y * 284 + g.x] = asuint(sum);  // every lane stores, so none is optimised away
}
)";

// Fills the template's placeholder, the first upper-case RECORDS (7 characters); the lower-case
// `records[k]` does not match. The template keeps the semicolon, so `declaration` comes without
// one.
std::string WithRecords(const char* declaration) {
    std::string source = kRecordReader;
    source.replace(source.find("RECORDS"), 7, declaration);
    return source;
}

}  // namespace

int main() {
    const gw::bench::ScratchFolder scratch("glintwork-layer-bench");
    if (!scratch.Ok()) return 1;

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
    PrintDifference("  of which the dispatch (less the sync alone)", dispatch, sync);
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
    // The recording comes first in each run and only the map is timed.
    Print("416-byte WRITE_DISCARD map, buffer in use (renamed)",
          Measure(200, mapConstants, bindAndDispatch));
    waitForGpu();

    // Record reads: the same 2784 records (78 KB, past one 64 KB uniform buffer) and the same
    // count of reads, through views the layer reads in different ways.
    ID3D11ComputeShader* reader =
        Compile(device, WithRecords("StructuredBuffer<Record> records : register(t0)").c_str());
    ID3D11ComputeShader* writableReader =
        Compile(device, WithRecords("RWStructuredBuffer<Record> records : register(u1)").c_str());
    if (!reader || !writableReader) return 1;
    constexpr UINT kRecords = 2784, kStride = 28, kReads = 2784;
    std::vector<uint8_t> recordBytes(size_t(kRecords) * kStride);
    for (size_t i = 0; i < recordBytes.size(); ++i) recordBytes[i] = uint8_t(i * 13);
    D3D11_BUFFER_DESC recordDesc{UINT(recordBytes.size()),
                                 D3D11_USAGE_DEFAULT,
                                 D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS,
                                 0,
                                 D3D11_RESOURCE_MISC_BUFFER_STRUCTURED,
                                 kStride};
    D3D11_SUBRESOURCE_DATA recordData{recordBytes.data(), 0, 0};
    ID3D11Buffer* recordBuffer = nullptr;
    device->CreateBuffer(&recordDesc, &recordData, &recordBuffer);
    D3D11_BUFFER_DESC readsDesc{
        16, D3D11_USAGE_DYNAMIC, D3D11_BIND_CONSTANT_BUFFER, D3D11_CPU_ACCESS_WRITE, 0, 0};
    ID3D11Buffer* readsConstants = nullptr;
    device->CreateBuffer(&readsDesc, nullptr, &readsConstants);
    uavDesc.Buffer.NumElements = kRecords;
    ID3D11UnorderedAccessView* recordUav = nullptr;
    device->CreateUnorderedAccessView(recordBuffer, &uavDesc, &recordUav);
    struct ReadCase {
        const char* name;
        UINT count;
        bool writable, fromBuffer;
    };
    const UINT oneBlock = 65536 / kStride;
    const ReadCase readCases[] = {
        {"arithmetic alone", kRecords, false, false},
        {"t view of 2340 records (64 KB)", oneBlock, false, true},
        {"t view of 2784 records (78 KB)", kRecords, false, true},
        {"u view of 2784 records (78 KB), storage", kRecords, true, true},
    };
    std::printf("\n%u reads of %u-byte records per pixel, 8 threads per pixel, (%u, %u) groups\n",
                kReads, kStride, kWidth, kHeight);
    double alone = 0.0;
    for (const ReadCase& c : readCases) {
        D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc{};
        viewDesc.ViewDimension = D3D11_SRV_DIMENSION_BUFFEREX;
        viewDesc.BufferEx.NumElements = c.count;
        ID3D11ShaderResourceView* view = nullptr;
        device->CreateShaderResourceView(recordBuffer, &viewDesc, &view);
        const UINT values[4] = {kReads, c.count, c.fromBuffer ? 1u : 0u, 0};
        context->Map(readsConstants, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped);
        std::memcpy(mapped.pData, values, sizeof values);
        context->Unmap(readsConstants, 0);
        ID3D11ComputeShader* cs = c.writable ? writableReader : reader;
        ID3D11UnorderedAccessView* uavs[2] = {outputView, c.writable ? recordUav : nullptr};
        auto read = [&] {
            context->CSSetShader(cs, nullptr, 0);
            context->CSSetConstantBuffers(0, 1, &readsConstants);
            context->CSSetShaderResources(0, 1, &view);
            context->CSSetUnorderedAccessViews(0, 2, uavs, nullptr);
            context->Dispatch(kWidth, kHeight, 1);
            waitForGpu();
        };
        const Stats s = Measure(7, read);
        const bool promoted = gw::hooks::PromotedSlots(cs) & 1u;
        char line[160];
        std::snprintf(line, sizeof line, "  %s%s", c.name,
                      c.writable || !c.fromBuffer ? "" : (promoted ? ", uniform" : ", storage"));
        Print(line, s);
        if (!c.fromBuffer) {
            alone = s.median;
        } else {
            // A difference of medians spread over the reads: what a read adds.
            const double perRead = 1e6 * (s.median - alone) / (double(kReads) * kPixels);
            if (perRead > 0.0)
                std::printf("%-58s   %9.3f ns more per read than the arithmetic alone\n", "",
                            perRead);
            else
                std::printf("%-58s   no cost per read over the arithmetic alone seen\n", "");
        }
        view->Release();
    }
    recordUav->Release();
    readsConstants->Release();
    recordBuffer->Release();
    writableReader->Release();
    reader->Release();

    tinySource->Release();
    tiny->Release();
    constants->Release();
    outputView->Release();
    output->Release();
    empty->Release();
    context->Release();
    device->Release();
    return 0;
}
