// Shader-resource views. Every ID3D11ShaderResourceView of the stand-in derives from
// ShaderResourceViewBase, which tells the context what to put in the view's descriptor;
// BufferShaderResourceView covers structured buffers (BUFFER and BUFFEREX dimensions).
// Texture views (the drawing side) derive from ShaderResourceViewBase as well.
#pragma once

#include "d3d11/buffer.h"
#include "d3d11/device_child.h"
#include "gpu/commands.h"
#include "vulkan/vk_descriptors.h"

#include <d3d11.h>

namespace gw::d3d11 {

class ShaderResourceViewBase
    : public DeviceChild<ID3D11ShaderResourceView, IID_ID3D11View, IID_ID3D11ShaderResourceView> {
  public:
    // Descriptor contents for a binding of this view (the buffer range, or the image view).
    virtual vk::DescriptorSource Descriptor() const = 0;
    // The descriptor type the view provides (storage buffer, sampled image).
    virtual VkDescriptorType DescriptorType() const = 0;
    // Records that the batch being recorded reads the viewed resource.
    virtual void MarkUsed() = 0;
    // Puts the view into t slot `slot` of a stage's resources.
    virtual void BindTo(gpu::StageResources& stage, uint32_t slot) const = 0;

  protected:
    using DeviceChild::DeviceChild;
};

class BufferShaderResourceView final : public ShaderResourceViewBase {
  public:
    // `resource` must be a buffer; E_INVALIDARG for a description that does not fit it.
    static HRESULT Create(Device* device, Buffer* buffer,
                          const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                          ID3D11ShaderResourceView** out);

    void STDMETHODCALLTYPE GetResource(ID3D11Resource** ppResource) override {
        buffer_.CopyTo(ppResource);
    }
    void STDMETHODCALLTYPE GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc) override {
        if (pDesc) *pDesc = desc_;
    }
    vk::DescriptorSource Descriptor() const override;
    VkDescriptorType DescriptorType() const override { return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER; }
    void MarkUsed() override;
    void BindTo(gpu::StageResources& stage, uint32_t slot) const override;

  private:
    BufferShaderResourceView(Device* device, Buffer* buffer,
                             const D3D11_SHADER_RESOURCE_VIEW_DESC& desc, VkDeviceSize offset,
                             VkDeviceSize range)
        : ShaderResourceViewBase(device),
          buffer_(buffer),
          desc_(desc),
          offset_(offset),
          range_(range) {}

    ComPtr<Buffer> buffer_;  // a view keeps its resource alive
    D3D11_SHADER_RESOURCE_VIEW_DESC desc_;
    VkDeviceSize offset_;
    VkDeviceSize range_;
};

inline ShaderResourceViewBase* AsShaderResourceView(ID3D11ShaderResourceView* view) {
    return static_cast<ShaderResourceViewBase*>(view);
}

}  // namespace gw::d3d11
