// Views of textures: shader-resource views (sampled images), render-target views and
// depth-stencil views. Each holds its texture alive and one Vulkan image view. Render-target
// and depth views carry a unique id by which the framebuffers made with them are found and
// dropped when the view goes away.
#pragma once

#include "d3d11/device_child.h"
#include "d3d11/shader_resource_view.h"
#include "d3d11/texture2d.h"
#include "vulkan/vk_handles.h"

#include <d3d11.h>

namespace gw::d3d11 {

class TextureShaderResourceView final : public ShaderResourceViewBase {
  public:
    // E_INVALIDARG unless the texture is bound as a shader resource and the description
    // (null: the whole texture in its own format) fits it.
    static HRESULT Create(Device* device, Texture2D* texture,
                          const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                          ID3D11ShaderResourceView** out);

    void STDMETHODCALLTYPE GetResource(ID3D11Resource** ppResource) override {
        texture_.CopyTo(ppResource);
    }
    void STDMETHODCALLTYPE GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc) override {
        if (pDesc) *pDesc = desc_;
    }
    vk::DescriptorSource Descriptor() const override;
    VkDescriptorType DescriptorType() const override { return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE; }
    void MarkUsed() override { texture_->MarkUsed(); }

  private:
    TextureShaderResourceView(Device* device, Texture2D* texture,
                              const D3D11_SHADER_RESOURCE_VIEW_DESC& desc)
        : ShaderResourceViewBase(device), texture_(texture), desc_(desc) {}
    ~TextureShaderResourceView() override;

    ComPtr<Texture2D> texture_;
    D3D11_SHADER_RESOURCE_VIEW_DESC desc_;
    vk::UniqueImageView view_;
};

// What the output merger needs of a render-target or depth view.
struct AttachmentView {
    uint64_t id = 0;
    VkImageView view = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkExtent2D extent{0, 0};
    uint32_t level = 0;
};

class RenderTargetView final
    : public DeviceChild<ID3D11RenderTargetView, IID_ID3D11View, IID_ID3D11RenderTargetView> {
  public:
    static HRESULT Create(Device* device, Texture2D* texture,
                          const D3D11_RENDER_TARGET_VIEW_DESC* desc, ID3D11RenderTargetView** out);

    void STDMETHODCALLTYPE GetResource(ID3D11Resource** ppResource) override {
        texture_.CopyTo(ppResource);
    }
    void STDMETHODCALLTYPE GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* pDesc) override {
        if (pDesc) *pDesc = desc_;
    }
    Texture2D& texture() const { return *texture_.get(); }
    const AttachmentView& attachment() const { return attachment_; }

  private:
    RenderTargetView(Device* device, Texture2D* texture, const D3D11_RENDER_TARGET_VIEW_DESC& desc)
        : DeviceChild(device), texture_(texture), desc_(desc) {}
    ~RenderTargetView() override;

    ComPtr<Texture2D> texture_;
    D3D11_RENDER_TARGET_VIEW_DESC desc_;
    vk::UniqueImageView view_;
    AttachmentView attachment_;
};

class DepthStencilView final
    : public DeviceChild<ID3D11DepthStencilView, IID_ID3D11View, IID_ID3D11DepthStencilView> {
  public:
    static HRESULT Create(Device* device, Texture2D* texture,
                          const D3D11_DEPTH_STENCIL_VIEW_DESC* desc, ID3D11DepthStencilView** out);

    void STDMETHODCALLTYPE GetResource(ID3D11Resource** ppResource) override {
        texture_.CopyTo(ppResource);
    }
    void STDMETHODCALLTYPE GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* pDesc) override {
        if (pDesc) *pDesc = desc_;
    }
    Texture2D& texture() const { return *texture_.get(); }
    const AttachmentView& attachment() const { return attachment_; }

  private:
    DepthStencilView(Device* device, Texture2D* texture, const D3D11_DEPTH_STENCIL_VIEW_DESC& desc)
        : DeviceChild(device), texture_(texture), desc_(desc) {}
    ~DepthStencilView() override;

    ComPtr<Texture2D> texture_;
    D3D11_DEPTH_STENCIL_VIEW_DESC desc_;
    vk::UniqueImageView view_;
    AttachmentView attachment_;
};

inline RenderTargetView* AsRenderTargetView(ID3D11RenderTargetView* view) {
    return static_cast<RenderTargetView*>(view);
}
inline DepthStencilView* AsDepthStencilView(ID3D11DepthStencilView* view) {
    return static_cast<DepthStencilView*>(view);
}

}  // namespace gw::d3d11
