// ID3D11RasterizerState: the description, which every draw made while the state is bound
// hands to the back end.
#pragma once

#include "d3d11/device_child.h"

#include <d3d11.h>

namespace gw::d3d11 {

class RasterizerState final : public DeviceChild<ID3D11RasterizerState, IID_ID3D11RasterizerState> {
  public:
    // E_INVALIDARG for an unknown fill or cull mode.
    static HRESULT Create(Device* device, const D3D11_RASTERIZER_DESC& desc,
                          ID3D11RasterizerState** out);

    void STDMETHODCALLTYPE GetDesc(D3D11_RASTERIZER_DESC* pDesc) override {
        if (pDesc) *pDesc = desc_;
    }
    const D3D11_RASTERIZER_DESC& desc() const { return desc_; }

  private:
    RasterizerState(Device* device, const D3D11_RASTERIZER_DESC& desc)
        : DeviceChild(device), desc_(desc) {}

    D3D11_RASTERIZER_DESC desc_;
};

inline RasterizerState* AsRasterizerState(ID3D11RasterizerState* state) {
    return static_cast<RasterizerState*>(state);
}

}  // namespace gw::d3d11
