// Uniform-buffer variants of compute shaders: which bound views can be read through uniform
// buffers and through how many, the variant's module, layout and pipeline, its extra descriptors.
#include "vulkan/vk_compute_program.h"
#include "vulkan/vk_backend.h"

#include "d3d11/buffer.h"
#include "d3d11/device.h"
#include "d3d11/shader_resource_view.h"
#include "d3d11/shader_bindings.h"
#include "vulkan/vk_pipeline.h"
#include "vulkan/vk_submission.h"

#include <algorithm>
#include <cstdio>

namespace gw::d3d11 {
namespace {

vk::UniformBlockLimits BlockLimitsOf(const VkPhysicalDeviceLimits& limits) {
    vk::UniformBlockLimits out;
    out.maxBytes = limits.maxUniformBufferRange;
    out.offsetAlignment = uint32_t(limits.minUniformBufferOffsetAlignment);
    return out;
}

// The uniform buffers the view bound to t slot `slot` (or the zero buffer, when none is) is
// read through on this device: 1 when it fits one, more when it must be split, 0 when it
// cannot be bound as uniform buffers at all.
uint32_t UniformBlocksOfView(const StageBindings& stage, uint32_t slot, uint32_t stride,
                             const VkPhysicalDeviceLimits& limits) {
    ShaderResourceViewBase* view = AsShaderResourceView(stage.shaderResources[slot].get());
    if (!view || view->DescriptorType() != VK_DESCRIPTOR_TYPE_STORAGE_BUFFER) return 1;
    const VkDescriptorBufferInfo range = view->Descriptor().buffer;
    if (range.range == VK_WHOLE_SIZE || range.offset % limits.minUniformBufferOffsetAlignment != 0)
        return 0;
    return vk::UniformBlocksFor(range.range, stride, BlockLimitsOf(limits));
}

// The element size of the buffer a view reads, from its description.
uint32_t StrideOfView(ShaderResourceViewBase* view) {
    ID3D11Resource* resource = nullptr;
    view->GetResource(&resource);
    Buffer* buffer = resource ? AsBuffer(resource) : nullptr;
    const uint32_t stride = buffer ? buffer->desc().StructureByteStride : 0;
    if (resource) resource->Release();
    return stride;
}

}  // namespace

void PromotedComputeVariants::Init(Device& device, const shader::ShaderInfo& info) {
    const uint32_t maxBytes = device.backend().properties().limits.maxUniformBufferRange;
    std::vector<uint32_t> probe = info.spirv;
    for (const vk::PromotedBuffer& p : vk::PromoteReadOnlyStorageBuffers(&probe, maxBytes)) {
        promotable_ |= 1u << p.slot;
        strides_[p.slot] = p.stride;
    }
    if (promotable_ == 0) return;
    spirv_ = info.spirv;
    entryPoint_ = info.entryPoint;
    bindings_ = info.bindings;
    for (const shader::ResourceBinding& b : bindings_)
        if (b.kind == shader::DescriptorKind::UniformBuffer) ++ownUniformBuffers_;
}

void PromotedComputeVariants::Select(Device& device, const StageBindings& stage,
                                     const vk::PipelineLayout** layout, VkPipeline* pipeline) {
    lastPromoted_ = 0;
    lastBlocks_ = {};
    if (promotable_ == 0) return;
    vk::Backend& b = device.backend();
    const VkPhysicalDeviceLimits& limits = b.properties().limits;
    // Uniform buffers left for promoted views once the shader's own are counted.
    const uint32_t deviceMax =
        std::min(limits.maxPerStageDescriptorUniformBuffers, limits.maxDescriptorSetUniformBuffers);
    uint32_t spare = deviceMax > ownUniformBuffers_ ? deviceMax - ownUniformBuffers_ : 0;
    BlockCounts blocks{};
    uint32_t mask = 0;
    for (uint32_t slot = 0; slot < vk::kMaxPromotedSlots; ++slot) {
        if (!((promotable_ >> slot) & 1u)) continue;
        const uint32_t count = UniformBlocksOfView(stage, slot, strides_[slot], limits);
        if (count == 0 || count > vk::kMaxUniformBlocksPerBuffer || count > spare) continue;
        blocks[slot] = count;
        spare -= count;
        mask |= 1u << slot;
    }
    if (mask == 0) return;

    auto [it, fresh] = variants_.emplace(blocks, nullptr);
    if (fresh) {
        auto variant = std::make_unique<Variant>();
        std::vector<uint32_t> spirv = spirv_;
        std::vector<vk::LayoutBinding> layoutBindings =
            LayoutBindingsOf(bindings_, VK_SHADER_STAGE_COMPUTE_BIT);
        for (const vk::PromotedBuffer& p :
             vk::PromoteReadOnlyStorageBuffers(&spirv, BlockLimitsOf(limits), blocks))
            for (uint32_t block = 0; block < p.blocks; ++block)
                layoutBindings.push_back({vk::PromotedUniformBinding(p.slot, block),
                                          VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
                                          VK_SHADER_STAGE_COMPUTE_BIT});
        std::string error;
        variant->layout = b.layouts().Get(std::move(layoutBindings), &error);
        // Its barriers relaxed as the shader's own pipeline has them, where that is sound.
        const vk::ComputeModuleWords words = vk::PrepareComputeModule(spirv, b.capabilities());
        if (variant->layout &&
            vk::CreateShaderModule(b.device(), words.spirv, &variant->module, &error) &&
            vk::CreateComputePipeline(b.device(), variant->module.get(), entryPoint_.c_str(),
                                      *variant->layout, &variant->pipeline, &error,
                                      words.requiredSubgroupSize)) {
            it->second = std::move(variant);
        } else {
            // The shader's own pipeline still works; say once why this one does not.
            std::fprintf(stderr, "glintwork: uniform-buffer variant of a compute shader: %s\n",
                         error.c_str());
        }
    }
    if (it->second) {
        *layout = it->second->layout;
        *pipeline = it->second->pipeline.get();
        lastPromoted_ = mask;
        lastBlocks_ = blocks;
    }
}

void PromotedComputeVariants::Retire(vk::Submission& submission) {
    for (auto& [blocks, variant] : variants_) {
        if (!variant) continue;
        submission.RetireValue(std::move(variant->pipeline));
        submission.RetireValue(std::move(variant->module));
    }
    variants_.clear();
}

vk::DescriptorSource PromotedUniformSource(const StageBindings& stage, uint32_t binding,
                                           const vk::DescriptorSource& zero) {
    const uint32_t slot = (binding - vk::kPromotedUniformBindingBase) % vk::kMaxPromotedSlots;
    const uint32_t block = (binding - vk::kPromotedUniformBindingBase) / vk::kMaxPromotedSlots;
    ShaderResourceViewBase* view = AsShaderResourceView(stage.shaderResources[slot].get());
    if (!view || view->DescriptorType() != VK_DESCRIPTOR_TYPE_STORAGE_BUFFER) return zero;
    vk::DescriptorSource source = view->Descriptor();
    VkDescriptorBufferInfo& range = source.buffer;
    if (range.range == VK_WHOLE_SIZE) return zero;
    // A view that fits is block 0 whole; a larger one is split into blocks of whole elements
    // (see UniformBlocksFor), the last ending at the view's end.
    const vk::UniformBlockLimits limits = BlockLimitsOf(view->backend().properties().limits);
    const uint32_t stride = StrideOfView(view);
    const VkDeviceSize blockBytes =
        range.range <= limits.maxBytes
            ? range.range
            : VkDeviceSize(vk::ElementsPerUniformBlock(stride, limits)) * stride;
    const VkDeviceSize start = block * blockBytes;
    if (blockBytes == 0 || start >= range.range) return zero;
    range.offset += start;
    range.range = std::min(blockBytes, range.range - start);
    view->MarkUsed();
    return source;
}

}  // namespace gw::d3d11
