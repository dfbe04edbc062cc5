// Unordered-access views of buffers (D3D11_UAV_DIMENSION_BUFFER), read-write storage
// buffer descriptors over FirstElement .. FirstElement + NumElements.
#pragma once

#include "d3d11/buffer.h"
#include "d3d11/device_child.h"
#include "vulkan/vk_descriptors.h"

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
    vk::DescriptorSource Descriptor() const;
    void MarkUsed();
    gpu::BufferRange range() const {
        return {&buffer_->gpu(), offset_, range_, buffer_->desc().StructureByteStride};
    }

  private:
    UnorderedAccessView(Device* device, Buffer* buffer,
                        const D3D11_UNORDERED_ACCESS_VIEW_DESC& desc, VkDeviceSize offset,
                        VkDeviceSize range)
        : DeviceChild(device), buffer_(buffer), desc_(desc), offset_(offset), range_(range) {}

    ComPtr<Buffer> buffer_;
    D3D11_UNORDERED_ACCESS_VIEW_DESC desc_;
    VkDeviceSize offset_;
    VkDeviceSize range_;
};

inline UnorderedAccessView* AsUnorderedAccessView(ID3D11UnorderedAccessView* view) {
    return static_cast<UnorderedAccessView*>(view);
}

}  // namespace gw::d3d11
