// IDXGISwapChain: creation for a window, GetBuffer, Present (window or offscreen).
#include "d3d11/swap_chain.h"

#include "d3d11/report.h"
#include "d3d11/context.h"
#include "d3d11/device.h"
#include "d3d11/fault_injection.h"
#include "d3d11/window_system.h"

#include <windows.h>

namespace gw::d3d11 {

namespace {

// A successful Present that showed nothing because the window has no area.
constexpr HRESULT kStatusOccluded = 0x087A0001;

}  // namespace

// Ties one back-buffer texture to a window and shows it on Present. Creation settles the size,
// makes the texture and, where the window system has a display, a presenter; without a presenter,
// Present only submits the recorded work. The chain holds a private reference on its device from
// construction until the presenter and back buffer are gone.
SwapChain::SwapChain(Device* device, const DXGI_SWAP_CHAIN_DESC& desc)
    : device_(device), desc_(desc) {
    device_->AddPrivateRef();
}

SwapChain::~SwapChain() {
    presenter_.reset();  // waits for the GPU before the swapchain goes
    backBuffer_.reset();
    device_->ReleasePrivateRef();  // may destroy the device: last
}

HRESULT SwapChain::Create(Device* device, const DXGI_SWAP_CHAIN_DESC& desc, IDXGISwapChain** out) {
    DXGI_SWAP_CHAIN_DESC resolved = desc;
    const DXGI_FORMAT format = desc.BufferDesc.Format;
    if (format != DXGI_FORMAT_R8G8B8A8_UNORM && format != DXGI_FORMAT_B8G8R8A8_UNORM) {
        return E_INVALIDARG;
    }
    if (desc.SampleDesc.Count != 1 || desc.BufferCount == 0 || !desc.OutputWindow) {
        return E_INVALIDARG;
    }
    const WindowFacts window = WindowFactsOf(desc.OutputWindow);
    if (!window.nativeWindow) return DXGI_ERROR_INVALID_CALL;
    // One zero is enough to replace both: a request for 800 by 0 takes its width from the window
    // too.
    if (resolved.BufferDesc.Width == 0 || resolved.BufferDesc.Height == 0) {
        // Zero means the size of the window's client area.
        RECT client{};
        // The rectangle starts zeroed, and the lower bound of 1 below keeps an empty client area
        // from asking for a texture with no size.
        GetClientRect(desc.OutputWindow, &client);
        resolved.BufferDesc.Width =
            static_cast<UINT>(std::max<LONG>(client.right - client.left, 1));
        resolved.BufferDesc.Height =
            static_cast<UINT>(std::max<LONG>(client.bottom - client.top, 1));
    }

    // Built from the resolved description, so GetDesc reports the real size rather than the zeros
    // passed in. From here on, failures must release the chain.
    auto* chain = new SwapChain(device, resolved);
    D3D11_TEXTURE2D_DESC texture{};
    texture.Width = resolved.BufferDesc.Width;
    texture.Height = resolved.BufferDesc.Height;
    texture.MipLevels = 1;
    texture.ArraySize = 1;
    texture.Format = format;
    texture.SampleDesc.Count = 1;
    texture.Usage = D3D11_USAGE_DEFAULT;
    texture.BindFlags = D3D11_BIND_RENDER_TARGET;
    if (desc.BufferUsage & DXGI_USAGE_SHADER_INPUT) texture.BindFlags |= D3D11_BIND_SHADER_RESOURCE;
    Texture2D* backBuffer = nullptr;
    HRESULT hr = Texture2D::Create(device, texture, nullptr, &backBuffer);
    if (FAILED(hr)) {
        chain->Release();
        return hr;
    }
    // Adopt takes over the reference that Create handed out instead of adding another, which would
    // leak the texture.
    chain->backBuffer_ = ComPtr<Texture2D>::Adopt(backBuffer);

    // With no display the presenter stays null, which is how Present recognises the offscreen
    // case.
    if (window.system.hasDisplay) {
        std::string error;
        chain->presenter_ = device->gpu().CreatePresenter(window.nativeWindow, &error);
        if (!chain->presenter_) {
            ReportFailure("cannot present to the window", error);
            chain->Release();
            return E_FAIL;
        }
    }
    *out = chain;
    return S_OK;
}

HRESULT SwapChain::GetBuffer(UINT buffer, REFIID riid, void** ppSurface) {
    if (!ppSurface) return E_POINTER;
    *ppSurface = nullptr;
    // With the discard effect only buffer 0 can be reached.
    if (buffer != 0) return DXGI_ERROR_INVALID_CALL;
    if (ShouldInjectFailure("GetBuffer", this)) return E_FAIL;
    // The texture decides which interfaces it answers to, and a successful query gives the caller
    // a reference to release.
    return backBuffer_->QueryInterface(riid, ppSurface);
}

HRESULT SwapChain::GetDesc(DXGI_SWAP_CHAIN_DESC* pDesc) {
    if (!pDesc) return E_INVALIDARG;
    *pDesc = desc_;
    return S_OK;
}

HRESULT SwapChain::Present(UINT /*SyncInterval*/, UINT /*Flags*/) {
    // Presentation never waits for the vertical blank, whatever the sync interval says.
    Context& context = device_->context();
    if (ShouldInjectFailure("Present", this)) {
        context.SubmitRecorded();  // the frame's work still happens
        return E_FAIL;
    }
    // Tested before both the offscreen and the window path, so neither is tried on a lost device.
    if (device_->removed()) return DXGI_ERROR_DEVICE_REMOVED;
    if (!presenter_) return context.SubmitRecorded() ? S_OK : E_FAIL;

    std::string error;
    switch (presenter_->Present(*backBuffer_->image(), &error)) {
        case gpu::PresentStatus::Shown:
            complained_ = false;
            return S_OK;
        case gpu::PresentStatus::Occluded:
            // A success code, as its top bit is clear: SUCCEEDED holds for it. It leaves
            // `complained_` alone.
            return kStatusOccluded;
        case gpu::PresentStatus::Failed:
            break;
    }
    // A run of failures is reported once. Failed, Occluded, Failed gives one line; Failed, Shown,
    // Failed gives two, because a shown frame resets the flag.
    if (!complained_) ReportFailure("Present failed", error);
    complained_ = true;
    return E_FAIL;
}

}  // namespace gw::d3d11
