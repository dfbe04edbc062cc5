// What a compute program pays for the kind of view it reads and writes through, on the real
// driver: the same 16-byte element read from a structured view, a typed view (as floats and as
// bytes converted to floats), and a raw view; and the same element stored through a structured,
// a typed (floats, halfs, bytes) and a raw view. Every case runs the same loop over (284, 261)
// groups of eight threads; figures are medians and ratios to the structured view. Prints figures
// only.
#include <d3d11.h>
#include <d3dx11.h>
#include <glintwork_hooks.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench_stats.h"
#include "scratch_folder.h"

namespace {

// The kernel text repeats these as plain numbers: 284 for the row length of its store index, 8192
// for the element wrap and 64 for the loop count and the averaging factor. Change both places
// together, or the printed sizes and the buffer bounds no longer match what the shader does.
constexpr UINT kWidth = 284, kHeight = 261, kElements = 8192, kReads = 64;

using gw::bench::Measure;
using gw::bench::Stats;

// Returns a shader the caller must release, or null when compiling or creating it fails. Each call
// overwrites the same file in the current directory.
ID3D11ComputeShader* Compile(ID3D11Device* device, const std::string& source) {
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the compiler opens it.
    std::ofstream("view_bench_kernel.hlsl") << source;
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    HRESULT hr = D3DX11CompileFromFileW(L"view_bench_kernel.hlsl", nullptr, nullptr, "CS", "cs_5_0",
                                        0, 0, nullptr, &code, &errors, nullptr);
    // The compiler may hand back a message blob with mere warnings, so it is released in either
    // case but printed only on failure.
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

// Each thread reads kReads elements, a different one in every lane, and stores one sum.
// SOURCE declares `source` at t0, READ(k) reads element k as a float4, and SINK/STORE(i, v)
// declare and write the output at u0.
const char* kKernel = R"(
SOURCE;
SINK;
[numthreads(8, 1, 1)]
void CS(uint3 g : SV_GroupID, uint lane : SV_GroupThreadID) {
    float4 sum = 0;
    uint k = (g.x * 8 + g.y * 3 + lane) % 8192;
    for (uint i = 0; i < 64; ++i) {
        k = (k + 8 + i) % 8192;
        sum += READ(k);
    }
    uint at = (g.y * 284 + g.x) * 8 + lane;
    STORE(at % 8192, sum * (1.0 / 64));
}
)";

// READ and STORE become macros in front of the kernel, while SOURCE and SINK are replaced once
// each by the declarations. The search is case-sensitive and takes the first match, so neither
// upper-case word may occur in `read` or `store`. Macro arguments need parentheses there: STORE
// gets `at % 8192`, and 16 * at % 8192 would wrap the byte offset instead of the element index.
std::string Kernel(const char* source, const char* read, const char* sink, const char* store) {
    std::string s =
        std::string("#define READ(k) ") + read + "\n#define STORE(i, v) " + store + "\n" + kKernel;
    s.replace(s.find("SOURCE"), 6, source);
    s.replace(s.find("SINK"), 4, sink);
    return s;
}

}  // namespace

int main() {
    const gw::bench::ScratchFolder scratch("glintwork-view-bench");
    if (!scratch.Ok()) return 1;

    // The only level accepted, since the kernels compile as cs_5_0, which needs it.
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                 D3D11_SDK_VERSION, &device, nullptr, &context))) {
        std::fprintf(stderr, "no device\n");
        return 1;
    }

    // One 128 KB buffer of 16-byte elements that every view kind may be made over, and one of
    // 32 KB that the byte views read.
    std::vector<float> values(4 * kElements);
    // Fills with fractions from 0 to 250/251, starting again every 251 floats: index 250 gives
    // 250/251 and index 251 gives 0.
    for (size_t i = 0; i < values.size(); ++i) values[i] = float(i % 251) / 251.0f;
    const UINT bind = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS;
    D3D11_BUFFER_DESC structuredDesc{
        kElements * 16, D3D11_USAGE_DEFAULT, bind, 0, D3D11_RESOURCE_MISC_BUFFER_STRUCTURED, 16};
    // Typed and raw views cannot be made over a structured buffer, so they get this second buffer
    // of the same size and contents, with no stride and with raw views allowed.
    D3D11_BUFFER_DESC plainDesc{kElements * 16,
                                D3D11_USAGE_DEFAULT,
                                bind,
                                0,
                                D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS,
                                0};
    D3D11_SUBRESOURCE_DATA data{values.data(), 0, 0};
    ID3D11Buffer *structured = nullptr, *plain = nullptr, *structuredOut = nullptr,
                 *plainOut = nullptr;
    device->CreateBuffer(&structuredDesc, &data, &structured);
    device->CreateBuffer(&plainDesc, &data, &plain);
    // The outputs are separate buffers because Direct3D 11 does not keep one buffer bound for
    // reading and for unordered writing at the same time.
    device->CreateBuffer(&structuredDesc, nullptr, &structuredOut);
    device->CreateBuffer(&plainDesc, nullptr, &plainOut);

    // `count` is in elements of the view's format, not in 16-byte elements. A raw view counts
    // 4-byte words, so 4 * 8192 covers all 131072 bytes, while 8192 elements of R8G8B8A8 cover
    // only 32768. The BUFFEREX dimension is used because it carries the raw flag. A view that
    // cannot be made comes back null, which the case loop checks.
    auto srv = [&](ID3D11Buffer* buffer, DXGI_FORMAT format, UINT flags, UINT count) {
        D3D11_SHADER_RESOURCE_VIEW_DESC d{};
        d.Format = format;
        d.ViewDimension = D3D11_SRV_DIMENSION_BUFFEREX;
        d.BufferEx = {0, count, flags};
        ID3D11ShaderResourceView* view = nullptr;
        device->CreateShaderResourceView(buffer, &d, &view);
        return view;
    };
    // Counts elements as `srv` does: 8192 elements of R16G16B16A16 span 65536 bytes, and the raw
    // sink again needs four times as many.
    auto uav = [&](ID3D11Buffer* buffer, DXGI_FORMAT format, UINT flags, UINT count) {
        D3D11_UNORDERED_ACCESS_VIEW_DESC d{};
        d.Format = format;
        d.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
        d.Buffer = {0, count, flags};
        ID3D11UnorderedAccessView* view = nullptr;
        device->CreateUnorderedAccessView(buffer, &d, &view);
        return view;
    };
    // One view serves all the read cases, so it is released once, after the loop that releases the
    // per-case views.
    ID3D11UnorderedAccessView* structuredSink =
        uav(structuredOut, DXGI_FORMAT_UNKNOWN, 0, kElements);
    const char* structuredSinkDecl = "RWStructuredBuffer<float4> sink : register(u0)";
    const char* structuredStore = "sink[i] = v";

    // One row of the comparison: the four strings go to Kernel, and the two views are bound at t0
    // and u0. The declared type in `source` or `sink` must agree with the view beside it.
    struct Case {
        const char* name;
        const char* source;
        const char* read;
        ID3D11ShaderResourceView* view;
        const char* sink;
        const char* store;
        ID3D11UnorderedAccessView* out;
    };
    const char* structuredSource = "StructuredBuffer<float4> source : register(t0)";
    // Read cases change only the input and keep the structured sink; store cases change only the
    // output and keep the structured source. The all-structured case has to stay first, because
    // the first median measured is the base of every ratio.
    const Case cases[] = {
        {"read: structured", structuredSource, "source[k]",
         srv(structured, DXGI_FORMAT_UNKNOWN, 0, kElements), structuredSinkDecl, structuredStore,
         structuredSink},
        {"read: typed, R32G32B32A32_FLOAT", "Buffer<float4> source : register(t0)", "source[k]",
         srv(plain, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, kElements), structuredSinkDecl,
         structuredStore, structuredSink},
        {"read: typed, R8G8B8A8_UNORM (converted)", "Buffer<float4> source : register(t0)",
         "source[k]", srv(plain, DXGI_FORMAT_R8G8B8A8_UNORM, 0, kElements), structuredSinkDecl,
         structuredStore, structuredSink},
        {"read: raw, Load4", "ByteAddressBuffer source : register(t0)",
         "asfloat(source.Load4(16 * (k)))",
         srv(plain, DXGI_FORMAT_R32_TYPELESS, D3D11_BUFFEREX_SRV_FLAG_RAW, 4 * kElements),
         structuredSinkDecl, structuredStore, structuredSink},
        {"store: typed, R32G32B32A32_FLOAT", structuredSource, "source[k]",
         srv(structured, DXGI_FORMAT_UNKNOWN, 0, kElements), "RWBuffer<float4> sink : register(u0)",
         "sink[i] = v", uav(plainOut, DXGI_FORMAT_R32G32B32A32_FLOAT, 0, kElements)},
        {"store: typed, R16G16B16A16_FLOAT", structuredSource, "source[k]",
         srv(structured, DXGI_FORMAT_UNKNOWN, 0, kElements), "RWBuffer<float4> sink : register(u0)",
         "sink[i] = v", uav(plainOut, DXGI_FORMAT_R16G16B16A16_FLOAT, 0, kElements)},
        {"store: typed, R8G8B8A8_UNORM", structuredSource, "source[k]",
         srv(structured, DXGI_FORMAT_UNKNOWN, 0, kElements), "RWBuffer<float4> sink : register(u0)",
         "sink[i] = v", uav(plainOut, DXGI_FORMAT_R8G8B8A8_UNORM, 0, kElements)},
        {"store: raw, Store4", structuredSource, "source[k]",
         srv(structured, DXGI_FORMAT_UNKNOWN, 0, kElements),
         "RWByteAddressBuffer sink : register(u0)", "sink.Store4(16 * (i), asuint(v))",
         uav(plainOut, DXGI_FORMAT_R32_TYPELESS, D3D11_BUFFER_UAV_FLAG_RAW, 4 * kElements)},
    };

    // A CPU-readable buffer of one element, used only to wait for the GPU.
    ID3D11Buffer* tiny = nullptr;
    D3D11_BUFFER_DESC tinyDesc{16, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ, 0, 0};
    device->CreateBuffer(&tinyDesc, nullptr, &tiny);
    std::printf("%u reads of 16-byte elements per thread, 8 threads per group, (%u, %u) groups\n",
                kReads, kWidth, kHeight);
    double structuredMs = 0.0;
    for (const Case& c : cases) {
        ID3D11ComputeShader* cs = Compile(device, Kernel(c.source, c.read, c.sink, c.store));
        if (!cs || !c.view || !c.out) {
            std::printf("%-44s could not be made\n", c.name);
            continue;
        }
        // One timed run: bind, dispatch, copy 16 bytes of the output, then map the copy. Dispatch
        // only queues work, so without the map the time would cover little more than the
        // submission.
        auto run = [&] {
            context->CSSetShader(cs, nullptr, 0);
            context->CSSetShaderResources(0, 1, &c.view);
            context->CSSetUnorderedAccessViews(0, 1, &c.out, nullptr);
            context->Dispatch(kWidth, kHeight, 1);
            ID3D11Resource* written = nullptr;
            // GetResource adds a reference, which is given back once the copy is queued.
            c.out->GetResource(&written);
            const D3D11_BOX first{0, 0, 0, 16, 1, 1};  // the wait is for this copy
            context->CopySubresourceRegion(tiny, 0, 0, 0, 0, written, 0, &first);
            written->Release();
            D3D11_MAPPED_SUBRESOURCE mapped;
            // With no do-not-wait flag, Map blocks until the copy is done, and the copy has to
            // follow the dispatch that writes its source. The mapped bytes themselves are not
            // looked at.
            context->Map(tiny, 0, D3D11_MAP_READ, 0, &mapped);
            context->Unmap(tiny, 0);
        };
        const Stats s = Measure(9, run);
        // Zero means no base yet. With a base of 2 ms, a later median of 3 ms prints as 1.50x, and
        // the base case itself prints 1.00x.
        if (structuredMs == 0.0) structuredMs = s.median;
        // Bit 0 stands for slot t0. This is asked after the runs and before the shader is
        // released, while its pointer is still valid.
        const bool uniform = gw::hooks::PromotedSlots(cs) & 1u;
        std::printf("%-44s median %8.3f ms (p10 %.3f, p90 %.3f)  %.2fx structured%s\n", c.name,
                    s.median, s.low, s.high, s.median / structuredMs,
                    uniform ? "  [t0 read as uniform buffers]" : "");
        cs->Release();
    }
    for (const Case& c : cases) {
        c.view->Release();
        // The read cases share the structured sink, so releasing it here would drop its single
        // reference several times.
        if (c.out != structuredSink) c.out->Release();
    }
    structuredSink->Release();
    tiny->Release();
    plainOut->Release();
    structuredOut->Release();
    plain->Release();
    structured->Release();
    context->Release();
    device->Release();
    return 0;
}
