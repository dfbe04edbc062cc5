// Texture views: argument checks and the back end's image views.
#include "d3d11/texture_views.h"

#include "d3d11/report.h"

#include <string>

namespace gw::d3d11 {

namespace {

// Levels `first` .. `first + count - 1` of `texture` as a back-end view; false (one reported
// line) when the back end cannot make it.
bool MakeView(Texture2D& texture, uint32_t first, uint32_t count,
              std::unique_ptr<gpu::ImageView>* out) {
    std::string error;
    *out = texture.image()->CreateView(first, count, &error);
    if (*out) return true;
    Report(error);
    return false;
}

// The formats a view may name: its texture's own, or "unknown" for the same.
bool SameFormat(DXGI_FORMAT viewFormat, const Texture2D& texture) {
    return viewFormat == DXGI_FORMAT_UNKNOWN || viewFormat == texture.desc().Format;
}

}  // namespace

// ---- Shader-resource views ----

HRESULT TextureShaderResourceView::Create(Device* device, Texture2D* texture,
                                          const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                          ID3D11ShaderResourceView** out) {
    if (!(texture->desc().BindFlags & D3D11_BIND_SHADER_RESOURCE)) return E_INVALIDARG;
    const uint32_t levels = texture->mipLevels();
    D3D11_SHADER_RESOURCE_VIEW_DESC resolved{};
    resolved.Format = texture->desc().Format;
    resolved.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    resolved.Texture2D.MostDetailedMip = 0;
    resolved.Texture2D.MipLevels = levels;
    if (desc) {
        if (desc->ViewDimension != D3D11_SRV_DIMENSION_TEXTURE2D) return E_INVALIDARG;
        if (!SameFormat(desc->Format, *texture)) return E_INVALIDARG;
        const UINT first = desc->Texture2D.MostDetailedMip;
        if (first >= levels) return E_INVALIDARG;
        // UINT(-1) means every level from the first one on.
        const UINT count =
            desc->Texture2D.MipLevels == UINT(-1) ? levels - first : desc->Texture2D.MipLevels;
        // Summed wide: a first level and count that wrap around 2^32 are not a small range.
        if (count == 0 || uint64_t(first) + count > levels) return E_INVALIDARG;
        resolved.Texture2D.MostDetailedMip = first;
        resolved.Texture2D.MipLevels = count;
    }
    if (!out) return S_FALSE;  // the description only
    auto* view = new TextureShaderResourceView(device, texture, resolved);
    if (!MakeView(*texture, resolved.Texture2D.MostDetailedMip, resolved.Texture2D.MipLevels,
                  &view->view_)) {
        view->Release();
        return E_FAIL;
    }
    *out = view;
    return S_OK;
}

// ---- Render-target views ----

HRESULT RenderTargetView::Create(Device* device, Texture2D* texture,
                                 const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                 ID3D11RenderTargetView** out) {
    if (!(texture->desc().BindFlags & D3D11_BIND_RENDER_TARGET)) return E_INVALIDARG;
    D3D11_RENDER_TARGET_VIEW_DESC resolved{};
    resolved.Format = texture->desc().Format;
    resolved.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    if (desc) {
        if (desc->ViewDimension != D3D11_RTV_DIMENSION_TEXTURE2D) return E_INVALIDARG;
        if (!SameFormat(desc->Format, *texture)) return E_INVALIDARG;
        if (desc->Texture2D.MipSlice >= texture->mipLevels()) return E_INVALIDARG;
        resolved.Texture2D.MipSlice = desc->Texture2D.MipSlice;
    }
    if (!out) return S_FALSE;  // the description only
    auto* view = new RenderTargetView(device, texture, resolved);
    if (!MakeView(*texture, resolved.Texture2D.MipSlice, 1, &view->view_)) {
        view->Release();
        return E_FAIL;
    }
    *out = view;
    return S_OK;
}

// ---- Depth-stencil views ----

HRESULT DepthStencilView::Create(Device* device, Texture2D* texture,
                                 const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                 ID3D11DepthStencilView** out) {
    if (!(texture->desc().BindFlags & D3D11_BIND_DEPTH_STENCIL)) return E_INVALIDARG;
    D3D11_DEPTH_STENCIL_VIEW_DESC resolved{};
    resolved.Format = texture->desc().Format;
    resolved.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    if (desc) {
        if (desc->ViewDimension != D3D11_DSV_DIMENSION_TEXTURE2D || desc->Flags != 0) {
            return E_INVALIDARG;
        }
        if (!SameFormat(desc->Format, *texture)) return E_INVALIDARG;
        if (desc->Texture2D.MipSlice >= texture->mipLevels()) return E_INVALIDARG;
        resolved.Texture2D.MipSlice = desc->Texture2D.MipSlice;
    }
    if (!out) return S_FALSE;  // the description only
    auto* view = new DepthStencilView(device, texture, resolved);
    if (!MakeView(*texture, resolved.Texture2D.MipSlice, 1, &view->view_)) {
        view->Release();
        return E_FAIL;
    }
    *out = view;
    return S_OK;
}

}  // namespace gw::d3d11
