// Views of textures: shader-resource views (sampled images), render-target views and
// depth-stencil views. Each holds its texture alive and one back-end image view.
#pragma once

#include "d3d11/device_child.h"
#include "d3d11/shader_resource_view.h"
#include "d3d11/texture2d.h"
#include "gpu/resources.h"

#include <memory>

#include <d3d11.h>

namespace gw::d3d11 {

// Three COM view classes share one pattern: a static Create checks the description against the
// texture, stores the resolved form and attaches the image view, after which the object does not
// change. They differ in how they are consumed. A shader-resource view writes itself into a
// stage's slot through BindTo, while render-target and depth-stencil views hand out their texture
// and image view through accessors. GetDesc returns the resolved description, so defaults appear
// there as real values.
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
    void BindTo(gpu::StageResources& stage, uint32_t slot) const override {
        // A slot holds a texture, a buffer range or a texel buffer. Setting one and resetting the
        // other two keeps an earlier binding of another kind from lingering.
        stage.textures[slot] = view_.get();
        stage.buffers[slot] = {};
        stage.texelBuffers[slot] = nullptr;
    }
    // Dereferences without a test: Create hands out an object only after `view_` has been filled.
    const gpu::ImageView& view() const { return *view_; }

  private:
    TextureShaderResourceView(Device* device, Texture2D* texture,
                              const D3D11_SHADER_RESOURCE_VIEW_DESC& desc)
        : ShaderResourceViewBase(device), texture_(texture), desc_(desc) {}
    // Private, so outside code cannot delete a view directly and has to go through Release.
    ~TextureShaderResourceView() override = default;

    // Declared before `view_`, so it is destroyed after it: the image view goes while the texture
    // is still held.
    ComPtr<Texture2D> texture_;
    D3D11_SHADER_RESOURCE_VIEW_DESC desc_;
    std::unique_ptr<gpu::ImageView> view_;
};

// Always covers a single level. It has no BindTo, so code that draws takes `texture()` and
// `view()` from it instead.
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
    // The reference is valid as long as this view lives, since `texture_` holds the texture. No
    // reference is added for the caller.
    Texture2D& texture() const { return *texture_.get(); }
    const gpu::ImageView& view() const { return *view_; }

  private:
    RenderTargetView(Device* device, Texture2D* texture, const D3D11_RENDER_TARGET_VIEW_DESC& desc)
        : DeviceChild(device), texture_(texture), desc_(desc) {}
    ~RenderTargetView() override = default;

    ComPtr<Texture2D> texture_;
    D3D11_RENDER_TARGET_VIEW_DESC desc_;
    std::unique_ptr<gpu::ImageView> view_;
};

// Same shape as RenderTargetView, with a depth-stencil description whose Flags are always 0,
// because Create refuses others.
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
    const gpu::ImageView& view() const { return *view_; }

  private:
    DepthStencilView(Device* device, Texture2D* texture, const D3D11_DEPTH_STENCIL_VIEW_DESC& desc)
        : DeviceChild(device), texture_(texture), desc_(desc) {}
    ~DepthStencilView() override = default;

    ComPtr<Texture2D> texture_;
    D3D11_DEPTH_STENCIL_VIEW_DESC desc_;
    std::unique_ptr<gpu::ImageView> view_;
};

// An unchecked downcast: the pointer must come from RenderTargetView::Create. Null stays null.
inline RenderTargetView* AsRenderTargetView(ID3D11RenderTargetView* view) {
    return static_cast<RenderTargetView*>(view);
}
// The same precondition holds here, for objects made by DepthStencilView::Create.
inline DepthStencilView* AsDepthStencilView(ID3D11DepthStencilView* view) {
    return static_cast<DepthStencilView*>(view);
}

}  // namespace gw::d3d11
