// Unordered-access views of 2D textures: argument checks and the back end's one-level view.
#include "d3d11/texture_unordered_access_view.h"

#include "d3d11/report.h"

#include <string>

namespace gw::d3d11 {

HRESULT TextureUnorderedAccessView::Create(Device* device, Texture2D* texture,
                                           const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                           ID3D11UnorderedAccessView** out) {
    const D3D11_TEXTURE2D_DESC& td = texture->desc();
    if (!(td.BindFlags & D3D11_BIND_UNORDERED_ACCESS) || texture->isStaging()) return E_INVALIDARG;
    D3D11_UNORDERED_ACCESS_VIEW_DESC resolved{};
    resolved.Format = td.Format;
    resolved.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
    if (desc) {
        if (desc->ViewDimension != D3D11_UAV_DIMENSION_TEXTURE2D) return E_INVALIDARG;
        // The texture's format is typed, so a view may only name that format (or none).
        if (desc->Format != DXGI_FORMAT_UNKNOWN && desc->Format != td.Format) return E_INVALIDARG;
        if (desc->Texture2D.MipSlice >= texture->mipLevels()) return E_INVALIDARG;
        resolved.Texture2D.MipSlice = desc->Texture2D.MipSlice;
    }
    if (!out) return S_FALSE;
    std::string error;
    std::unique_ptr<gpu::ImageView> view =
        texture->image()->CreateView(resolved.Texture2D.MipSlice, 1, &error);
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
    ClearUnorderedSlot(stage, slot);
    stage.unorderedImages[slot] = view_.get();
}

}  // namespace gw::d3d11
