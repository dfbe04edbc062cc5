// Unordered-access views of buffers (D3D11_UAV_DIMENSION_BUFFER): the range FirstElement ..
// FirstElement + NumElements of the buffer, read and written by kernels.
#pragma once

#include "d3d11/buffer.h"
#include "d3d11/device_child.h"
#include "gpu/commands.h"

#include <d3d11.h>

namespace gw::d3d11 {

class UnorderedAccessView final
    : public DeviceChild<ID3D11UnorderedAccessView, IID_ID3D11View, IID_ID3D11UnorderedAccessView> {
  public:
    static HRESULT Create(Device* device, Buffer* buffer,
                          const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                          ID3D11UnorderedAccessView** out);

    void STDMETHODCALLTYPE GetResource(ID3D11Resource** ppResource) override {
        buffer_.CopyTo(ppResource);
    }
    void STDMETHODCALLTYPE GetDesc(D3D11_UNORDERED_ACCESS_VIEW_DESC* pDesc) override {
        if (pDesc) *pDesc = desc_;
    }
    gpu::BufferRange range() const {
        return {&buffer_->gpu(), offset_, range_, buffer_->desc().StructureByteStride};
    }

  private:
    UnorderedAccessView(Device* device, Buffer* buffer,
                        const D3D11_UNORDERED_ACCESS_VIEW_DESC& desc, uint64_t offset,
                        uint64_t range)
        : DeviceChild(device), buffer_(buffer), desc_(desc), offset_(offset), range_(range) {}

    ComPtr<Buffer> buffer_;
    D3D11_UNORDERED_ACCESS_VIEW_DESC desc_;
    uint64_t offset_;
    uint64_t range_;
};

inline UnorderedAccessView* AsUnorderedAccessView(ID3D11UnorderedAccessView* view) {
    return static_cast<UnorderedAccessView*>(view);
}

}  // namespace gw::d3d11
