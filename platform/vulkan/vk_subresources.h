// Which levels and array slices of an image a command or view touches, as Vulkan's ranges:
// one place for the subresource arithmetic the back end's image commands share.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

#include "gpu/resources.h"

namespace gw::vk {

// Levels firstLevel .. firstLevel + levels - 1 of slices firstLayer .. firstLayer + layers - 1.
inline VkImageSubresourceRange SubresourceRange(VkImageAspectFlags aspect, uint32_t firstLevel,
                                                uint32_t levels, uint32_t firstLayer = 0,
                                                uint32_t layers = 1) {
    return {aspect, firstLevel, levels, firstLayer, layers};
}

// Every level of every slice of an image described by desc.
inline VkImageSubresourceRange WholeImage(VkImageAspectFlags aspect, const gpu::ImageDesc& desc) {
    return SubresourceRange(aspect, 0, desc.levels, 0, desc.layers);
}

// What a view sees.
inline VkImageSubresourceRange RangeOfView(VkImageAspectFlags aspect, const gpu::ViewRange& r) {
    return SubresourceRange(aspect, r.firstLevel, r.levels, r.firstLayer, r.layers);
}

// One level of `layers` slices from `firstLayer`, for copies.
inline VkImageSubresourceLayers SubresourceLayers(VkImageAspectFlags aspect, uint32_t level,
                                                  uint32_t firstLayer = 0, uint32_t layers = 1) {
    return {aspect, level, firstLayer, layers};
}

inline VkImageSubresourceLayers SubresourceLayers(VkImageAspectFlags aspect,
                                                  gpu::Subresource s) {
    return SubresourceLayers(aspect, s.level, s.layer, 1);
}

}  // namespace gw::vk
