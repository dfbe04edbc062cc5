// The graphics state of the immediate context and the commands recorded from it.
#include "d3d11/graphics_bindings.h"

#include "d3d11/buffer.h"
#include "d3d11/context.h"
#include "d3d11/device.h"
#include "d3d11/graphics_shader.h"
#include "d3d11/input_layout.h"
#include "d3d11/rasterizer_state.h"
#include "d3d11/sampler_state.h"
#include "d3d11/texture2d.h"
#include "d3d11/texture_views.h"
#include "vulkan/vk_backend.h"
#include "vulkan/vk_resources.h"

#include <glintwork_hooks.h>

#include <algorithm>
#include <cstdio>

namespace gw::d3d11 {

namespace {

template <typename T, size_t N>
void BindRange(ComPtr<T> (&slots)[N], UINT start, UINT count, T* const* items) {
    for (UINT i = 0; i < count && start + i < N; ++i) {
        slots[start + i] = ComPtr<T>(items ? items[i] : nullptr);
    }
}

VkExtent2D SmallerExtent(VkExtent2D a, VkExtent2D b) {
    return {std::min(a.width, b.width), std::min(a.height, b.height)};
}

// What the output merger needs of a render-target or depth view.
struct AttachmentView {
    uint64_t id = 0;
    VkImageView view = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkExtent2D extent{0, 0};
};

AttachmentView AttachmentOf(const gpu::ImageView& view) {
    return {vk::AttachmentIdOf(view), vk::HandleOf(view), vk::FormatOf(view.image()),
            {view.width(), view.height()}};
}

}  // namespace

DrawState::DrawState(Context* context) : device_(context->device()) {
    vk::Backend& backend = device_.backend();
    // The back end enables depth clamping whenever the device has it.
    VkPhysicalDeviceFeatures features{};
    vkGetPhysicalDeviceFeatures(backend.physicalDevice(), &features);
    pipelines_.Init(backend.device(), features.depthClamp == VK_TRUE);
    renderPasses_.Init(backend.device());
    framebuffers_.Init(backend.device());
}

DrawState::~DrawState() {
    ClearState();
    std::string ignored;
    device_.backend().submission().WaitIdle(&ignored);
}

void DrawState::Complain(const std::string& what) {
    // Once per kind of complaint in a row, not once per frame.
    if (what == lastComplaint_) return;
    lastComplaint_ = what;
    std::fprintf(stderr, "glintwork: %s\n", what.c_str());
}

// ---- Binding ----

void DrawState::IASetInputLayout(ID3D11InputLayout* layout) {
    inputLayout_ = ComPtr<ID3D11InputLayout>(layout);
}

void DrawState::IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers,
                                   const UINT* strides, const UINT* offsets) {
    for (UINT i = 0; i < count && startSlot + i < kVertexSlots; ++i) {
        VertexSlot& slot = vertexSlots_[startSlot + i];
        slot.buffer = ComPtr<ID3D11Buffer>(buffers ? buffers[i] : nullptr);
        slot.stride = strides ? strides[i] : 0;
        slot.offset = offsets ? offsets[i] : 0;
    }
}

void DrawState::IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) {
    indexBuffer_ = ComPtr<ID3D11Buffer>(buffer);
    indexFormat_ = format;
    indexOffset_ = offset;
}

void DrawState::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) { topology_ = topology; }

void DrawState::VSSetShader(ID3D11VertexShader* shader) {
    vertexShader_ = ComPtr<ID3D11VertexShader>(shader);
}

void DrawState::VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) {
    BindRange(vertexBindings_.constantBuffers, startSlot, count, buffers);
}

void DrawState::PSSetShader(ID3D11PixelShader* shader) {
    pixelShader_ = ComPtr<ID3D11PixelShader>(shader);
}

void DrawState::PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) {
    BindRange(pixelBindings_.constantBuffers, startSlot, count, buffers);
}

void DrawState::PSSetShaderResources(UINT startSlot, UINT count,
                                     ID3D11ShaderResourceView* const* views) {
    BindRange(pixelBindings_.shaderResources, startSlot, count, views);
}

void DrawState::PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) {
    BindRange(pixelBindings_.samplers, startSlot, count, samplers);
}

void DrawState::RSSetState(ID3D11RasterizerState* state) {
    rasterizer_ = ComPtr<ID3D11RasterizerState>(state);
}

void DrawState::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
    // One viewport is all the program uses; the rest are ignored.
    viewportSet_ = count > 0 && viewports;
    if (viewportSet_) viewport_ = viewports[0];
}

void DrawState::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                   ID3D11DepthStencilView* depth) {
    // One colour target; further ones are ignored.
    renderTarget_ = ComPtr<ID3D11RenderTargetView>(count > 0 && views ? views[0] : nullptr);
    depthTarget_ = ComPtr<ID3D11DepthStencilView>(depth);
}

void DrawState::ClearState() {
    inputLayout_.reset();
    for (VertexSlot& slot : vertexSlots_) slot = VertexSlot();
    indexBuffer_.reset();
    indexFormat_ = DXGI_FORMAT_UNKNOWN;
    indexOffset_ = 0;
    topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    vertexShader_.reset();
    pixelShader_.reset();
    vertexBindings_.Clear();
    pixelBindings_.Clear();
    rasterizer_.reset();
    viewportSet_ = false;
    renderTarget_.reset();
    depthTarget_.reset();
    scratch_.Clear();
    // The fallbacks are device children too: holding them would keep the device alive.
    fallbackSampler_.reset();
    fallbackTexture_.reset();
}

// ---- Clears ----

void DrawState::ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT rgba[4]) {
    if (!view || !rgba) return;
    device_.commands().ClearColor(AsRenderTargetView(view)->view(), rgba);
}

void DrawState::ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                                      UINT8 /*stencil*/) {
    // The only depth format has no stencil, so only the depth flag does anything.
    if (!view || !(flags & D3D11_CLEAR_DEPTH)) return;
    device_.commands().ClearDepth(AsDepthStencilView(view)->view(), depth);
}

// ---- Drawing ----

bool DrawState::EnsureFallbacks() {
    if (!fallbackSampler_) {
        D3D11_SAMPLER_DESC desc{};
        desc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
        desc.AddressU = desc.AddressV = desc.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
        desc.MaxLOD = 1000.0f;
        ID3D11SamplerState* sampler = nullptr;
        if (FAILED(SamplerState::Create(&device_, desc, &sampler))) return false;
        fallbackSampler_ = ComPtr<ID3D11SamplerState>::Adopt(sampler);
    }
    if (!fallbackTexture_ && !device_.backend().capabilities().nullDescriptor) {
        // An unbound texture reads zero in every channel.
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = desc.Height = 1;
        desc.MipLevels = desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
        Texture2D* texture = nullptr;
        if (FAILED(Texture2D::Create(&device_, desc, nullptr, &texture))) return false;
        ID3D11ShaderResourceView* view = nullptr;
        HRESULT hr = TextureShaderResourceView::Create(&device_, texture, nullptr, &view);
        texture->Release();
        if (FAILED(hr)) return false;
        fallbackTexture_ = ComPtr<ID3D11ShaderResourceView>::Adopt(view);
    }
    return true;
}

const StageBindings& DrawState::BindingsFor(const vk::PipelineLayout& layout) {
    VertexShader* vs = AsVertexShader(vertexShader_.get());
    PixelShader* ps = AsPixelShader(pixelShader_.get());
    const bool vsUses = !vs->info().bindings.empty();
    const bool psUses = ps && !ps->info().bindings.empty();
    // Samplers and textures must be real descriptors even where nothing is bound.
    bool needsFallback = false;
    auto missing = [&](const StageBindings& s, const vk::LayoutBinding& b) {
        if (b.type == VK_DESCRIPTOR_TYPE_SAMPLER) {
            return !s.samplers[b.binding - shader::kSamplerBindingBase];
        }
        if (b.type == VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE &&
            !device_.backend().capabilities().nullDescriptor) {
            return !s.shaderResources[b.binding - shader::kShaderResourceBindingBase];
        }
        return false;
    };
    const StageBindings* single = psUses && !vsUses   ? &pixelBindings_
                                  : vsUses && !psUses ? &vertexBindings_
                                                      : nullptr;
    if (single) {
        for (const vk::LayoutBinding& b : layout.bindings) needsFallback |= missing(*single, b);
        if (!needsFallback) return *single;
    }
    // Both stages share one descriptor set: a register both use takes the pixel stage's
    // resource; a register only one stage uses takes that stage's.
    scratch_.Clear();
    auto take = [&](const StageBindings& from, const std::vector<shader::ResourceBinding>& used) {
        for (const shader::ResourceBinding& r : used) {
            switch (r.registerClass) {
                case shader::RegisterClass::ConstantBuffer:
                    scratch_.constantBuffers[r.slot] = from.constantBuffers[r.slot];
                    break;
                case shader::RegisterClass::Sampler:
                    scratch_.samplers[r.slot] = from.samplers[r.slot];
                    break;
                case shader::RegisterClass::ShaderResource:
                    scratch_.shaderResources[r.slot] = from.shaderResources[r.slot];
                    break;
                case shader::RegisterClass::UnorderedAccess:
                    break;
            }
        }
    };
    take(vertexBindings_, vs->info().bindings);
    if (ps) take(pixelBindings_, ps->info().bindings);
    bool fallbackNeeded = false;
    for (const vk::LayoutBinding& b : layout.bindings) fallbackNeeded |= missing(scratch_, b);
    if (fallbackNeeded && EnsureFallbacks()) {
        for (const vk::LayoutBinding& b : layout.bindings) {
            if (!missing(scratch_, b)) continue;
            if (b.type == VK_DESCRIPTOR_TYPE_SAMPLER) {
                scratch_.samplers[b.binding - shader::kSamplerBindingBase] = fallbackSampler_;
            } else {
                scratch_.shaderResources[b.binding - shader::kShaderResourceBindingBase] =
                    fallbackTexture_;
            }
        }
    }
    return scratch_;
}

bool DrawState::BeginDraw(bool indexed) {
    VertexShader* vs = AsVertexShader(vertexShader_.get());
    PixelShader* ps = AsPixelShader(pixelShader_.get());
    RenderTargetView* rtv = AsRenderTargetView(renderTarget_.get());
    DepthStencilView* dsv = AsDepthStencilView(depthTarget_.get());
    if (!vs) return Complain("Draw without a vertex shader: nothing drawn"), false;
    if (!rtv && !dsv) return Complain("Draw without a render target: nothing drawn"), false;
    const auto topology = vk::TopologyToVk(topology_);
    if (!topology)
        return Complain("Draw with a topology other than triangles: nothing drawn"), false;
    vk::Backend& backend = device_.backend();
    std::string error;

    // Vertex input: the layout's elements for the shader's inputs, at the bound strides.
    key_.bindings.clear();
    if (vs->info().inputs.empty()) {
        attributes_.clear();
        slots_.clear();
    } else {
        InputLayout* layout = AsInputLayout(inputLayout_.get());
        if (!layout || !layout->AttributesFor(vs->info(), &attributes_, &slots_)) {
            return Complain("Draw without an input layout for the vertex shader: nothing drawn"),
                   false;
        }
        for (const auto& [slot, rate] : slots_) {
            key_.bindings.push_back({slot, vertexSlots_[slot].stride, rate});
        }
    }
    key_.attributes = attributes_;

    // Targets: the render pass and framebuffer for the bound views.
    const AttachmentView color = rtv ? AttachmentOf(rtv->view()) : AttachmentView();
    const AttachmentView depth = dsv ? AttachmentOf(dsv->view()) : AttachmentView();
    VkExtent2D extent = rtv && dsv ? SmallerExtent(color.extent, depth.extent)
                        : rtv      ? color.extent
                                   : depth.extent;
    VkRenderPass pass = renderPasses_.Get(color.format, depth.format, &error);
    VkFramebuffer framebuffer = pass ? framebuffers_.Get(pass, {color.id, color.view},
                                                         {depth.id, depth.view}, extent, &error)
                                     : VK_NULL_HANDLE;
    if (!framebuffer) return Complain("Draw: " + error), false;

    // Pipeline: stages linked by semantic, the layout of both stages' resources.
    key_.vertexModule = vs->module();
    key_.vertexEntry = vs->info().entryPoint;
    key_.pixelModule = VK_NULL_HANDLE;
    key_.pixelEntry.clear();
    std::vector<vk::LayoutBinding> layoutBindings = vs->layoutBindings();
    if (ps) {
        key_.pixelModule = ps->ModuleFor(vs->info(), &error);
        if (!key_.pixelModule) return Complain("Draw: " + error), false;
        key_.pixelEntry = ps->info().entryPoint;
        layoutBindings.insert(layoutBindings.end(), ps->layoutBindings().begin(),
                              ps->layoutBindings().end());
    }
    const vk::PipelineLayout* layout = backend.layouts().Get(std::move(layoutBindings), &error);
    if (!layout) return Complain("Draw: " + error), false;
    key_.layout = layout->layout.get();
    key_.renderPass = pass;
    key_.topology = *topology;
    key_.raster =
        rasterizer_ ? AsRasterizerState(rasterizer_.get())->raster() : vk::DefaultRasterState();
    key_.depth = vk::DefaultDepthState();
    if (!dsv) key_.depth = {0, 0, VK_COMPARE_OP_ALWAYS};
    key_.hasColorTarget = rtv != nullptr;
    VkPipeline pipeline = pipelines_.Get(key_, &error);
    if (!pipeline) return Complain("Draw: " + error), false;

    VkDescriptorSet set = VK_NULL_HANDLE;
    if (!layout->bindings.empty()) {
        set = BuildDescriptorSet(device_, *layout, BindingsFor(*layout), nullptr, &error);
        if (!set) return Complain("Draw: " + error), false;
    }

    // Index buffer check before anything is recorded.
    Buffer* indices = indexed ? AsBuffer(indexBuffer_.get()) : nullptr;
    VkIndexType indexType = VK_INDEX_TYPE_UINT32;
    if (indexed) {
        if (!indices) return Complain("DrawIndexed without an index buffer: nothing drawn"), false;
        if (indexFormat_ == DXGI_FORMAT_R16_UINT) {
            indexType = VK_INDEX_TYPE_UINT16;
        } else if (indexFormat_ != DXGI_FORMAT_R32_UINT) {
            return Complain("DrawIndexed with an index format other than R16/R32_UINT"), false;
        }
    }

    vk::Submission& submission = backend.submission();
    submission.RecordBarrier();
    VkCommandBuffer cmd = submission.Commands();
    VkRenderPassBeginInfo begin{};
    begin.sType = VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO;
    begin.renderPass = pass;
    begin.framebuffer = framebuffer;
    begin.renderArea = {{0, 0}, extent};
    vkCmdBeginRenderPass(cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    if (set) {
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, key_.layout, 0, 1, &set, 0,
                                nullptr);
    }
    for (const auto& [slot, rate] : slots_) {
        const VertexSlot& bound = vertexSlots_[slot];
        Buffer* buffer = AsBuffer(bound.buffer.get());
        // An unbound slot reads zeros.
        VkBuffer handle = buffer ? vk::HandleOf(buffer->gpu()) : backend.zeroBuffer();
        VkDeviceSize offset = buffer ? bound.offset : 0;
        vkCmdBindVertexBuffers(cmd, slot, 1, &handle, &offset);
        if (buffer) vk::MarkUsed(buffer->gpu());
    }
    if (indexed) {
        vkCmdBindIndexBuffer(cmd, vk::HandleOf(indices->gpu()), indexOffset_, indexType);
        vk::MarkUsed(indices->gpu());
    }
    D3D11_VIEWPORT viewport = viewport_;
    if (!viewportSet_) {
        viewport = {0.0f, 0.0f, float(extent.width), float(extent.height), 0.0f, 1.0f};
    }
    const VkViewport vkViewport = vk::ViewportToVk(viewport);
    vkCmdSetViewport(cmd, 0, 1, &vkViewport);
    const VkRect2D scissor{{0, 0}, extent};
    vkCmdSetScissor(cmd, 0, 1, &scissor);
    if (rtv) vk::MarkUsed(rtv->view().image());
    if (dsv) vk::MarkUsed(dsv->view().image());
    recording_ = cmd;
    return true;
}

void DrawState::EndDraw() {
    vkCmdEndRenderPass(recording_);
    recording_ = VK_NULL_HANDLE;
}

void DrawState::Draw(UINT vertexCount, UINT startVertex) {
    if (vertexCount == 0 || !BeginDraw(false)) return;
    vkCmdDraw(recording_, vertexCount, 1, startVertex, 0);
    EndDraw();
}

void DrawState::DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) {
    if (indexCount == 0 || !BeginDraw(true)) return;
    vkCmdDrawIndexed(recording_, indexCount, 1, startIndex, baseVertex, 0);
    EndDraw();
}

// ---- Textures through the context ----

HRESULT DrawState::MapTexture(ID3D11Resource* resource, UINT subresource, D3D11_MAP type,
                              UINT flags, D3D11_MAPPED_SUBRESOURCE* mapped) {
    Texture2D* texture = AsTexture2D(resource);
    if (!texture) return E_INVALIDARG;
    return texture->Map(subresource, type, flags, mapped);
}

void DrawState::UnmapTexture(ID3D11Resource* resource, UINT subresource) {
    if (Texture2D* texture = AsTexture2D(resource)) texture->Unmap(subresource);
}

void DrawState::CopyTexture(ID3D11Resource* dst, ID3D11Resource* src) {
    Texture2D* to = AsTexture2D(dst);
    Texture2D* from = AsTexture2D(src);
    std::string error = "CopyResource between a buffer and a texture";
    if (!to || !from || !Texture2D::RecordCopy(*to, *from, &error)) Complain(error);
}

void DrawState::UpdateTexture(ID3D11Resource* dst, UINT subresource, const D3D11_BOX* box,
                              const void* data, UINT rowPitch, UINT /*depthPitch*/) {
    Texture2D* texture = AsTexture2D(dst);
    std::string error = "UpdateSubresource of something that is not a texture";
    if (!texture || !texture->RecordUpdate(subresource, box, data, rowPitch, &error)) {
        Complain(error);
    }
}

// ---- Objects going away ----

void DrawState::ForgetAttachment(uint64_t id, uint64_t lastUse) {
    vk::Submission& submission = device_.backend().submission();
    framebuffers_.ForgetView(id, [&](vk::UniqueFramebuffer framebuffer) {
        submission.RetireValue(std::move(framebuffer), lastUse);
    });
}

void DrawState::ForgetShaderModule(VkShaderModule module) {
    vk::Submission& submission = device_.backend().submission();
    pipelines_.ForgetModule(
        module, [&](vk::UniquePipeline pipeline) { submission.RetireValue(std::move(pipeline)); });
}

DrawState* DrawStateOf(Device* device) {
    return static_cast<DrawState*>(device->context().graphics());
}

std::unique_ptr<GraphicsState> CreateGraphicsState(Context* context) {
    return std::make_unique<DrawState>(context);
}

}  // namespace gw::d3d11

namespace gw::hooks {

uint64_t GraphicsPipelinesBuilt(ID3D11Device* device) {
    if (!device) return 0;
    d3d11::DrawState* state = d3d11::DrawStateOf(d3d11::AsDevice(device));
    return state ? state->pipelinesBuilt() : 0;
}

}  // namespace gw::hooks
