// Uniform-buffer variants of compute shaders: which bound views can be read through a uniform
// buffer, the variant's module, layout and pipeline, and its extra descriptors.
#include "d3d11/promoted_compute.h"

#include "d3d11/device.h"
#include "d3d11/shader_bindings.h"
#include "vulkan/vk_pipeline.h"
#include "vulkan/vk_submission.h"

#include <cstdio>

namespace gw::d3d11 {
namespace {

// Whether the view bound to t slot `slot` (or the zero buffer, when none is) can be bound as
// a uniform buffer on this device.
bool FitsUniformBuffer(const StageBindings& stage, uint32_t slot,
                       const VkPhysicalDeviceLimits& limits) {
    ShaderResourceViewBase* view = AsShaderResourceView(stage.shaderResources[slot].get());
    // An empty slot, or a view that is not a storage buffer, counts as fitting because
    // PromotedUniformSource hands out the zero buffer for both. The two tests must stay the same.
    if (!view || view->DescriptorType() != VK_DESCRIPTOR_TYPE_STORAGE_BUFFER) return true;
    const VkDescriptorBufferInfo range = view->Descriptor().buffer;
    // The range must have an explicit size, since VK_WHOLE_SIZE can't be compared with the limit.
    // With a minimum alignment of 256, an offset of 512 passes and one of 16 does not.
    return range.range != VK_WHOLE_SIZE && range.range <= limits.maxUniformBufferRange &&
           range.offset % limits.minUniformBufferOffsetAlignment == 0;
}

}  // namespace

// Keeps its own copy of the SPIR-V, entry point and bindings, from which Select builds variants
// later. A shader with no promotable slot stores nothing, and the zero in promotable_ makes Select
// return at once.
void PromotedComputeVariants::Init(Device& device, const shader::ShaderInfo& info) {
    const uint32_t maxBytes = device.backend().properties().limits.maxUniformBufferRange;
    promotable_ = vk::PromotableSlots(info.spirv, maxBytes);
    if (promotable_ == 0) return;
    spirv_ = info.spirv;
    entryPoint_ = info.entryPoint;
    bindings_ = info.bindings;
}

// Replaces the caller's layout and pipeline only when a variant exists for the current bindings.
// On every other path both outputs stay as they were, so the caller must fill them in beforehand.
void PromotedComputeVariants::Select(Device& device, const StageBindings& stage,
                                     const vk::PipelineLayout** layout, VkPipeline* pipeline) {
    lastPromoted_ = 0;
    if (promotable_ == 0) return;
    vk::Backend& b = device.backend();
    const VkPhysicalDeviceLimits& limits = b.properties().limits;
    uint32_t mask = 0;
    // Bit n of the mask stands for t slot n: if slots 0 and 2 are promotable and fit, the mask is
    // 0b101.
    for (uint32_t slot = 0; slot < vk::kMaxPromotedSlots; ++slot)
        if ((promotable_ >> slot) & 1u && FitsUniformBuffer(stage, slot, limits))
            mask |= 1u << slot;
    if (mask == 0) return;

    // The null entry goes in before the build, so a mask whose build fails stays null and is
    // neither built nor reported again.
    auto [it, fresh] = variants_.emplace(mask, nullptr);
    if (fresh) {
        auto variant = std::make_unique<Variant>();
        // Promotion rewrites the module in place, so it works on a copy and spirv_ stays usable
        // for other masks.
        std::vector<uint32_t> spirv = spirv_;
        std::vector<vk::LayoutBinding> layoutBindings =
            LayoutBindingsOf(bindings_, VK_SHADER_STAGE_COMPUTE_BIT);
        for (const vk::PromotedBuffer& p :
             vk::PromoteReadOnlyStorageBuffers(&spirv, limits.maxUniformBufferRange, mask))
            layoutBindings.push_back(
                {p.uniformBinding, VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER, VK_SHADER_STAGE_COMPUTE_BIT});
        std::string error;
        variant->layout = b.layouts().Get(std::move(layoutBindings), &error);
        if (variant->layout &&
            vk::CreateShaderModule(b.device(), spirv, &variant->module, &error) &&
            vk::CreateComputePipeline(b.device(), variant->module.get(), entryPoint_.c_str(),
                                      *variant->layout, &variant->pipeline, &error)) {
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
        // Set only once the variant is really in use; otherwise it keeps the zero from the top of
        // the call.
        lastPromoted_ = mask;
    }
}

// Hands pipelines and modules to the submission instead of destroying them here. The layout is not
// handed over, as it came from the back end's layouts().
void PromotedComputeVariants::Retire(vk::Submission& submission) {
    for (auto& [mask, variant] : variants_) {
        if (!variant) continue;
        submission.RetireValue(std::move(variant->pipeline));
        submission.RetireValue(std::move(variant->module));
    }
    variants_.clear();
}

vk::DescriptorSource PromotedUniformSource(const StageBindings& stage, uint32_t binding,
                                           const vk::DescriptorSource& zero) {
    // A binding below the base wraps to a huge unsigned slot, which the bound check below turns
    // into a null view.
    const uint32_t slot = binding - vk::kPromotedUniformBindingBase;
    ShaderResourceViewBase* view = AsShaderResourceView(
        slot < vk::kMaxPromotedSlots ? stage.shaderResources[slot].get() : nullptr);
    if (!view || view->DescriptorType() != VK_DESCRIPTOR_TYPE_STORAGE_BUFFER) return zero;
    view->MarkUsed();
    return view->Descriptor();
}

}  // namespace gw::d3d11
