// Defaults for the drawing side's calls, as weak symbols: until the drawing side defines a
// call, it reports E_NOTIMPL (or there is no graphics state and graphics calls do nothing).
#include "d3d11/drawing_calls.h"

// Placeholder entry points that let the device and context link and run while the drawing side is
// incomplete. They share one object file, so a link that needs a single default brings in the
// whole set; being weak, the others then give way to real definitions instead of clashing with
// them.
#define GW_PENDING __attribute__((weak))

namespace gw::d3d11 {

// A replacement must match the header's namespace and parameter types exactly. With any difference
// it becomes a separate overload, and callers still reach this default.
GW_PENDING HRESULT CreateTexture2D(Device*, const D3D11_TEXTURE2D_DESC&,
                                   const D3D11_SUBRESOURCE_DATA*, ID3D11Texture2D**) {
    // The out-pointer is not written here, so the caller keeps the null the device stored before
    // the call.
    return E_NOTIMPL;
}
GW_PENDING HRESULT CreateTextureShaderResourceView(Device*, ID3D11Resource*,
                                                   const D3D11_SHADER_RESOURCE_VIEW_DESC*,
                                                   ID3D11ShaderResourceView**) {
    return E_NOTIMPL;
}
GW_PENDING HRESULT CreateRenderTargetView(Device*, ID3D11Resource*,
                                          const D3D11_RENDER_TARGET_VIEW_DESC*,
                                          ID3D11RenderTargetView**) {
    return E_NOTIMPL;
}
GW_PENDING HRESULT CreateDepthStencilView(Device*, ID3D11Resource*,
                                          const D3D11_DEPTH_STENCIL_VIEW_DESC*,
                                          ID3D11DepthStencilView**) {
    return E_NOTIMPL;
}
GW_PENDING HRESULT CreateInputLayout(Device*, const D3D11_INPUT_ELEMENT_DESC*, UINT, const void*,
                                     SIZE_T, ID3D11InputLayout**) {
    return E_NOTIMPL;
}
GW_PENDING HRESULT CreateVertexShader(Device*, const void*, SIZE_T, ID3D11VertexShader**) {
    return E_NOTIMPL;
}
GW_PENDING HRESULT CreatePixelShader(Device*, const void*, SIZE_T, ID3D11PixelShader**) {
    return E_NOTIMPL;
}
GW_PENDING HRESULT CreateSamplerState(Device*, const D3D11_SAMPLER_DESC&, ID3D11SamplerState**) {
    return E_NOTIMPL;
}
GW_PENDING HRESULT CreateRasterizerState(Device*, const D3D11_RASTERIZER_DESC&,
                                         ID3D11RasterizerState**) {
    return E_NOTIMPL;
}
GW_PENDING HRESULT CreateSwapChainForDevice(Device*, const DXGI_SWAP_CHAIN_DESC*,
                                            IDXGISwapChain**) {
    return E_NOTIMPL;
}
// Null is a normal result here rather than an error, so whoever holds the pointer has to test it
// before forwarding a graphics call.
GW_PENDING std::unique_ptr<GraphicsState> CreateGraphicsState(Context*) { return nullptr; }

}  // namespace gw::d3d11
