// ID3D11RasterizerState: the description and its Vulkan rasterization settings, which go into
// the pipeline key of every draw made while the state is bound.
#pragma once

#include "d3d11/device_child.h"
#include "vulkan/vk_state_mapping.h"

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
    const vk::RasterState& raster() const { return raster_; }

  private:
    RasterizerState(Device* device, const D3D11_RASTERIZER_DESC& desc,
                    const vk::RasterState& raster)
        : DeviceChild(device), desc_(desc), raster_(raster) {}

    D3D11_RASTERIZER_DESC desc_;
    vk::RasterState raster_;
};

inline RasterizerState* AsRasterizerState(ID3D11RasterizerState* state) {
    return static_cast<RasterizerState*>(state);
}

}  // namespace gw::d3d11
