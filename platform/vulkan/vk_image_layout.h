// Images live in the general layout. Copies want the transfer layouts (drivers may copy faster
// in them, and the validation layer says so), so a copy moves its images there and back.
#pragma once

#include <vulkan/vulkan.h>

#include <cstdint>

namespace gw::vk {

// A barrier moving `range` of `image` from layout `from` to `to`, on one queue family.
VkImageMemoryBarrier ImageBarrier(VkImage image, const VkImageSubresourceRange& range,
                                  VkAccessFlags srcAccess, VkAccessFlags dstAccess,
                                  VkImageLayout from, VkImageLayout to);

// Records a full-strength layout change of `range`: every earlier access finishes before it
// and every later access waits for it.
void RecordLayoutChange(VkCommandBuffer cmd, VkImage image, const VkImageSubresourceRange& range,
                        VkImageLayout from, VkImageLayout to);
// The same for `levels` mip levels (from level 0) of an image of one slice.
void RecordLayoutChange(VkCommandBuffer cmd, VkImage image, VkImageAspectFlags aspect,
                        uint32_t levels, VkImageLayout from, VkImageLayout to);

}  // namespace gw::vk
