// Texture views: argument checks and the back end's image views.
#include "d3d11/texture_views.h"

#include "d3d11/report.h"

#include <string>

namespace gw::d3d11 {

namespace {

// `range` of `texture` as a back-end view; false (one reported line) when the back end cannot
// make it.
bool MakeView(Texture2D& texture, const gpu::ViewRange& range,
              std::unique_ptr<gpu::ImageView>* out) {
    std::string error;
    *out = texture.image()->CreateView(range, &error);
    if (*out) return true;
    Report(error);
    return false;
}

// The formats a view may name: its texture's own, or "unknown" for the same.
bool SameFormat(DXGI_FORMAT viewFormat, const Texture2D& texture) {
    // "Unknown" passes here but is not stored: callers keep the texture's own format in the
    // resolved description, which is what GetDesc reports.
    return viewFormat == DXGI_FORMAT_UNKNOWN || viewFormat == texture.desc().Format;
}

// Levels from `first`, `count` of them (UINT(-1): every level from the first on); false when
// they are not inside the texture. Summed wide: a first level and count that wrap around 2^32
// are not a small range.
bool LevelRange(UINT first, UINT count, uint32_t levels, gpu::ViewRange* range) {
    if (first >= levels) return false;
    if (count == UINT(-1)) count = levels - first;
    if (count == 0 || uint64_t(first) + count > levels) return false;
    range->firstLevel = first;
    range->levels = count;
    return true;
}

// Slices from `first`, `count` of them; false when they are not inside the texture.
bool SliceRange(UINT first, UINT count, uint32_t slices, gpu::ViewRange* range) {
    if (count == 0 || uint64_t(first) + count > slices) return false;
    range->firstLayer = first;
    range->layers = count;
    range->array = true;
    return true;
}

}  // namespace

// ---- Shader-resource views ----

HRESULT TextureShaderResourceView::Create(Device* device, Texture2D* texture,
                                          const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                          ID3D11ShaderResourceView** out) {
    if (!(texture->desc().BindFlags & D3D11_BIND_SHADER_RESOURCE)) return E_INVALIDARG;
    const uint32_t levels = texture->mipLevels();
    const uint32_t slices = texture->arraySize();
    // No description: every level, and every slice of an array.
    D3D11_SHADER_RESOURCE_VIEW_DESC resolved{};
    resolved.Format = texture->desc().Format;
    resolved.ViewDimension =
        slices > 1 ? D3D11_SRV_DIMENSION_TEXTURE2DARRAY : D3D11_SRV_DIMENSION_TEXTURE2D;
    if (desc) resolved = *desc;
    if (!SameFormat(resolved.Format, *texture)) return E_INVALIDARG;
    resolved.Format = texture->desc().Format;
    gpu::ViewRange range;
    if (resolved.ViewDimension == D3D11_SRV_DIMENSION_TEXTURE2D) {
        // One slice: the first of an array.
        const UINT first = desc ? resolved.Texture2D.MostDetailedMip : 0;
        const UINT count = desc ? resolved.Texture2D.MipLevels : levels;
        if (!LevelRange(first, count, levels, &range)) return E_INVALIDARG;
        resolved.Texture2D = {range.firstLevel, range.levels};
    } else if (resolved.ViewDimension == D3D11_SRV_DIMENSION_TEXTURE2DARRAY) {
        D3D11_TEX2D_ARRAY_SRV a = desc ? resolved.Texture2DArray
                                       : D3D11_TEX2D_ARRAY_SRV{0, levels, 0, slices};
        if (!LevelRange(a.MostDetailedMip, a.MipLevels, levels, &range) ||
            !SliceRange(a.FirstArraySlice, a.ArraySize, slices, &range))
            return E_INVALIDARG;
        resolved.Texture2DArray = {range.firstLevel, range.levels, a.FirstArraySlice, a.ArraySize};
    } else {
        return E_INVALIDARG;
    }
    if (!out) return S_FALSE;  // the description only
    auto* view = new TextureShaderResourceView(device, texture, resolved);
    if (!MakeView(*texture, range, &view->view_)) {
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
    // No description: level 0 of every slice. Drawing writes the first slice of the view (no
    // shader here chooses a slice); a clear clears them all.
    const uint32_t slices = texture->arraySize();
    D3D11_RENDER_TARGET_VIEW_DESC resolved{};
    resolved.Format = texture->desc().Format;
    resolved.ViewDimension =
        slices > 1 ? D3D11_RTV_DIMENSION_TEXTURE2DARRAY : D3D11_RTV_DIMENSION_TEXTURE2D;
    resolved.Texture2DArray = {0, 0, slices};
    if (desc) resolved = *desc;
    if (!SameFormat(resolved.Format, *texture)) return E_INVALIDARG;
    resolved.Format = texture->desc().Format;
    gpu::ViewRange range;
    if (resolved.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2D) {
        if (!LevelRange(resolved.Texture2D.MipSlice, 1, texture->mipLevels(), &range))
            return E_INVALIDARG;
    } else if (resolved.ViewDimension == D3D11_RTV_DIMENSION_TEXTURE2DARRAY) {
        const D3D11_TEX2D_ARRAY_RTV& a = resolved.Texture2DArray;
        if (!LevelRange(a.MipSlice, 1, texture->mipLevels(), &range) ||
            !SliceRange(a.FirstArraySlice, a.ArraySize, slices, &range))
            return E_INVALIDARG;
    } else {
        return E_INVALIDARG;
    }
    if (!out) return S_FALSE;  // the description only
    auto* view = new RenderTargetView(device, texture, resolved);
    if (!MakeView(*texture, range, &view->view_)) {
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
    if (!MakeView(*texture, gpu::ViewRange{resolved.Texture2D.MipSlice, 1, 0, 1, false},
                  &view->view_)) {
        view->Release();
        return E_FAIL;
    }
    *out = view;
    return S_OK;
}

}  // namespace gw::d3d11
