// IDXGISwapChain: a windowed swap chain with one back buffer. The back buffer is an ordinary
// render-target texture of the device; Present copies it, scaled, onto the window through the
// back end's presenter and returns without waiting for the vertical blank. With no display
// there is no presenter: Present submits the frame's work and the back buffer stays readable.
#pragma once

#include "d3d11/com_object.h"
#include "d3d11/texture2d.h"
#include "gpu/presenter.h"

#include <dxgi.h>

#include <memory>

namespace gw::d3d11 {

class Device;

class SwapChain final : public ComObject<IDXGISwapChain, IID_IDXGISwapChain> {
  public:
    // E_INVALIDARG for a description we cannot honour (format, multisampling, no window),
    // E_FAIL when a display exists but its window cannot be presented to (one stderr line).
    static HRESULT Create(Device* device, const DXGI_SWAP_CHAIN_DESC& desc, IDXGISwapChain** out);

    HRESULT STDMETHODCALLTYPE Present(UINT SyncInterval, UINT Flags) override;
    HRESULT STDMETHODCALLTYPE GetBuffer(UINT Buffer, REFIID riid, void** ppSurface) override;
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* pDesc) override;

    bool presentsToWindow() const { return presenter_ != nullptr; }

  private:
    SwapChain(Device* device, const DXGI_SWAP_CHAIN_DESC& desc);
    ~SwapChain() override;

    Device* device_;  // held by a private reference
    DXGI_SWAP_CHAIN_DESC desc_;
    ComPtr<Texture2D> backBuffer_;
    std::unique_ptr<gpu::Presenter> presenter_;
    bool complained_ = false;
};

}  // namespace gw::d3d11
