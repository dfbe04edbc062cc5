// Shader-resource views. Every ID3D11ShaderResourceView of the stand-in derives from
// ShaderResourceViewBase, which puts the view into a stage's table of bound resources;
// BufferShaderResourceView covers structured buffers (BUFFER and BUFFEREX dimensions).
// Texture views (the drawing side) derive from ShaderResourceViewBase as well.
#pragma once

#include "d3d11/buffer.h"
#include "d3d11/device_child.h"
#include "gpu/commands.h"

#include <d3d11.h>

namespace gw::d3d11 {

class ShaderResourceViewBase
    : public DeviceChild<ID3D11ShaderResourceView, IID_ID3D11View, IID_ID3D11ShaderResourceView> {
  public:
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
    void BindTo(gpu::StageResources& stage, uint32_t slot) const override;

  private:
    BufferShaderResourceView(Device* device, Buffer* buffer,
                             const D3D11_SHADER_RESOURCE_VIEW_DESC& desc, uint64_t offset,
                             uint64_t range)
        : ShaderResourceViewBase(device),
          buffer_(buffer),
          desc_(desc),
          offset_(offset),
          range_(range) {}

    ComPtr<Buffer> buffer_;  // a view keeps its resource alive
    D3D11_SHADER_RESOURCE_VIEW_DESC desc_;
    uint64_t offset_;
    uint64_t range_;
};

inline ShaderResourceViewBase* AsShaderResourceView(ID3D11ShaderResourceView* view) {
    return static_cast<ShaderResourceViewBase*>(view);
}

}  // namespace gw::d3d11
