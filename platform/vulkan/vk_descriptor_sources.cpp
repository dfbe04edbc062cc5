// Descriptor sets from bound stage resources: binding number -> register class and slot ->
// bound range, view or sampler (or the zero buffer).
#include "vulkan/vk_descriptor_sources.h"

#include "vulkan/vk_backend.h"
#include "vulkan/vk_buffer_views.h"
#include "vulkan/vk_compute_program.h"
#include "vulkan/vk_resources.h"
#include "spirv/image_formats.h"
#include "spirv/loop_bound.h"

#include <algorithm>

namespace gw::vk {

// Resolves a shader's resources in two stages: reflection becomes layout bindings, and bound
// resources become one descriptor source per binding of that layout. LayoutBindingsOf fixes each
// binding's type, stages and arrayed flag when a layout is made. WriteStageDescriptors runs for
// each dispatch, picks a source by binding number and marks the buffers and images it takes as
// used by the batch. Every source is resolved before the set is written, so a failure on the way
// returns a null set.
VkDescriptorType DescriptorTypeOf(shader::DescriptorKind kind) {
    switch (kind) {
        case shader::DescriptorKind::UniformBuffer:
            return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
        case shader::DescriptorKind::StorageBuffer:
            return VK_DESCRIPTOR_TYPE_STORAGE_BUFFER;
        case shader::DescriptorKind::SampledImage:
            return VK_DESCRIPTOR_TYPE_SAMPLED_IMAGE;
        case shader::DescriptorKind::Sampler:
            return VK_DESCRIPTOR_TYPE_SAMPLER;
        case shader::DescriptorKind::UniformTexelBuffer:
            return VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER;
        case shader::DescriptorKind::StorageTexelBuffer:
            return VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER;
        case shader::DescriptorKind::StorageImage:
            return VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
    }
    // Reached only by a value none of the cases list. Leaving out a default lets the compiler warn
    // when a new kind has no case.
    return VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
}

std::vector<LayoutBinding> LayoutBindingsOf(const std::vector<shader::ResourceBinding>& bindings,
                                            const std::vector<uint32_t>& spirv,
                                            VkShaderStageFlags stages) {
    // The arrayed flag comes from the module's words, and WriteStageDescriptors later compares it
    // with the bound view before using that view.
    const std::vector<uint32_t> arrayed = spirv::ArrayedImageBindings(spirv);
    std::vector<LayoutBinding> out;
    for (const auto& b : bindings) {
        const bool isArray = std::find(arrayed.begin(), arrayed.end(), b.binding) != arrayed.end();
        out.push_back({b.binding, DescriptorTypeOf(b.kind), stages, isArray});
    }
    return out;
}

VkDescriptorSet WriteStageDescriptors(Backend& b, const PipelineLayout& layout,
                                      const gpu::StageResources& bound, std::string* error) {
    const VkDeviceSize maxUniform = b.properties().limits.maxUniformBufferRange;
    // The zero buffer also fills uniform descriptors, so its range must stay within the device's
    // uniform limit.
    const VkDeviceSize zeroRange = std::min<VkDeviceSize>(Backend::kZeroBufferSize, maxUniform);
    const DescriptorSource zero{{b.zeroBuffer(), 0, zeroRange}, {}};

    // sources[i] must describe layout.bindings[i], since WriteDescriptorSet pairs them by index.
    // An entry left untouched stays null.
    std::vector<DescriptorSource> sources(layout.bindings.size());
    for (size_t i = 0; i < layout.bindings.size(); ++i) {
        const LayoutBinding& lb = layout.bindings[i];
        DescriptorSource& src = sources[i];
        const uint32_t n = lb.binding;
        // The order of these tests matters: the last branch takes every number that no earlier
        // test claimed, so a new binding range needs its own test ahead of it.
        if (n == spirv::kLoopAbortBinding) {  // the word that stops loops (spirv/loop_bound.h)
            src.buffer = {b.abortFlagBuffer(), 0, Backend::kAbortFlagSize};
        } else if (n >= spirv::kPromotedUniformBindingBase) {  // a t slot read as a uniform buffer
            // The number holds both slot and block. If there were 16 promotable slots, 35 past the
            // base would be t slot 35 % 16 = 3 and block 35 / 16 = 2.
            src = PromotedUniformSource(b, bound, n, zero);
        } else if (IsTypedViewDescriptor(lb.type)) {
            // Typed views sit in the t or u class only, so one comparison finds the base to
            // subtract.
            const uint32_t base = n < shader::kUnorderedAccessBindingBase
                                      ? shader::kShaderResourceBindingBase
                                      : shader::kUnorderedAccessBindingBase;
            if (!TypedViewSource(b, lb, n - base, bound, &src, error)) return VK_NULL_HANDLE;
        } else if (n < shader::kSamplerBindingBase) {  // b slot
            const uint32_t slot = n - shader::kConstantBufferBindingBase;
            // A slot past the array becomes a null pointer and is treated as unbound, so the array
            // is not read out of bounds.
            const gpu::BufferRange* cb =
                slot < shader::kMaxConstantBufferSlots ? &bound.constants[slot] : nullptr;
            if (cb && cb->buffer) {
                // A range above the limit is cut, not refused: 100000 bytes under a limit of 65536
                // bind as the first 65536.
                src.buffer = {HandleOf(*cb->buffer), cb->offset,
                              std::min<VkDeviceSize>(cb->size, maxUniform)};
                MarkUsed(*cb->buffer);
            } else {
                src = zero;
            }
        } else if (n < shader::kShaderResourceBindingBase) {  // s slot
            const uint32_t slot = n - shader::kSamplerBindingBase;
            const gpu::Sampler* s =
                slot < shader::kMaxSamplerSlots ? bound.samplers[slot] : nullptr;
            // A sampler cannot be left null, because WriteDescriptorSet refuses one, so an empty
            // slot takes the default sampler.
            if (!s && !(s = b.DefaultSampler(error))) return VK_NULL_HANDLE;
            src.image.sampler = HandleOf(*s);
        } else if (n < shader::kUnorderedAccessBindingBase) {  // t slot
            const uint32_t slot = n - shader::kShaderResourceBindingBase;
            const bool inRange = slot < shader::kMaxShaderResourceSlots;
            if (lb.type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER) {
                const gpu::BufferRange* range = inRange ? &bound.buffers[slot] : nullptr;
                if (range && range->buffer) {
                    src.buffer = {HandleOf(*range->buffer), range->offset, range->size};
                    MarkUsed(*range->buffer);
                } else {
                    src = zero;
                }
            } else if (const gpu::ImageView* view = inRange ? bound.textures[slot] : nullptr;
                       view && view->range().array == lb.arrayedImage) {
                // The layout named here must be the one the image is in when the shader reads it.
                // The sampler is null because samplers have bindings of their own.
                src.image = {VK_NULL_HANDLE, HandleOf(*view), VK_IMAGE_LAYOUT_GENERAL};
                MarkUsed(view->image());
            }  // an unbound image, or a view of the other kind (array or not), stays a null
               // descriptor: it reads zero
        } else {  // u slot
            const uint32_t slot = n - shader::kUnorderedAccessBindingBase;
            const gpu::BufferRange* range =
                slot < shader::kMaxUnorderedAccessSlots ? &bound.unordered[slot] : nullptr;
            if (range && range->buffer) {
                src.buffer = {HandleOf(*range->buffer), range->offset, range->size};
                MarkUsed(*range->buffer);
            } else if (b.capabilities().nullDescriptor) {
                // Vulkan requires offset 0 and VK_WHOLE_SIZE when the buffer handle is null.
                src.buffer = {VK_NULL_HANDLE, 0, VK_WHOLE_SIZE};  // reads 0, writes dropped
            } else {
                // Without null descriptors the writes need real memory. They go to a separate
                // buffer because other unbound slots read the zero buffer and rely on its
                // contents.
                src.buffer = {b.discardBuffer(), 0, Backend::kZeroBufferSize};
            }
        }
    }
    return WriteDescriptorSet(b.device(), b.submission(), layout, sources, error);
}

}  // namespace gw::vk
