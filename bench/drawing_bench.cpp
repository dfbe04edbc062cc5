// The drawing side's per-frame costs on the real driver, as medians over many runs: the
// 284 x 261 dynamic texture upload of the display surface, the full-screen quad drawn into the
// 300 x 300 back buffer, and Present (into the window when there is a display, else offscreen).
// Prints figures only.
#include <windows.h>
#include <d3d11.h>
#include <d3dx11.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <vector>

#include "bench_stats.h"
#include "scratch_folder.h"

namespace {

// At four bytes a texel, one tightly packed row of this texture is 284 * 4 = 1136 bytes and the
// whole image is 296,496 bytes.
constexpr UINT kWidth = 284, kHeight = 261;

using gw::bench::Measure;
using gw::bench::Print;

// Compiles one entry point of drawing_bench.hlsl, which main must have written to the working
// directory first. The caller owns the returned blob; a failed compile prints the compiler's
// message and gives nullptr.
ID3D10Blob* Compile(const char* entry, const char* profile) {
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    HRESULT hr = D3DX11CompileFromFileW(L"drawing_bench.hlsl", nullptr, nullptr, entry, profile, 0,
                                        0, nullptr, &code, &errors, nullptr);
    // A compile that succeeds can also fill the error blob, with warnings, so it is released on
    // both paths but printed only on failure.
    if (errors) {
        if (FAILED(hr))
            std::fprintf(stderr, "%s\n", static_cast<char*>(errors->GetBufferPointer()));
        errors->Release();
    }
    return SUCCEEDED(hr) ? code : nullptr;
}

LRESULT CALLBACK Proc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

}  // namespace

int main() {
    const gw::bench::ScratchFolder scratch("glintwork-drawing-bench");
    if (!scratch.Ok()) return 1;
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before Compile opens it. Both use the same relative name, so the working directory has to
    // stay the same until both shaders are compiled.
    std::ofstream("drawing_bench.hlsl") << R"(
Texture2D image : register(t0);
SamplerState imageSampler : register(s0);
struct VIn { float3 position : POSITION; float2 texcoord : TEXCOORD0; };
struct VOut { float4 position : SV_POSITION; float2 texcoord : TEXCOORD0; };
VOut VS(VIn v) { VOut o; o.position = float4(v.position, 1); o.texcoord = v.texcoord; return o; }
float4 PS(VOut v) : SV_TARGET { return image.Sample(imageSampler, v.texcoord); }
)";

    // The program's window and swap chain.
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = Proc;
    wc.lpszClassName = L"DrawingBench";
    RegisterClassExW(&wc);
    // This 300 x 300 is the outer size, frame and title bar included, so the client area can be
    // smaller; the back buffer gets its own explicit size below.
    HWND window = CreateWindowExW(0, wc.lpszClassName, L"drawing bench", WS_OVERLAPPEDWINDOW, 0, 0,
                                  300, 300, nullptr, nullptr, nullptr, nullptr);
    ShowWindow(window, SW_SHOW);
    // Zero initialisation leaves SwapEffect at DXGI_SWAP_EFFECT_DISCARD, under which the back
    // buffer's contents are undefined after Present. drawQuad clears and covers the whole target,
    // so nothing relies on the previous frame.
    DXGI_SWAP_CHAIN_DESC desc{};
    desc.BufferDesc = {300,
                       300,
                       {60, 1},
                       DXGI_FORMAT_R8G8B8A8_UNORM,
                       DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED,
                       DXGI_MODE_SCALING_UNSPECIFIED};
    desc.SampleDesc.Count = 1;
    desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    desc.BufferCount = 1;
    desc.OutputWindow = window;
    desc.Windowed = TRUE;
    // One feature level is offered with no lower fallback, since the vs_5_0 and ps_5_0 shaders
    // below need 11_0; a lesser device ends the run here.
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    IDXGISwapChain* swapChain = nullptr;
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    if (FAILED(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level,
                                             1, D3D11_SDK_VERSION, &desc, &swapChain, &device,
                                             nullptr, &context))) {
        std::fprintf(stderr, "no device and swap chain\n");
        return 1;
    }
    std::printf("presenting %s\n", std::getenv("DISPLAY") ? "to a window" : "offscreen");

    ID3D11Texture2D* backBuffer = nullptr;
    swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&backBuffer));
    ID3D11RenderTargetView* rtv = nullptr;
    device->CreateRenderTargetView(backBuffer, nullptr, &rtv);
    // Target and viewport are bound once for all the measurements. drawQuad does not set them
    // again, so code added between the runs must leave both as they are.
    context->OMSetRenderTargets(1, &rtv, nullptr);
    const D3D11_VIEWPORT viewport{0, 0, 300, 300, 0, 1};
    context->RSSetViewports(1, &viewport);

    D3D11_TEXTURE2D_DESC td{};
    td.Width = kWidth;
    td.Height = kHeight;
    // Direct3D 11 accepts a dynamic texture only with a single mip level and a single array slice.
    td.MipLevels = td.ArraySize = 1;
    td.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    td.SampleDesc.Count = 1;
    td.Usage = D3D11_USAGE_DYNAMIC;
    td.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    td.CPUAccessFlags = D3D11_CPU_ACCESS_WRITE;
    ID3D11Texture2D* display = nullptr;
    device->CreateTexture2D(&td, nullptr, &display);
    ID3D11ShaderResourceView* displayView = nullptr;
    device->CreateShaderResourceView(display, nullptr, &displayView);
    D3D11_SAMPLER_DESC sd{};
    sd.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    sd.AddressU = sd.AddressV = sd.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
    ID3D11SamplerState* sampler = nullptr;
    device->CreateSamplerState(&sd, &sampler);

    // Four vertices of five floats, position then texcoord, in strip order: bottom left, top left,
    // bottom right, top right. That order winds clockwise, which the default rasterizer state
    // treats as front facing. The v coordinate is 1 at the bottom and 0 at the top because the
    // texture's first row is its top one.
    const float quad[] = {-1, -1, 0, 0, 1, -1, 1, 0, 0, 0, 1, -1, 0, 1, 1, 1, 1, 0, 1, 0};
    D3D11_BUFFER_DESC bd{sizeof(quad), D3D11_USAGE_DEFAULT, D3D11_BIND_VERTEX_BUFFER, 0, 0, 0};
    D3D11_SUBRESOURCE_DATA quadData{quad, 0, 0};
    ID3D11Buffer* quadBuffer = nullptr;
    device->CreateBuffer(&bd, &quadData, &quadBuffer);
    ID3D10Blob* vsCode = Compile("VS", "vs_5_0");
    ID3D10Blob* psCode = Compile("PS", "ps_5_0");
    if (!vsCode || !psCode) return 1;
    ID3D11VertexShader* vs = nullptr;
    ID3D11PixelShader* ps = nullptr;
    device->CreateVertexShader(vsCode->GetBufferPointer(), vsCode->GetBufferSize(), nullptr, &vs);
    device->CreatePixelShader(psCode->GetBufferPointer(), psCode->GetBufferSize(), nullptr, &ps);
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0}};
    ID3D11InputLayout* layout = nullptr;
    // The layout is checked against the vertex shader's input signature, so it needs the bytecode
    // and must be created before vsCode is released. The texcoord offset of 12 is the size of the
    // three position floats.
    device->CreateInputLayout(elements, 2, vsCode->GetBufferPointer(), vsCode->GetBufferSize(),
                              &layout);

    // Waiting for the GPU: a 4-byte buffer copy after the work, then a blocking read map.
    D3D11_BUFFER_DESC fd{4, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0, 0};
    ID3D11Buffer* fenceSource = nullptr;
    device->CreateBuffer(&fd, nullptr, &fenceSource);
    // A staging buffer may have no bind flags and needs CPU read access; the size stays at 4 bytes
    // because CopyResource requires both buffers to match.
    fd.Usage = D3D11_USAGE_STAGING;
    fd.BindFlags = 0;
    fd.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    ID3D11Buffer* fenceStaging = nullptr;
    device->CreateBuffer(&fd, nullptr, &fenceStaging);
    // The copied value is never looked at; only its completion matters. The copy is queued behind
    // the earlier commands, and Map with flags 0 does not return until the copy is done.
    auto waitForGpu = [&] {
        context->CopyResource(fenceStaging, fenceSource);
        D3D11_MAPPED_SUBRESOURCE m{};
        context->Map(fenceStaging, 0, D3D11_MAP_READ, 0, &m);
        context->Unmap(fenceStaging, 0);
    };

    std::vector<uint32_t> pixels(kWidth * kHeight, 0xff336699u);
    auto upload = [&] {
        D3D11_MAPPED_SUBRESOURCE m{};
        // Discarding hands back fresh memory instead of waiting for the GPU to finish with the old
        // image. Its contents are undefined, so the loop below has to write all 261 rows.
        if (FAILED(context->Map(display, 0, D3D11_MAP_WRITE_DISCARD, 0, &m))) return;
        for (UINT y = 0; y < kHeight; ++y) {
            // Rows are copied one by one because RowPitch may be larger than the 1136 bytes of a
            // packed row; a single memcpy would then skew the image.
            std::memcpy(static_cast<uint8_t*>(m.pData) + size_t(y) * m.RowPitch,
                        &pixels[size_t(y) * kWidth], kWidth * 4);
        }
        context->Unmap(display, 0);
    };
    // Five floats of 4 bytes make the 20-byte stride, matching both the quad array and the input
    // layout.
    const UINT stride = 20, offset = 0;
    auto drawQuad = [&] {
        const FLOAT blue[4] = {0, 0, 1, 1};
        context->ClearRenderTargetView(rtv, blue);
        context->IASetVertexBuffers(0, 1, &quadBuffer, &stride, &offset);
        context->IASetInputLayout(layout);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        context->VSSetShader(vs, nullptr, 0);
        context->PSSetShader(ps, nullptr, 0);
        context->PSSetSamplers(0, 1, &sampler);
        context->PSSetShaderResources(0, 1, &displayView);
        context->Draw(4, 0);
    };
    // Empties the message queue without blocking, so the window stays responsive while the
    // benchmark runs.
    auto pump = [] {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    };

    const int runs = 200;
    Print("dynamic 284x261 upload: map, rows, unmap (CPU side)", Measure(runs, upload));
    Print("dynamic 284x261 upload, GPU copy finished", Measure(runs, [&] {
              upload();
              waitForGpu();
          }));
    Print("clear + quad draw recorded (CPU side)", Measure(runs, [&] {
              drawQuad();
              // Flush submits the recorded commands within the run, so they do not pile up and
              // spill their cost into a later one.
              context->Flush();
          }));
    Print("clear + quad draw, GPU finished", Measure(runs, [&] {
              drawQuad();
              waitForGpu();
          }));
    // The second function readies a frame for Present: the GPU is idle, window messages are
    // handled and a new quad is drawn, so Present has a real frame to show and no older work
    // queued ahead of it.
    Print("Present(0, 0) of a drawn frame", Measure(
                                                runs, [&] { swapChain->Present(0, 0); },
                                                [&] {
                                                    waitForGpu();
                                                    pump();
                                                    drawQuad();
                                                }));
    Print("whole frame: upload, draw, Present, GPU finished", Measure(runs, [&] {
              upload();
              drawQuad();
              swapChain->Present(0, 0);
              waitForGpu();
              pump();
          }));

    // Each pointer holds one reference to give back. Views go before their textures, and the
    // context and device go last.
    for (IUnknown* o : std::initializer_list<IUnknown*>{
             layout, ps, vs, psCode, vsCode, quadBuffer, sampler, displayView, display, rtv,
             backBuffer, fenceStaging, fenceSource, swapChain, context, device}) {
        o->Release();
    }
    // The window is destroyed after the swap chain that presents into it has been released.
    DestroyWindow(window);
    return 0;
}
