// ID3D11RasterizerState: description check and mapping.
#include "d3d11/rasterizer_state.h"

#include "d3d11/drawing_calls.h"

namespace gw::d3d11 {

HRESULT RasterizerState::Create(Device* device, const D3D11_RASTERIZER_DESC& desc,
                                ID3D11RasterizerState** out) {
    const auto raster = vk::RasterStateFromDesc(desc);
    if (!raster) return E_INVALIDARG;
    *out = new RasterizerState(device, desc, *raster);
    return S_OK;
}

HRESULT CreateRasterizerState(Device* device, const D3D11_RASTERIZER_DESC& desc,
                              ID3D11RasterizerState** out) {
    return RasterizerState::Create(device, desc, out);
}

}  // namespace gw::d3d11
