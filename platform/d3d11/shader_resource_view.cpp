// Shader-resource views of buffers: structured, raw and typed.
#include "d3d11/shader_resource_view.h"

#include "gpu/buffer_views.h"

namespace gw::d3d11 {

// Turns a view description into a range or typed view of a buffer, and puts the result into a
// stage's table. Create reduces both buffer dimensions to one BufferViewRequest, and
// MakeBufferView works out the layout and, for typed formats, the texel view. BindTo later reads
// only those stored results. The resolved description is kept, so GetDesc also answers for a view
// made without one.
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
        // A 1024-byte buffer with a stride of 16 gives 64 elements. A stride of 0 gives 0 elements
        // and avoids dividing by zero.
        desc.Buffer.NumElements =
            bd.StructureByteStride ? bd.ByteWidth / bd.StructureByteStride : 0;
    }
    BufferViewRequest request{desc.Format};
    switch (desc.ViewDimension) {
        case D3D11_SRV_DIMENSION_BUFFER:
            request.firstElement = desc.Buffer.FirstElement;
            request.numElements = desc.Buffer.NumElements;
            break;
        case D3D11_SRV_DIMENSION_BUFFEREX:
            // Raw is the only flag accepted; a request with any other bit set is refused.
            if (desc.BufferEx.Flags & ~UINT(D3D11_BUFFEREX_SRV_FLAG_RAW)) return E_INVALIDARG;
            request.raw = (desc.BufferEx.Flags & D3D11_BUFFEREX_SRV_FLAG_RAW) != 0;
            request.firstElement = desc.BufferEx.FirstElement;
            request.numElements = desc.BufferEx.NumElements;
            break;
        default:
            return E_INVALIDARG;
    }
    BufferViewLayout layout;
    std::unique_ptr<gpu::BufferView> texels;
    const HRESULT hr = MakeBufferView(device->gpu(), buffer->gpu(), bd, request, false,
                                      out != nullptr, "CreateShaderResourceView", &layout, &texels);
    // Compares with S_OK instead of using FAILED, so a success code such as S_FALSE also returns
    // before `out` is written.
    if (hr != S_OK) return hr;
    *out = new BufferShaderResourceView(device, buffer, desc, layout, std::move(texels));
    return S_OK;
}

// Fills in one kind of entry: a typed view sets the texel buffer, others set the byte range with
// its element size. Clearing first removes whatever another kind of view left in the slot.
void BufferShaderResourceView::BindTo(gpu::StageResources& stage, uint32_t slot) const {
    ClearShaderResourceSlot(stage, slot);
    stage.texelBuffers[slot] = texels_.get();
    if (!texels_)
        stage.buffers[slot] = {&buffer_->gpu(), layout_.offset, layout_.size, layout_.elementBytes};
}

}  // namespace gw::d3d11
