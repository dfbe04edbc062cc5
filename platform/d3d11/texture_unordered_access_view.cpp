// Unordered-access views of 2D textures and texture arrays: argument checks and the back end's
// one-level view.
#include "d3d11/texture_unordered_access_view.h"

#include "d3d11/report.h"

#include <string>

namespace gw::d3d11 {

HRESULT TextureUnorderedAccessView::Create(Device* device, Texture2D* texture,
                                           const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                           ID3D11UnorderedAccessView** out) {
    const D3D11_TEXTURE2D_DESC& td = texture->desc();
    if (!(td.BindFlags & D3D11_BIND_UNORDERED_ACCESS) || texture->isStaging()) return E_INVALIDARG;
    // No description: level 0, of every slice of an array.
    D3D11_UNORDERED_ACCESS_VIEW_DESC resolved{};
    resolved.Format = td.Format;
    resolved.ViewDimension =
        td.ArraySize > 1 ? D3D11_UAV_DIMENSION_TEXTURE2DARRAY : D3D11_UAV_DIMENSION_TEXTURE2D;
    resolved.Texture2DArray = {0, 0, td.ArraySize};
    if (desc) resolved = *desc;
    // The texture's format is typed, so a view may only name that format (or none).
    if (resolved.Format != DXGI_FORMAT_UNKNOWN && resolved.Format != td.Format) return E_INVALIDARG;
    resolved.Format = td.Format;
    gpu::ViewRange range;  // one level
    if (resolved.ViewDimension == D3D11_UAV_DIMENSION_TEXTURE2D) {
        if (resolved.Texture2D.MipSlice >= texture->mipLevels()) return E_INVALIDARG;
        range.firstLevel = resolved.Texture2D.MipSlice;
    } else if (resolved.ViewDimension == D3D11_UAV_DIMENSION_TEXTURE2DARRAY) {
        const D3D11_TEX2D_ARRAY_UAV& a = resolved.Texture2DArray;
        if (a.MipSlice >= texture->mipLevels() || a.ArraySize == 0 ||
            uint64_t(a.FirstArraySlice) + a.ArraySize > td.ArraySize)
            return E_INVALIDARG;
        range = {a.MipSlice, 1, a.FirstArraySlice, a.ArraySize, true};
    } else {
        return E_INVALIDARG;
    }
    if (!out) return S_FALSE;
    std::string error;
    std::unique_ptr<gpu::ImageView> view = texture->image()->CreateView(range, &error);
    if (!view) {
        ReportFailure("CreateUnorderedAccessView", error);
        return E_FAIL;
    }
    auto* uav = new TextureUnorderedAccessView(device, texture, resolved);
    uav->view_ = std::move(view);
    *out = uav;
    return S_OK;
}

void TextureUnorderedAccessView::BindTo(gpu::StageResources& stage, uint32_t slot) const {
    // Clearing first removes a buffer or texel view left in the slot, so that only the image
    // remains.
    ClearUnorderedSlot(stage, slot);
    stage.unorderedImages[slot] = view_.get();
}

}  // namespace gw::d3d11
