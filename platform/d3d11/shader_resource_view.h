// Shader-resource views. Every ID3D11ShaderResourceView of the stand-in derives from
// ShaderResourceViewBase, which puts the view into a stage's table of bound resources;
// BufferShaderResourceView covers buffers (BUFFER and BUFFEREX dimensions): structured, raw
// (ByteAddressBuffer) and typed (Buffer<T>) views, by the rules of d3d11/view_formats.h.
// Texture views (the drawing side) derive from ShaderResourceViewBase as well.
#pragma once

#include "d3d11/buffer.h"
#include "d3d11/device_child.h"
#include "d3d11/view_formats.h"
#include "gpu/buffer_views.h"
#include "gpu/commands.h"

#include <d3d11.h>

#include <memory>

namespace gw::d3d11 {

class ShaderResourceViewBase
    : public DeviceChild<ID3D11ShaderResourceView, IID_ID3D11View, IID_ID3D11ShaderResourceView> {
  public:
    // Puts the view into t slot `slot` of a stage's resources, and nothing else there.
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
    void BindTo(gpu::StageResources& stage, uint32_t slot) const override;

  private:
    BufferShaderResourceView(Device* device, Buffer* buffer,
                             const D3D11_SHADER_RESOURCE_VIEW_DESC& desc,
                             const BufferViewLayout& layout,
                             std::unique_ptr<gpu::BufferView> texels)
        : ShaderResourceViewBase(device),
          buffer_(buffer),
          desc_(desc),
          layout_(layout),
          texels_(std::move(texels)) {}

    ComPtr<Buffer> buffer_;  // a view keeps its resource alive
    D3D11_SHADER_RESOURCE_VIEW_DESC desc_;
    BufferViewLayout layout_;
    std::unique_ptr<gpu::BufferView> texels_;  // typed views only
};

inline ShaderResourceViewBase* AsShaderResourceView(ID3D11ShaderResourceView* view) {
    return static_cast<ShaderResourceViewBase*>(view);
}

// Clears t slot `slot` of `stage`: no view of any kind is bound there.
inline void ClearShaderResourceSlot(gpu::StageResources& stage, uint32_t slot) {
    stage.buffers[slot] = {};
    stage.textures[slot] = nullptr;
    stage.texelBuffers[slot] = nullptr;
}

}  // namespace gw::d3d11
