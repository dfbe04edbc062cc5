// Image barriers, and the layout changes around copies.
#include "vulkan/vk_image_layout.h"

#include "vulkan/vk_subresources.h"

namespace gw::vk {

// Builds image barriers and records them as layout changes that make all later work on the queue
// wait for all earlier work. The overload taking an aspect and level count only forms a range for
// the other, which records the barrier.
VkImageMemoryBarrier ImageBarrier(VkImage image, const VkImageSubresourceRange& range,
                                  VkAccessFlags srcAccess, VkAccessFlags dstAccess,
                                  VkImageLayout from, VkImageLayout to) {
    VkImageMemoryBarrier barrier{};
    barrier.sType = VK_STRUCTURE_TYPE_IMAGE_MEMORY_BARRIER;
    barrier.srcAccessMask = srcAccess;
    barrier.dstAccessMask = dstAccess;
    barrier.oldLayout = from;
    barrier.newLayout = to;
    // Ignoring both families means no ownership transfer between queue families.
    barrier.srcQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.dstQueueFamilyIndex = VK_QUEUE_FAMILY_IGNORED;
    barrier.image = image;
    barrier.subresourceRange = range;
    return barrier;
}

void RecordLayoutChange(VkCommandBuffer cmd, VkImage image, VkImageAspectFlags aspect,
                        uint32_t levels, VkImageLayout from, VkImageLayout to) {
    RecordLayoutChange(cmd, image, SubresourceRange(aspect, 0, levels), from, to);
}

// `from` must be the range's current layout, or undefined, which lets the driver discard the
// contents.
void RecordLayoutChange(VkCommandBuffer cmd, VkImage image, const VkImageSubresourceRange& range,
                        VkImageLayout from, VkImageLayout to) {
    // The generic bits cover every kind of access, so callers need not name the uses before and
    // after.
    constexpr VkAccessFlags kAll = VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT;
    const VkImageMemoryBarrier barrier = ImageBarrier(image, range, kAll, kAll, from, to);
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                         VK_PIPELINE_STAGE_ALL_COMMANDS_BIT, 0, 0, nullptr, 0, nullptr, 1,
                         &barrier);
}

}  // namespace gw::vk
