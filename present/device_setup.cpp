// Device, swap chain, render target, depth buffer, viewport and rasterizer state: the first
// stage of start-up. The back buffer, depth buffer and viewport are always 300 by 300; the
// client size read here is what the display texture and the ray kernel use.
#include "app/render_app.h"
#include "app/start_up_step.h"

namespace {

// Creates the device and swap chain and binds the targets, viewport and rasterizer state that the
// quad is later drawn with. Two sizes are in play: this constant sizes what the quad is drawn
// into, while width and height, read from the client area, size the primary rays, the kernel's
// output and the display texture. The bindings are made once here and DrawDisplayAndPresent does
// not repeat them, so code that changes them must put them back.
constexpr UINT kBackBufferSize = 300;

constexpr const char* kStage = "device setup";

}  // namespace

HRESULT RenderApp::CreateDeviceAndTargets() {
    RECT client{};
    GetClientRect(mainWindow, &client);
    // A client area of 0 by 0 passes this stage and is refused in CreateDisplaySurface.
    width = client.right - client.left;
    height = client.bottom - client.top;

    DXGI_SWAP_CHAIN_DESC swapDesc{};
    // The window need not have this size: with the DISCARD swap effect a windowed present
    // stretches the back buffer over the client area.
    swapDesc.BufferDesc.Width = kBackBufferSize;
    swapDesc.BufferDesc.Height = kBackBufferSize;
    swapDesc.BufferDesc.RefreshRate.Numerator = 60;
    swapDesc.BufferDesc.RefreshRate.Denominator = 1;
    swapDesc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    swapDesc.SampleDesc.Count = 1;
    swapDesc.SampleDesc.Quality = 0;
    swapDesc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
    swapDesc.BufferCount = 1;
    swapDesc.OutputWindow = mainWindow;
    swapDesc.Windowed = TRUE;
    swapDesc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;

    // The vs_5_0, ps_5_0 and cs_5_0 shaders need level 11_0. With no lower level listed, creation
    // fails here on lesser hardware rather than later at the shaders.
    const D3D_FEATURE_LEVEL featureLevels[] = {D3D_FEATURE_LEVEL_11_0};
    if (FAILED(D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0,
                                             featureLevels, 1, D3D11_SDK_VERSION, &swapDesc,
                                             &swapChain, &device, nullptr, &context))) {
        return E_FAIL;
    }

    ID3D11Texture2D* backBuffer = nullptr;
    if (FAILED(swapChain->GetBuffer(0, __uuidof(ID3D11Texture2D),
                                    reinterpret_cast<void**>(&backBuffer)))) {
        return StartUpStepFailed(kStage, "back buffer (GetBuffer)");
    }
    const HRESULT rtvResult =
        device->CreateRenderTargetView(backBuffer, nullptr, &renderTargetView);
    // The view holds its own reference to the back buffer. Releasing before the result is tested
    // drops ours on both paths.
    backBuffer->Release();
    if (FAILED(rtvResult))
        return StartUpStepFailed(kStage, "render target view (CreateRenderTargetView)");

    D3D11_TEXTURE2D_DESC depthDesc{};
    // Size and sample count must match the back buffer's, because Direct3D 11 requires a render
    // target and depth buffer bound together to agree in both.
    depthDesc.Width = kBackBufferSize;
    depthDesc.Height = kBackBufferSize;
    depthDesc.MipLevels = 1;
    depthDesc.ArraySize = 1;
    depthDesc.Format = DXGI_FORMAT_D32_FLOAT;
    depthDesc.SampleDesc.Count = 1;
    depthDesc.SampleDesc.Quality = 0;
    depthDesc.Usage = D3D11_USAGE_DEFAULT;
    depthDesc.BindFlags = D3D11_BIND_DEPTH_STENCIL;
    if (FAILED(device->CreateTexture2D(&depthDesc, nullptr, &depthTexture))) {
        return StartUpStepFailed(kStage, "depth texture (CreateTexture2D)");
    }
    if (FAILED(device->CreateDepthStencilView(depthTexture, nullptr, &depthStencilView))) {
        return StartUpStepFailed(kStage, "depth stencil view (CreateDepthStencilView)");
    }

    context->OMSetRenderTargets(1, &renderTargetView, depthStencilView);

    D3D11_VIEWPORT viewport{};
    viewport.TopLeftX = 0.0f;
    viewport.TopLeftY = 0.0f;
    viewport.Width = static_cast<FLOAT>(kBackBufferSize);
    viewport.Height = static_cast<FLOAT>(kBackBufferSize);
    viewport.MinDepth = 0.0f;
    viewport.MaxDepth = 1.0f;
    context->RSSetViewports(1, &viewport);

    // Depth clipping off, unlike the default state; no culling.
    D3D11_RASTERIZER_DESC rasterDesc{};
    rasterDesc.FillMode = D3D11_FILL_SOLID;
    rasterDesc.CullMode = D3D11_CULL_NONE;
    rasterDesc.FrontCounterClockwise = FALSE;
    rasterDesc.DepthClipEnable = FALSE;
    ID3D11RasterizerState* rasterState = nullptr;
    if (FAILED(device->CreateRasterizerState(&rasterDesc, &rasterState))) {
        return StartUpStepFailed(kStage, "rasterizer state (CreateRasterizerState)");
    }
    // The context keeps its own reference; ours is not needed.
    context->RSSetState(rasterState);
    rasterState->Release();
    return S_OK;
}
