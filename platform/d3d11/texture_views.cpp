// Texture views: argument checks, the Vulkan image views, and their deferred destruction.
#include "d3d11/texture_views.h"

#include "d3d11/draw_state.h"
#include "d3d11/drawing_calls.h"
#include "vulkan/vk_backend.h"
#include "vulkan/vk_state_mapping.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <string>

namespace gw::d3d11 {

namespace {

uint64_t NextAttachmentId() {
    static std::atomic<uint64_t> next{1};
    return next++;
}

bool MakeImageView(Texture2D& texture, uint32_t firstLevel, uint32_t levels,
                   vk::UniqueImageView* out) {
    VkDevice device = texture.backend().device();
    VkImageViewCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO;
    info.image = texture.image();
    info.viewType = VK_IMAGE_VIEW_TYPE_2D;
    info.format = texture.vkFormat();
    info.subresourceRange = {vk::AspectOf(texture.desc().Format), firstLevel, levels, 0, 1};
    VkImageView view = VK_NULL_HANDLE;
    VkResult result = vkCreateImageView(device, &info, nullptr, &view);
    if (result != VK_SUCCESS) {
        std::fprintf(stderr, "d3d11: vkCreateImageView failed (VkResult %d)\n", int(result));
        return false;
    }
    *out = vk::UniqueImageView(device, view);
    return true;
}

// One level of `texture` as a colour or depth attachment: the image view, and what the output
// merger needs of it under a fresh id.
bool MakeAttachment(Texture2D& texture, uint32_t level, vk::UniqueImageView* view,
                    AttachmentView* attachment) {
    if (!MakeImageView(texture, level, 1, view)) return false;
    *attachment = {
        NextAttachmentId(),
        view->get(),
        texture.vkFormat(),
        {std::max(texture.desc().Width >> level, 1u), std::max(texture.desc().Height >> level, 1u)},
        level};
    return true;
}

// The formats a view may name: its texture's own, or "unknown" for the same.
bool SameFormat(DXGI_FORMAT viewFormat, const Texture2D& texture) {
    return viewFormat == DXGI_FORMAT_UNKNOWN || viewFormat == texture.desc().Format;
}

template <typename View>
void RetireView(View& view, vk::UniqueImageView& imageView, Texture2D& texture,
                const AttachmentView* attachment) {
    if (attachment) {
        if (DrawState* state = DrawStateOf(view.device())) {
            state->ForgetAttachment(attachment->id, texture.lastUse());
        }
    }
    if (imageView) {
        view.backend().submission().RetireValue(std::move(imageView), texture.lastUse());
    }
}

}  // namespace

// ---- Shader-resource views ----

HRESULT TextureShaderResourceView::Create(Device* device, Texture2D* texture,
                                          const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                          ID3D11ShaderResourceView** out) {
    if (!(texture->desc().BindFlags & D3D11_BIND_SHADER_RESOURCE)) return E_INVALIDARG;
    const uint32_t levels = texture->mipLevels();
    D3D11_SHADER_RESOURCE_VIEW_DESC resolved{};
    resolved.Format = texture->desc().Format;
    resolved.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    resolved.Texture2D.MostDetailedMip = 0;
    resolved.Texture2D.MipLevels = levels;
    if (desc) {
        if (desc->ViewDimension != D3D11_SRV_DIMENSION_TEXTURE2D) return E_INVALIDARG;
        if (!SameFormat(desc->Format, *texture)) return E_INVALIDARG;
        const UINT first = desc->Texture2D.MostDetailedMip;
        if (first >= levels) return E_INVALIDARG;
        // UINT(-1) means every level from the first one on.
        const UINT count =
            desc->Texture2D.MipLevels == UINT(-1) ? levels - first : desc->Texture2D.MipLevels;
        if (count == 0 || first + count > levels) return E_INVALIDARG;
        resolved.Texture2D.MostDetailedMip = first;
        resolved.Texture2D.MipLevels = count;
    }
    auto* view = new TextureShaderResourceView(device, texture, resolved);
    if (!MakeImageView(*texture, resolved.Texture2D.MostDetailedMip, resolved.Texture2D.MipLevels,
                       &view->view_)) {
        view->Release();
        return E_FAIL;
    }
    *out = view;
    return S_OK;
}

TextureShaderResourceView::~TextureShaderResourceView() {
    RetireView(*this, view_, *texture_.get(), nullptr);
}

vk::DescriptorSource TextureShaderResourceView::Descriptor() const {
    vk::DescriptorSource source;
    source.image = {VK_NULL_HANDLE, view_.get(), VK_IMAGE_LAYOUT_GENERAL};
    return source;
}

// ---- Render-target views ----

HRESULT RenderTargetView::Create(Device* device, Texture2D* texture,
                                 const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                 ID3D11RenderTargetView** out) {
    if (!(texture->desc().BindFlags & D3D11_BIND_RENDER_TARGET)) return E_INVALIDARG;
    D3D11_RENDER_TARGET_VIEW_DESC resolved{};
    resolved.Format = texture->desc().Format;
    resolved.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
    if (desc) {
        if (desc->ViewDimension != D3D11_RTV_DIMENSION_TEXTURE2D) return E_INVALIDARG;
        if (!SameFormat(desc->Format, *texture)) return E_INVALIDARG;
        if (desc->Texture2D.MipSlice >= texture->mipLevels()) return E_INVALIDARG;
        resolved.Texture2D.MipSlice = desc->Texture2D.MipSlice;
    }
    auto* view = new RenderTargetView(device, texture, resolved);
    if (!MakeAttachment(*texture, resolved.Texture2D.MipSlice, &view->view_, &view->attachment_)) {
        view->Release();
        return E_FAIL;
    }
    *out = view;
    return S_OK;
}

RenderTargetView::~RenderTargetView() { RetireView(*this, view_, *texture_.get(), &attachment_); }

// ---- Depth-stencil views ----

HRESULT DepthStencilView::Create(Device* device, Texture2D* texture,
                                 const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                 ID3D11DepthStencilView** out) {
    if (!(texture->desc().BindFlags & D3D11_BIND_DEPTH_STENCIL)) return E_INVALIDARG;
    D3D11_DEPTH_STENCIL_VIEW_DESC resolved{};
    resolved.Format = texture->desc().Format;
    resolved.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    if (desc) {
        if (desc->ViewDimension != D3D11_DSV_DIMENSION_TEXTURE2D || desc->Flags != 0) {
            return E_INVALIDARG;
        }
        if (!SameFormat(desc->Format, *texture)) return E_INVALIDARG;
        if (desc->Texture2D.MipSlice >= texture->mipLevels()) return E_INVALIDARG;
        resolved.Texture2D.MipSlice = desc->Texture2D.MipSlice;
    }
    auto* view = new DepthStencilView(device, texture, resolved);
    if (!MakeAttachment(*texture, resolved.Texture2D.MipSlice, &view->view_, &view->attachment_)) {
        view->Release();
        return E_FAIL;
    }
    *out = view;
    return S_OK;
}

DepthStencilView::~DepthStencilView() { RetireView(*this, view_, *texture_.get(), &attachment_); }

// ---- Entry points from the device ----

HRESULT CreateTextureShaderResourceView(Device* device, ID3D11Resource* resource,
                                        const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                        ID3D11ShaderResourceView** out) {
    Texture2D* texture = AsTexture2D(resource);
    if (!texture) return E_INVALIDARG;
    return TextureShaderResourceView::Create(device, texture, desc, out);
}

HRESULT CreateRenderTargetView(Device* device, ID3D11Resource* resource,
                               const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                               ID3D11RenderTargetView** out) {
    Texture2D* texture = AsTexture2D(resource);
    if (!texture) return E_INVALIDARG;
    return RenderTargetView::Create(device, texture, desc, out);
}

HRESULT CreateDepthStencilView(Device* device, ID3D11Resource* resource,
                               const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                               ID3D11DepthStencilView** out) {
    Texture2D* texture = AsTexture2D(resource);
    if (!texture) return E_INVALIDARG;
    return DepthStencilView::Create(device, texture, desc, out);
}

}  // namespace gw::d3d11
