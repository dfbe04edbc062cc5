// The command context's draws: render pass and framebuffer for the targets, the pipeline for
// the bound state (built once, then found in the cache), one descriptor set for both stages,
// vertex and index buffers, viewport and scissor, after a full barrier like every command.
#include "vulkan/vk_draw_commands.h"

#include "shader/shader_rules.h"
#include "vulkan/vk_backend.h"
#include "vulkan/vk_descriptor_sources.h"
#include "vulkan/vk_graphics_shader.h"
#include "vulkan/vk_info.h"
#include "vulkan/vk_resources.h"
#include "vulkan/vk_state_mapping.h"

#include <algorithm>
#include <chrono>

namespace gw::vk {

// Prepares and records draws. BeginDraw resolves render pass, framebuffer, pipeline and descriptor
// set through the caches, and starts recording once the steps that can fail are behind it; Draw
// and DrawIndexed then add their command and close the render pass it left open. The key, slot
// list and merged resources live in DrawCaches and are reused, so a draw must reset them before
// filling them. ForgetView and ForgetModule remove cache entries whose view or shader module is
// going away and leave their destruction to the submission.
DrawCaches::DrawCaches(Backend& b) : backend(b) {
    pipelines.Init(b.device(), b.capabilities().depthClamp);
    renderPasses.Init(b.device());
    framebuffers.Init(b.device());
}

DrawCaches::~DrawCaches() = default;

void DrawCaches::ForgetView(uint64_t viewId, uint64_t lastUse) {
    Submission& submission = backend.submission();
    // The framebuffers go to the submission along with the view's last use instead of being
    // destroyed here, since the GPU may still be working with them.
    framebuffers.ForgetView(viewId, [&](UniqueFramebuffer framebuffer) {
        submission.RetireValue(std::move(framebuffer), lastUse);
    });
}

void DrawCaches::ForgetModule(VkShaderModule module) {
    Submission& submission = backend.submission();
    // Pipeline keys hold raw module handles, and a driver may give a later module the same handle
    // value. Dropping the entries with the module keeps a new shader from finding an old pipeline.
    pipelines.ForgetModule(
        module, [&](UniquePipeline pipeline) { submission.RetireValue(std::move(pipeline)); });
}

bool DrawCaches::EnsureFallbacks(std::string* error) {
    // An empty s slot reads the runtime's default state, as a kernel's does.
    if (!fallbackSampler && !(fallbackSampler = backend.DefaultSampler(error))) return false;
    if (!fallbackTexture && !backend.capabilities().nullDescriptor) {
        // An unbound texture reads zero in every channel.
        fallbackImage = CreateImage(
            backend, {DXGI_FORMAT_R8G8B8A8_UNORM, 1, 1, 1, D3D11_BIND_SHADER_RESOURCE, false},
            error);
        if (!fallbackImage) return false;
        fallbackTexture = fallbackImage->CreateView(gpu::ViewRange{}, error);
        if (!fallbackTexture) return false;
    }
    return true;
}

namespace {

// A framebuffer may not be larger than any of its attachments: 1920x1080 colour with 1024x2048
// depth gives 1024x1080.
VkExtent2D SmallerExtent(VkExtent2D a, VkExtent2D b) {
    return {std::min(a.width, b.width), std::min(a.height, b.height)};
}

// What the output merger needs of a colour or depth view.
struct Attachment {
    // Goes with the handle into the framebuffer lookup, and is what ForgetView finds framebuffers
    // by; a handle value alone could be reused for another view.
    uint64_t id = 0;
    VkImageView view = VK_NULL_HANDLE;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkExtent2D extent{0, 0};
};

Attachment AttachmentOf(const gpu::ImageView* view) {
    // A missing target becomes id 0, a null view and VK_FORMAT_UNDEFINED, which is how absence is
    // passed to the render pass and framebuffer caches.
    if (!view) return {};
    return {view->state().id,
            HandleOf(*view),
            FormatOf(view->image()),
            {view->width(), view->height()}};
}

// Samplers, and textures where the device has no null descriptors, must be real descriptors
// even where nothing is bound.
// Shaders reach here only once Device::CheckShader took them, so a binding is where its kind
// belongs; the bounds still keep every index inside its table.
bool Missing(const Backend& b, const gpu::StageResources& s, const LayoutBinding& binding) {
    const uint32_t n = binding.binding;
    if (binding.type == VK_DESCRIPTOR_TYPE_SAMPLER)
        return n - shader::kSamplerBindingBase < shader::kMaxSamplerSlots &&
               !s.samplers[n - shader::kSamplerBindingBase];
    if (binding.type == VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE && !b.capabilities().nullDescriptor)
        return n - shader::kShaderResourceBindingBase < shader::kMaxShaderResourceSlots &&
               !s.textures[n - shader::kShaderResourceBindingBase];
    return false;
}

// The resources the draw's descriptor set is made from. Both stages share one set: a register
// both use takes the pixel stage's resource, a register only one stage uses takes that
// stage's; samplers and textures missing where a real descriptor is needed read the fallbacks.
const gpu::StageResources* ResourcesFor(DrawCaches& caches, const gpu::DrawInputs& in,
                                        const PipelineLayout& layout, std::string* error) {
    const Backend& b = caches.backend;
    const bool vsUses = !in.vertex->info().bindings.empty();
    const bool psUses = in.pixel && !in.pixel->info().bindings.empty();
    const gpu::StageResources* single = psUses && !vsUses   ? in.pixelResources
                                        : vsUses && !psUses ? in.vertexResources
                                                            : nullptr;
    if (single) {
        bool needsFallback = false;
        for (const LayoutBinding& lb : layout.bindings) needsFallback |= Missing(b, *single, lb);
        if (!needsFallback) return single;
    }
    gpu::StageResources& merged = caches.merged;
    merged.Clear();
    auto take = [&](const gpu::StageResources& from,
                    const std::vector<shader::ResourceBinding>& used) {
        for (const shader::ResourceBinding& r : used) {
            if (r.slot >= shader::SlotsOf(r.registerClass)) continue;
            switch (r.registerClass) {
                case shader::RegisterClass::ConstantBuffer:
                    merged.constants[r.slot] = from.constants[r.slot];
                    break;
                case shader::RegisterClass::Sampler:
                    merged.samplers[r.slot] = from.samplers[r.slot];
                    break;
                case shader::RegisterClass::ShaderResource:
                    merged.buffers[r.slot] = from.buffers[r.slot];
                    merged.textures[r.slot] = from.textures[r.slot];
                    break;
                case shader::RegisterClass::UnorderedAccess:
                    break;
            }
        }
    };
    take(*in.vertexResources, in.vertex->info().bindings);
    if (in.pixel) take(*in.pixelResources, in.pixel->info().bindings);
    bool fallbackNeeded = false;
    for (const LayoutBinding& lb : layout.bindings) fallbackNeeded |= Missing(b, merged, lb);
    if (fallbackNeeded) {
        if (!caches.EnsureFallbacks(error)) return nullptr;
        for (const LayoutBinding& lb : layout.bindings) {
            if (!Missing(b, merged, lb)) continue;
            if (lb.type == VK_DESCRIPTOR_TYPE_SAMPLER) {
                merged.samplers[lb.binding - shader::kSamplerBindingBase] =
                    caches.fallbackSampler;
            } else {
                merged.textures[lb.binding - shader::kShaderResourceBindingBase] =
                    caches.fallbackTexture.get();
            }
        }
    }
    return &merged;
}

// Everything up to the draw command; false with *error, and nothing recorded, when the inputs
// cannot draw. On success the render pass is open on the returned command buffer.
VkCommandBuffer BeginDraw(Backend& b, const gpu::DrawInputs& in, bool indexed, std::string* error) {
    DrawCaches& caches = b.EnsureDrawCaches();
    const auto topology = TopologyToVk(in.topology);
    if (!topology) {
        *error = "the topology is neither a triangle list nor a strip: nothing drawn";
        return VK_NULL_HANDLE;
    }
    gpu::GraphicsShader::State& vs = in.vertex->state();
    gpu::GraphicsShader::State* ps = in.pixel ? &in.pixel->state() : nullptr;
    GraphicsPipelineKey& key = caches.key;

    // Vertex input: the attributes, and the slots they read at the bound strides.
    key.bindings.clear();
    key.attributes.clear();
    caches.slots.clear();
    for (uint32_t i = 0; i < in.attributeCount; ++i) {
        const gpu::VertexAttribute& a = in.attributes[i];
        key.attributes.push_back({a.location, a.slot, VertexFormatToVk(a.format), a.offset});
        const VkVertexInputRate rate =
            a.perInstance ? VK_VERTEX_INPUT_RATE_INSTANCE : VK_VERTEX_INPUT_RATE_VERTEX;
        auto used = std::find_if(caches.slots.begin(), caches.slots.end(),
                                 [&](const auto& s) { return s.first == a.slot; });
        if (used == caches.slots.end()) caches.slots.emplace_back(a.slot, rate);
    }
    std::sort(caches.slots.begin(), caches.slots.end());
    for (const auto& [slot, rate] : caches.slots)
        key.bindings.push_back({slot, in.vertexBuffers[slot].stride, rate});

    // Targets: the render pass and framebuffer for the bound views.
    const Attachment color = AttachmentOf(in.color);
    const Attachment depth = AttachmentOf(in.depth);
    const VkExtent2D extent = in.color && in.depth ? SmallerExtent(color.extent, depth.extent)
                              : in.color           ? color.extent
                                                   : depth.extent;
    VkRenderPass pass = caches.renderPasses.Get(color.format, depth.format, error);
    VkFramebuffer framebuffer = pass
                                    ? caches.framebuffers.Get(pass, {color.id, color.view},
                                                              {depth.id, depth.view}, extent, error)
                                    : VK_NULL_HANDLE;
    if (!framebuffer) return VK_NULL_HANDLE;

    // Pipeline: stages linked by semantic, the layout of both stages' resources.
    key.vertexEntry = vs.info.entryPoint;
    key.pixelModule = VK_NULL_HANDLE;
    key.pixelEntry.clear();
    std::vector<LayoutBinding> layoutBindings = vs.layoutBindings;
    if (ps) {
        key.pixelModule = PixelModuleFor(*ps, vs.info, error);
        if (!key.pixelModule) return VK_NULL_HANDLE;
        key.pixelEntry = ps->info.entryPoint;
        layoutBindings.insert(layoutBindings.end(), ps->layoutBindings.begin(),
                              ps->layoutBindings.end());
    }
    key.vertexModule = VertexModuleFor(vs, ps ? &ps->info : nullptr, error);
    if (!key.vertexModule) return VK_NULL_HANDLE;
    const PipelineLayout* layout = b.layouts().Get(std::move(layoutBindings), error);
    if (!layout) return VK_NULL_HANDLE;
    key.layout = layout->layout.get();
    key.renderPass = pass;
    key.topology = *topology;
    key.raster = DefaultRasterState();
    if (in.raster) {
        const auto raster = RasterStateFromDesc(*in.raster);
        if (!raster) {
            *error = "the rasterizer state cannot be made: nothing drawn";
            return VK_NULL_HANDLE;
        }
        key.raster = *raster;
    }
    key.depth = in.depth ? DefaultDepthState() : DepthState{0, 0, VK_COMPARE_OP_ALWAYS};
    key.hasColorTarget = in.color != nullptr;
    VkPipeline pipeline = caches.pipelines.Get(key, error);
    if (!pipeline) return VK_NULL_HANDLE;

    VkDescriptorSet set = VK_NULL_HANDLE;
    if (!layout->bindings.empty()) {
        const gpu::StageResources* resources = ResourcesFor(caches, in, *layout, error);
        if (!resources) return VK_NULL_HANDLE;
        set = WriteStageDescriptors(b, *layout, *resources, error);
        if (!set) return VK_NULL_HANDLE;
    }

    // Index buffer check before anything is recorded.
    VkIndexType indexType = VK_INDEX_TYPE_UINT32;
    if (indexed) {
        if (!in.indices.buffer) {
            *error = "no index buffer is bound: nothing drawn";
            return VK_NULL_HANDLE;
        }
        if (in.indexFormat == DXGI_FORMAT_R16_UINT) {
            indexType = VK_INDEX_TYPE_UINT16;
        } else if (in.indexFormat != DXGI_FORMAT_R32_UINT) {
            *error = "the index format is neither R16_UINT nor R32_UINT: nothing drawn";
            return VK_NULL_HANDLE;
        }
    }

    Submission& submission = b.submission();
    submission.RecordBarrier();
    VkCommandBuffer cmd = submission.Commands();
    VkRenderPassBeginInfo begin =
        Info<VkRenderPassBeginInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_BEGIN_INFO);
    begin.renderPass = pass;
    begin.framebuffer = framebuffer;
    begin.renderArea = {{0, 0}, extent};
    vkCmdBeginRenderPass(cmd, &begin, VK_SUBPASS_CONTENTS_INLINE);
    vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, pipeline);
    if (set) {
        vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_GRAPHICS, key.layout, 0, 1, &set, 0,
                                nullptr);
    }
    for (const auto& [slot, rate] : caches.slots) {
        const gpu::BufferRange& bound = in.vertexBuffers[slot];
        // An unbound slot reads zeros.
        VkBuffer handle = bound.buffer ? HandleOf(*bound.buffer) : b.zeroBuffer();
        VkDeviceSize offset = bound.buffer ? bound.offset : 0;
        vkCmdBindVertexBuffers(cmd, slot, 1, &handle, &offset);
        if (bound.buffer) MarkUsed(*bound.buffer);
    }
    if (indexed) {
        vkCmdBindIndexBuffer(cmd, HandleOf(*in.indices.buffer), in.indices.offset, indexType);
        MarkUsed(*in.indices.buffer);
    }
    const D3D11_VIEWPORT viewport =
        in.hasViewport
            ? in.viewport
            : D3D11_VIEWPORT{0.0f, 0.0f, float(extent.width), float(extent.height), 0.0f, 1.0f};
    const VkViewport vkViewport = ViewportToVk(viewport);
    vkCmdSetViewport(cmd, 0, 1, &vkViewport);
    const VkRect2D scissor{{0, 0}, extent};
    vkCmdSetScissor(cmd, 0, 1, &scissor);
    if (in.color) MarkUsed(in.color->image());
    if (in.depth) MarkUsed(in.depth->image());
    return cmd;
}

}  // namespace

}  // namespace gw::vk

namespace gw::gpu {

namespace {

// A draw of more vertices than this is drawn in parts, each submitted and waited for, so that
// one that runs past the time bound removes the device after about the bound instead of
// holding the queue (and the CPU driver) for minutes: 2^31 vertices of the quad shaders take
// some 150 s on the CPU driver. A multiple of 6, so that a part of a list ends on a whole
// primitive and a strip's next part starts on an even vertex and keeps its winding.
constexpr uint32_t kDrawPart = kDrawPartVertices;

// How many vertices of a part of `topology` the next part starts with again (a strip's shared
// vertices); false for a topology not cut into parts.
bool PartOf(D3D11_PRIMITIVE_TOPOLOGY topology, uint32_t* overlap) {
    switch (topology) {
        case D3D_PRIMITIVE_TOPOLOGY_POINTLIST:
        case D3D_PRIMITIVE_TOPOLOGY_LINELIST:
        case D3D_PRIMITIVE_TOPOLOGY_TRIANGLELIST:
            *overlap = 0;
            return true;
        case D3D_PRIMITIVE_TOPOLOGY_LINESTRIP:
            *overlap = 1;
            return true;
        case D3D_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
            *overlap = 2;
            return true;
        default:
            return false;
    }
}

// Records `record(first, count)` for the whole range at once when it is small, else part by
// part with a wait after each; false with *error when the device is removed on the way.
template <typename Record>
bool DrawInParts(vk::Backend& b, const DrawInputs& in, uint32_t count, uint32_t first,
                 std::string* error, Record&& record) {
    uint32_t overlap = 0;
    if (count <= kDrawPart || !PartOf(in.topology, &overlap)) return record(first, count);
    vk::Submission& submission = b.submission();
    const auto start = std::chrono::steady_clock::now();
    uint32_t done = 0;
    while (done < count) {
        const uint32_t part = std::min(kDrawPart, count - done);
        if (!record(first + done, part)) return false;
        const uint64_t serial = submission.RecordingSerial();
        if (!submission.WaitForSerial(serial, error)) return false;
        if (done + part >= count) break;
        done += part - overlap;
        const auto spent = std::chrono::duration_cast<std::chrono::nanoseconds>(
            std::chrono::steady_clock::now() - start);
        if (uint64_t(spent.count()) >= submission.timeoutNs()) {
            submission.Remove(DeviceRemoval::Hung);
            *error = "the draw ran past the time bound: the device is removed";
            return false;
        }
    }
    return true;
}

}  // namespace

bool CommandContext::Draw(const DrawInputs& in, uint32_t vertexCount, uint32_t firstVertex,
                          std::string* error) {
    vk::Backend& b = *state_->backend;
    return DrawInParts(b, in, vertexCount, firstVertex, error, [&](uint32_t first, uint32_t n) {
        VkCommandBuffer cmd = vk::BeginDraw(b, in, false, error);
        if (!cmd) return false;
        vkCmdDraw(cmd, n, 1, first, 0);
        vkCmdEndRenderPass(cmd);
        return true;
    });
}

bool CommandContext::DrawIndexed(const DrawInputs& in, uint32_t indexCount, uint32_t firstIndex,
                                 int32_t baseVertex, std::string* error) {
    vk::Backend& b = *state_->backend;
    return DrawInParts(b, in, indexCount, firstIndex, error, [&](uint32_t first, uint32_t n) {
        VkCommandBuffer cmd = vk::BeginDraw(b, in, true, error);
        if (!cmd) return false;
        vkCmdDrawIndexed(cmd, n, 1, first, baseVertex, 0);
        vkCmdEndRenderPass(cmd);
        return true;
    });
}

}  // namespace gw::gpu
