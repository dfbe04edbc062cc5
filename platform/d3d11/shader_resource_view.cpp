// Shader-resource views of structured buffers.
#include "d3d11/shader_resource_view.h"

#include "d3d11/resource_mapping.h"

namespace gw::d3d11 {

HRESULT BufferShaderResourceView::Create(Device* device, Buffer* buffer,
                                         const D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                         ID3D11ShaderResourceView** out) {
    const D3D11_BUFFER_DESC& bd = buffer->desc();
    if (!(bd.BindFlags & D3D11_BIND_SHADER_RESOURCE)) return E_INVALIDARG;
    D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
    if (pDesc) {
        desc = *pDesc;
    } else {  // no description: the whole structured buffer
        desc.Format = DXGI_FORMAT_UNKNOWN;
        desc.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
        desc.Buffer.FirstElement = 0;
        desc.Buffer.NumElements =
            bd.StructureByteStride ? bd.ByteWidth / bd.StructureByteStride : 0;
    }
    UINT first = 0, count = 0;
    switch (desc.ViewDimension) {
        case D3D11_SRV_DIMENSION_BUFFER:
            first = desc.Buffer.FirstElement;
            count = desc.Buffer.NumElements;
            break;
        case D3D11_SRV_DIMENSION_BUFFEREX:
            if (desc.BufferEx.Flags != 0) return E_INVALIDARG;  // raw views are not used
            first = desc.BufferEx.FirstElement;
            count = desc.BufferEx.NumElements;
            break;
        default:
            return E_INVALIDARG;
    }
    // Only structured buffers (format unknown) have views here.
    if (desc.Format != DXGI_FORMAT_UNKNOWN) return E_INVALIDARG;
    auto range =
        StructuredViewRange(bd, first, count, device->gpu().limits().storageBufferOffsetAlignment);
    if (!range) return E_INVALIDARG;
    if (!out) return S_FALSE;
    *out = new BufferShaderResourceView(device, buffer, desc, range->offset, range->size);
    return S_OK;
}

void BufferShaderResourceView::BindTo(gpu::StageResources& stage, uint32_t slot) const {
    stage.buffers[slot] = {&buffer_->gpu(), offset_, range_, buffer_->desc().StructureByteStride};
    stage.textures[slot] = nullptr;
}

}  // namespace gw::d3d11
