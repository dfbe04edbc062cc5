// Unordered-access views of structured buffers.
#include "d3d11/unordered_access_view.h"

#include "d3d11/resource_mapping.h"

namespace gw::d3d11 {

HRESULT UnorderedAccessView::Create(Device* device, Buffer* buffer,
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
        desc.Buffer.NumElements =
            bd.StructureByteStride ? bd.ByteWidth / bd.StructureByteStride : 0;
    }
    // Structured views only: no typed, raw, append or counter views.
    if (desc.ViewDimension != D3D11_UAV_DIMENSION_BUFFER || desc.Format != DXGI_FORMAT_UNKNOWN ||
        desc.Buffer.Flags != 0)
        return E_INVALIDARG;
    auto range = StructuredViewRange(bd, desc.Buffer.FirstElement, desc.Buffer.NumElements,
                                     device->gpu().limits().storageBufferOffsetAlignment);
    if (!range) return E_INVALIDARG;
    if (!out) return S_FALSE;
    *out = new UnorderedAccessView(device, buffer, desc, range->offset, range->size);
    return S_OK;
}

}  // namespace gw::d3d11
