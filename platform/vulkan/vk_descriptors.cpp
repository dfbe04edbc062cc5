// Cached pipeline layouts (one set) and descriptor-set writing.
#include "vulkan/vk_descriptors.h"

#include "spirv/group_packing.h"

#include "vulkan/vk_info.h"
#include "vulkan/vk_submission.h"

#include <algorithm>

namespace gw::vk {

// Makes pipeline layouts and fills descriptor sets that match them. Get reduces a binding list to
// a sorted, merged form and uses that as the cache key, so programs with equal bindings share one
// layout; the cache owns it and callers get a plain pointer. WriteDescriptorSet takes a set from
// the submission and writes one descriptor per layout binding, from sources given in the layout's
// merged order.
const PipelineLayout* PipelineLayoutCache::Get(std::vector<LayoutBinding> bindings,
                                               std::string* error) {
    // Sort and merge the same binding seen from several stages.
    std::sort(bindings.begin(), bindings.end());
    // Only the last merged entry is compared, which relies on the sort placing equal binding
    // numbers side by side.
    std::vector<LayoutBinding> merged;
    for (const LayoutBinding& b : bindings) {
        if (!merged.empty() && merged.back().binding == b.binding) {
            if (merged.back().type != b.type) {
                *error = "binding " + std::to_string(b.binding) +
                         " is used with two different descriptor types";
                return nullptr;
            }
            // Binding 3 seen once for the vertex stage and once for the fragment stage becomes one
            // entry with both stage bits.
            merged.back().stages |= b.stages;
        } else {
            merged.push_back(b);
        }
    }
    // Looking up the merged list means that neither the caller's order nor repeated bindings
    // create a second layout. Failed layouts are not stored, so a later call tries again.
    if (auto it = layouts_.find(merged); it != layouts_.end()) return it->second.get();

    std::vector<VkDescriptorSetLayoutBinding> vkBindings;
    for (const LayoutBinding& b : merged)
        vkBindings.push_back({b.binding, b.type, 1, b.stages, nullptr});
    VkDescriptorSetLayoutCreateInfo setInfo{};
    setInfo.sType = VK_STRUCTURE_TYPE_DESCRIPTOR_SET_LAYOUT_CREATE_INFO;
    setInfo.bindingCount = static_cast<uint32_t>(vkBindings.size());
    setInfo.pBindings = vkBindings.data();
    VkDescriptorSetLayout setLayout = VK_NULL_HANDLE;
    if (VkResult r = vkCreateDescriptorSetLayout(device_, &setInfo, nullptr, &setLayout);
        r != VK_SUCCESS) {
        *error = VkError("vkCreateDescriptorSetLayout", r);
        return nullptr;
    }
    auto entry = std::make_unique<PipelineLayout>();
    // A copy, because merged itself is moved into the map as the key below.
    entry->bindings = merged;
    // Owned from here on, so the set layout is destroyed if creating the pipeline layout fails.
    // The raw handle stays usable for layoutInfo meanwhile.
    entry->setLayout = UniqueDescriptorSetLayout(device_, setLayout);

    VkPipelineLayoutCreateInfo layoutInfo{};

    layoutInfo.sType = VK_STRUCTURE_TYPE_PIPELINE_LAYOUT_CREATE_INFO;
    layoutInfo.setLayoutCount = 1;
    layoutInfo.pSetLayouts = &setLayout;
    // A kernel that packs several groups into a workgroup reads the dispatch's group counts
    // here (spirv/group_packing.h); other programs leave the range unused.
    const VkPushConstantRange groupCounts{VK_SHADER_STAGE_COMPUTE_BIT, 0,
                                          spirv::kPackedGroupCountBytes};
    // Every layout declares this range, so it need not be part of the cache key: a packing program
    // and another with equal bindings can share a layout.
    layoutInfo.pushConstantRangeCount = 1;
    layoutInfo.pPushConstantRanges = &groupCounts;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    if (VkResult r = vkCreatePipelineLayout(device_, &layoutInfo, nullptr, &layout);
        r != VK_SUCCESS) {
        *error = VkError("vkCreatePipelineLayout", r);
        return nullptr;
    }
    entry->layout = UniquePipelineLayout(device_, layout);
    // Taken before entry is moved from. The map holds a unique_ptr, so the object keeps its
    // address as more layouts are added.
    const PipelineLayout* result = entry.get();
    layouts_.emplace(std::move(merged), std::move(entry));
    return result;
}

VkDescriptorSet WriteDescriptorSet(VkDevice device, Submission& submission,
                                   const PipelineLayout& layout,
                                   const std::vector<DescriptorSource>& sources,
                                   std::string* error) {
    // Checked before allocating, since the loop below indexes sources by the layout's positions.
    if (sources.size() != layout.bindings.size()) {
        *error = "descriptor count does not match the pipeline layout";
        return VK_NULL_HANDLE;
    }
    VkDescriptorSet set = submission.AllocateDescriptorSet(layout.setLayout.get(), error);
    // A layout without bindings still returns a real set, because Dispatch treats a null one as
    // failure and binds the set regardless.
    if (!set || layout.bindings.empty()) return set;

    std::vector<VkWriteDescriptorSet> writes(layout.bindings.size());
    for (size_t i = 0; i < layout.bindings.size(); ++i) {
        const LayoutBinding& b = layout.bindings[i];
        VkWriteDescriptorSet& w = writes[i];
        w = {};
        w.sType = VK_STRUCTURE_TYPE_WRITE_DESCRIPTOR_SET;
        w.dstSet = set;
        w.dstBinding = b.binding;
        w.descriptorCount = 1;
        w.descriptorType = b.type;
        switch (b.type) {
            case VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER:
            case VK_DESCRIPTOR_TYPE_STORAGE_BUFFER:
                // The write keeps a pointer into sources, so that vector must stay unchanged until
                // vkUpdateDescriptorSets returns.
                w.pBufferInfo = &sources[i].buffer;
                break;
            case VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER:
            case VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER:
                w.pTexelBufferView = &sources[i].texel;
                break;
            case VK_DESCRIPTOR_TYPE_SAMPLER:
            case VK_DESCRIPTOR_TYPE_COMBINED_IMAGE_SAMPLER:
                // No device takes a null sampler: refuse the set rather than crash in it.
                if (!sources[i].image.sampler) {
                    *error = "no sampler for binding " + std::to_string(b.binding);
                    return VK_NULL_HANDLE;
                }
                w.pImageInfo = &sources[i].image;
                break;
            default:
                w.pImageInfo = &sources[i].image;
                break;
        }
    }
    // All writes go in one call after the loop, so an early return above leaves the set unwritten.
    // This must happen before the set is bound.
    vkUpdateDescriptorSets(device, static_cast<uint32_t>(writes.size()), writes.data(), 0, nullptr);
    return set;
}

}  // namespace gw::vk
