// ID3D11RasterizerState: description check.
#include "d3d11/rasterizer_state.h"

#include "gpu/descriptions.h"

namespace gw::d3d11 {

// Checks the description before looking at the output pointer, so a null one still gets
// E_INVALIDARG for a bad description and creates nothing for a good one.
HRESULT RasterizerState::Create(Device* device, const D3D11_RASTERIZER_DESC& desc,
                                ID3D11RasterizerState** out) {
    if (!gpu::IsSupportedRasterizer(desc)) return E_INVALIDARG;
    if (!out) return S_FALSE;  // the description only
    *out = new RasterizerState(device, desc);
    return S_OK;
}

}  // namespace gw::d3d11
