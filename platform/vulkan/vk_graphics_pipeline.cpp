// Graphics pipeline building and the pipeline, render-pass and framebuffer caches.
#include "vulkan/vk_graphics_pipeline.h"

#include "vulkan/vk_info.h"

#include <cstring>
#include <functional>

namespace gw::vk {

namespace {

// Turns the state of a draw into Vulkan objects and keeps them for reuse. The render pass comes
// first, since its handle is part of both the framebuffer key and the pipeline key. Each Get
// searches its map, creates the object on a miss and stores it only on success, so a failed
// request is tried again next time. The maps own the objects; callers receive plain handles that
// stay valid until the entry is forgotten or the cache is cleared. No lock guards the maps, so
// calls on one cache must not overlap.
void HashMix(size_t& seed, size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}

// Hashes the raw bytes of the value, so T must have no padding: gap bytes could differ between
// equal values, and a lookup would then miss. VertexBindingKey and VertexAttributeKey meet this,
// being three and four 4-byte fields.
template <typename T>
void HashBytes(size_t& seed, const T& value) {
    static_assert(std::is_trivially_copyable_v<T>);
    HashMix(seed, std::hash<std::string_view>{}(
                      std::string_view(reinterpret_cast<const char*>(&value), sizeof(T))));
}

// slopeScaledDepthBias is compared by value, so 0.0 and -0.0 count as the same state. It stays out
// of the hash below, where their different bytes would give equal keys different hashes.
bool SameRaster(const RasterState& a, const RasterState& b) {
    return a.polygonMode == b.polygonMode && a.cullMode == b.cullMode &&
           a.frontFace == b.frontFace && a.depthClip == b.depthClip && a.depthBias == b.depthBias &&
           a.depthBiasClamp == b.depthBiasClamp &&
           a.slopeScaledDepthBias == b.slopeScaledDepthBias && a.scissorEnable == b.scissorEnable;
}

}  // namespace

// Decides whether a cached pipeline fits, so a field that affects the built pipeline must be
// compared here; leaving one out would hand a draw a pipeline made for other state. Bindings and
// attributes compare in order, so the same elements listed differently make a second entry.
bool GraphicsPipelineKey::operator==(const GraphicsPipelineKey& o) const {
    return vertexModule == o.vertexModule && pixelModule == o.pixelModule &&
           vertexEntry == o.vertexEntry && pixelEntry == o.pixelEntry && layout == o.layout &&
           renderPass == o.renderPass && topology == o.topology && SameRaster(raster, o.raster) &&
           depth.testEnable == o.depth.testEnable && depth.writeEnable == o.depth.writeEnable &&
           depth.compareOp == o.depth.compareOp && hasColorTarget == o.hasColorTarget &&
           bindings == o.bindings && attributes == o.attributes;
}

// Covers only part of the key. Keys that differ just in a field left out, such as the entry names,
// polygonMode or hasColorTarget, collide and are told apart by operator==. The reverse is not
// allowed: a field hashed here must also be compared there, or equal keys could hash differently.
size_t GraphicsPipelineKeyHash::operator()(const GraphicsPipelineKey& key) const {
    size_t seed = 0;
    HashBytes(seed, key.vertexModule);
    HashBytes(seed, key.pixelModule);
    HashBytes(seed, key.layout);
    HashBytes(seed, key.renderPass);
    HashBytes(seed, key.topology);
    HashBytes(seed, key.raster.cullMode);
    HashBytes(seed, key.raster.depthClip);
    HashBytes(seed, key.depth.testEnable);
    for (const VertexBindingKey& b : key.bindings) HashBytes(seed, b);
    for (const VertexAttributeKey& a : key.attributes) HashBytes(seed, a);
    return seed;
}

// Fills create-info structures that point at one another and at the strings inside the key, so
// these locals and the key must stay alive until vkCreateGraphicsPipelines returns. On failure
// *out is left untouched.
bool BuildGraphicsPipeline(VkDevice device, const GraphicsPipelineKey& key, bool depthClamp,
                           UniquePipeline* out, std::string* error) {
    VkPipelineShaderStageCreateInfo stages[2]{};
    uint32_t stageCount = 0;
    stages[stageCount].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    stages[stageCount].stage = VK_SHADER_STAGE_VERTEX_BIT;
    stages[stageCount].module = key.vertexModule;
    stages[stageCount].pName = key.vertexEntry.c_str();
    ++stageCount;
    // Without a pixel module stageCount stays 1, and the zeroed second element is not read.
    if (key.pixelModule != VK_NULL_HANDLE) {
        stages[stageCount].sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
        stages[stageCount].stage = VK_SHADER_STAGE_FRAGMENT_BIT;
        stages[stageCount].module = key.pixelModule;
        stages[stageCount].pName = key.pixelEntry.c_str();
        ++stageCount;
    }

    std::vector<VkVertexInputBindingDescription> bindings;
    for (const VertexBindingKey& b : key.bindings)
        bindings.push_back({b.binding, b.stride, b.rate});
    std::vector<VkVertexInputAttributeDescription> attributes;
    for (const VertexAttributeKey& a : key.attributes) {
        attributes.push_back({a.location, a.binding, a.format, a.offset});
    }
    VkPipelineVertexInputStateCreateInfo vertexInput = Info<VkPipelineVertexInputStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_VERTEX_INPUT_STATE_CREATE_INFO);
    // Both vectors are complete by now; a later push_back could reallocate them and leave the
    // pointers below dangling. Empty vectors give counts of 0, which suits a vertex shader that
    // reads no vertex buffers.
    vertexInput.vertexBindingDescriptionCount = static_cast<uint32_t>(bindings.size());
    vertexInput.pVertexBindingDescriptions = bindings.data();
    vertexInput.vertexAttributeDescriptionCount = static_cast<uint32_t>(attributes.size());
    vertexInput.pVertexAttributeDescriptions = attributes.data();

    VkPipelineInputAssemblyStateCreateInfo assembly = Info<VkPipelineInputAssemblyStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_INPUT_ASSEMBLY_STATE_CREATE_INFO);
    assembly.topology = key.topology;

    VkPipelineViewportStateCreateInfo viewport = Info<VkPipelineViewportStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_VIEWPORT_STATE_CREATE_INFO);
    // The counts are part of the pipeline even though the rectangles are dynamic, which is why the
    // viewport and scissor pointers can stay null.
    viewport.viewportCount = 1;
    viewport.scissorCount = 1;

    VkPipelineRasterizationStateCreateInfo raster = Info<VkPipelineRasterizationStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_RASTERIZATION_STATE_CREATE_INFO);
    // In Vulkan, enabling depth clamp also turns off clipping at the near and far planes, which is
    // how depthClip = false is expressed. It needs a device feature, so depthClip = false with
    // depthClamp = false yields VK_FALSE.
    raster.depthClampEnable = (!key.raster.depthClip && depthClamp) ? VK_TRUE : VK_FALSE;
    raster.polygonMode = key.raster.polygonMode;
    raster.cullMode = key.raster.cullMode;
    raster.frontFace = key.raster.frontFace;
    // The clamp alone does not enable the bias, because there would be nothing to limit. A
    // depthBias of 0 with a slope of 1.5 enables it; 0 and 0.0 with a clamp of 0.01 does not.
    raster.depthBiasEnable =
        (key.raster.depthBias != 0 || key.raster.slopeScaledDepthBias != 0.0f) ? VK_TRUE : VK_FALSE;
    raster.depthBiasConstantFactor = static_cast<float>(key.raster.depthBias);
    raster.depthBiasClamp = key.raster.depthBiasClamp;
    raster.depthBiasSlopeFactor = key.raster.slopeScaledDepthBias;
    // Other widths need the wideLines feature.
    raster.lineWidth = 1.0f;

    VkPipelineMultisampleStateCreateInfo multisample = Info<VkPipelineMultisampleStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_MULTISAMPLE_STATE_CREATE_INFO);
    // Has to match the sample count of the attachments that RenderPassCache::Get describes.
    multisample.rasterizationSamples = VK_SAMPLE_COUNT_1_BIT;

    VkPipelineDepthStencilStateCreateInfo depth = Info<VkPipelineDepthStencilStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_DEPTH_STENCIL_STATE_CREATE_INFO);
    depth.depthTestEnable = key.depth.testEnable ? VK_TRUE : VK_FALSE;
    // Vulkan writes no depth while the depth test is disabled, so this has an effect only together
    // with testEnable.
    depth.depthWriteEnable = key.depth.writeEnable ? VK_TRUE : VK_FALSE;
    depth.depthCompareOp = key.depth.compareOp;
    depth.minDepthBounds = 0.0f;
    depth.maxDepthBounds = 1.0f;

    // No blending: the pixel shader's colour replaces what is there.
    VkPipelineColorBlendAttachmentState blendAttachment{};
    // The write mask applies even with blending off; left at zero, no colour would reach the
    // target.
    blendAttachment.colorWriteMask = VK_COLOR_COMPONENT_R_BIT | VK_COLOR_COMPONENT_G_BIT |
                                     VK_COLOR_COMPONENT_B_BIT | VK_COLOR_COMPONENT_A_BIT;
    VkPipelineColorBlendStateCreateInfo blend = Info<VkPipelineColorBlendStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_COLOR_BLEND_STATE_CREATE_INFO);
    // Must equal the colour attachment count of the subpass, so hasColorTarget has to agree with
    // the colour format the render pass was made for.
    blend.attachmentCount = key.hasColorTarget ? 1 : 0;
    blend.pAttachments = &blendAttachment;

    // Both must be set in the command buffer before drawing. In return, a new viewport or scissor
    // rectangle needs no new pipeline.
    const VkDynamicState dynamicStates[] = {VK_DYNAMIC_STATE_VIEWPORT, VK_DYNAMIC_STATE_SCISSOR};
    VkPipelineDynamicStateCreateInfo dynamic = Info<VkPipelineDynamicStateCreateInfo>(
        VK_STRUCTURE_TYPE_PIPELINE_DYNAMIC_STATE_CREATE_INFO);
    dynamic.dynamicStateCount = 2;
    dynamic.pDynamicStates = dynamicStates;

    VkGraphicsPipelineCreateInfo info =
        Info<VkGraphicsPipelineCreateInfo>(VK_STRUCTURE_TYPE_GRAPHICS_PIPELINE_CREATE_INFO);
    info.stageCount = stageCount;
    info.pStages = stages;
    info.pVertexInputState = &vertexInput;
    info.pInputAssemblyState = &assembly;
    info.pViewportState = &viewport;
    info.pRasterizationState = &raster;
    info.pMultisampleState = &multisample;
    info.pDepthStencilState = &depth;
    info.pColorBlendState = &blend;
    info.pDynamicState = &dynamic;
    info.layout = key.layout;
    info.renderPass = key.renderPass;
    info.subpass = 0;
    VkPipeline pipeline = VK_NULL_HANDLE;
    VkResult result =
        vkCreateGraphicsPipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
    if (result != VK_SUCCESS) {
        *error = VkError("vkCreateGraphicsPipelines", result);
        return false;
    }
    *out = UniquePipeline(device, pipeline);
    return true;
}

VkPipeline GraphicsPipelineCache::Get(const GraphicsPipelineKey& key, std::string* error) {
    auto found = pipelines_.find(key);
    if (found != pipelines_.end()) return found->second.get();
    UniquePipeline pipeline;
    if (!BuildGraphicsPipeline(device_, key, depthClamp_, &pipeline, error)) return VK_NULL_HANDLE;
    ++built_;
    // Read before the move below, which leaves the local owner holding VK_NULL_HANDLE.
    VkPipeline handle = pipeline.get();
    // The key is copied, so the caller can go on changing its own, as DrawCaches does with the one
    // key it reuses for every draw.
    pipelines_.emplace(key, std::move(pipeline));
    return handle;
}

VkRenderPass RenderPassCache::Get(VkFormat colorFormat, VkFormat depthFormat, std::string* error) {
    auto found = passes_.find({colorFormat, depthFormat});
    if (found != passes_.end()) return found->second.get();

    VkAttachmentDescription attachments[2]{};
    VkAttachmentReference colorRef{VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_GENERAL};
    VkAttachmentReference depthRef{VK_ATTACHMENT_UNUSED, VK_IMAGE_LAYOUT_GENERAL};
    // Serves as both the attachment total and the next free index. With two formats colour gets 0
    // and depth gets 1; with no colour format depth gets 0. FramebufferCache::Get packs its views
    // by the same rule, and the two must stay in step.
    uint32_t count = 0;
    for (VkFormat format : {colorFormat, depthFormat}) {
        if (format == VK_FORMAT_UNDEFINED) continue;
        VkAttachmentDescription& a = attachments[count];
        a.format = format;
        a.samples = VK_SAMPLE_COUNT_1_BIT;
        // Keeps what earlier passes and clears wrote; a clear or don't-care load would lose it
        // between draws.
        a.loadOp = VK_ATTACHMENT_LOAD_OP_LOAD;
        a.storeOp = VK_ATTACHMENT_STORE_OP_STORE;
        // Stencil values are not preserved across the pass; the pipelines built above leave the
        // stencil test off.
        a.stencilLoadOp = VK_ATTACHMENT_LOAD_OP_DONT_CARE;
        a.stencilStoreOp = VK_ATTACHMENT_STORE_OP_DONT_CARE;
        a.initialLayout = VK_IMAGE_LAYOUT_GENERAL;
        a.finalLayout = VK_IMAGE_LAYOUT_GENERAL;
        (format == colorFormat ? colorRef : depthRef).attachment = count;
        ++count;
    }
    VkSubpassDescription subpass{};
    subpass.pipelineBindPoint = VK_PIPELINE_BIND_POINT_GRAPHICS;
    subpass.colorAttachmentCount = colorFormat != VK_FORMAT_UNDEFINED ? 1 : 0;
    subpass.pColorAttachments = &colorRef;
    subpass.pDepthStencilAttachment = depthFormat != VK_FORMAT_UNDEFINED ? &depthRef : nullptr;

    VkRenderPassCreateInfo info =
        Info<VkRenderPassCreateInfo>(VK_STRUCTURE_TYPE_RENDER_PASS_CREATE_INFO);
    info.attachmentCount = count;
    info.pAttachments = attachments;
    info.subpassCount = 1;
    info.pSubpasses = &subpass;
    VkRenderPass pass = VK_NULL_HANDLE;
    VkResult result = vkCreateRenderPass(device_, &info, nullptr, &pass);
    if (result != VK_SUCCESS) {
        *error = VkError("vkCreateRenderPass", result);
        return VK_NULL_HANDLE;
    }
    passes_.emplace(std::make_pair(colorFormat, depthFormat), UniqueRenderPass(device_, pass));
    return pass;
}

VkFramebuffer FramebufferCache::Get(VkRenderPass pass, Attachment color, Attachment depth,
                                    VkExtent2D extent, std::string* error) {
    // Uses view ids because a driver may give a new view the handle value of a destroyed one, and
    // a match on the handle could then find the old view's framebuffer.
    const Key key{pass, color.id, depth.id, extent.width, extent.height};
    auto found = framebuffers_.find(key);
    if (found != framebuffers_.end()) return found->second.get();

    VkImageView views[2];
    uint32_t count = 0;
    // Which views are present must match the formats the pass was made for. For depth only, the
    // depth view lands in slot 0, where the pass expects it, and the unset second slot lies beyond
    // count.
    if (color.view != VK_NULL_HANDLE) views[count++] = color.view;
    if (depth.view != VK_NULL_HANDLE) views[count++] = depth.view;
    VkFramebufferCreateInfo info =
        Info<VkFramebufferCreateInfo>(VK_STRUCTURE_TYPE_FRAMEBUFFER_CREATE_INFO);
    info.renderPass = pass;
    info.attachmentCount = count;
    info.pAttachments = views;
    // Neither view may be smaller than this extent.
    info.width = extent.width;
    info.height = extent.height;
    info.layers = 1;
    VkFramebuffer framebuffer = VK_NULL_HANDLE;
    VkResult result = vkCreateFramebuffer(device_, &info, nullptr, &framebuffer);
    if (result != VK_SUCCESS) {
        *error = VkError("vkCreateFramebuffer", result);
        return VK_NULL_HANDLE;
    }
    framebuffers_.emplace(key, UniqueFramebuffer(device_, framebuffer));
    return framebuffer;
}

}  // namespace gw::vk
