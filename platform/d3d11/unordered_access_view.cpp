// Unordered-access views of buffers: structured, raw and typed.
#include "d3d11/unordered_access_view.h"

#include "gpu/buffer_views.h"

namespace gw::d3d11 {

// Builds a buffer view by handing the description to the shared buffer-view rules and keeping the
// layout they return. BindTo then picks the slot's form from what creation produced: a texel view
// for typed formats, otherwise a byte range of the buffer.
HRESULT BufferUnorderedAccessView::Create(Device* device, Buffer* buffer,
                                          const D3D11_UNORDERED_ACCESS_VIEW_DESC* pDesc,
                                          ID3D11UnorderedAccessView** out) {
    const D3D11_BUFFER_DESC& bd = buffer->desc();
    if (!(bd.BindFlags & D3D11_BIND_UNORDERED_ACCESS)) return E_INVALIDARG;
    D3D11_UNORDERED_ACCESS_VIEW_DESC desc{};
    if (pDesc) {
        desc = *pDesc;
    } else {
        desc.Format = DXGI_FORMAT_UNKNOWN;
        desc.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
        // The default covers each whole element: 256 bytes at stride 16 give 16. Without a stride
        // the count is 0, which ResolveBufferView refuses.
        desc.Buffer.NumElements =
            bd.StructureByteStride ? bd.ByteWidth / bd.StructureByteStride : 0;
    }
    // Append and counter views are not made here.
    if (desc.ViewDimension != D3D11_UAV_DIMENSION_BUFFER ||
        (desc.Buffer.Flags & ~UINT(D3D11_BUFFER_UAV_FLAG_RAW)) != 0)
        return E_INVALIDARG;
    const BufferViewRequest request{desc.Format,
                                    (desc.Buffer.Flags & D3D11_BUFFER_UAV_FLAG_RAW) != 0,
                                    desc.Buffer.FirstElement, desc.Buffer.NumElements};
    BufferViewLayout layout;
    std::unique_ptr<gpu::BufferView> texels;
    const HRESULT hr =
        MakeBufferView(device->gpu(), buffer->gpu(), bd, request, true, out != nullptr,
                       "CreateUnorderedAccessView", &layout, &texels);
    // Compares with S_OK rather than using FAILED, because S_FALSE is a success code that means
    // `out` is null and must not be written.
    if (hr != S_OK) return hr;
    *out = new BufferUnorderedAccessView(device, buffer, desc, layout, std::move(texels));
    return S_OK;
}

void BufferUnorderedAccessView::BindTo(gpu::StageResources& stage, uint32_t slot) const {
    ClearUnorderedSlot(stage, slot);
    // `texels_` is set only for typed views, so null here means structured or raw, where offset,
    // size and element size describe the range.
    if (texels_)
        stage.unorderedTexels[slot] = texels_.get();
    else
        stage.unordered[slot] = {&buffer_->gpu(), layout_.offset, layout_.size,
                                 layout_.elementBytes};
}

}  // namespace gw::d3d11
