// The command context's region copies (CopySubresourceRegion of textures): a box of one level
// of one slice to a point of another, between images or between an image and a staging texture's buffer.
// Only the subresources copied move to the transfer layouts and back (drivers may copy faster
// in them, and the validation layer says so), so a level or slice may be copied to another
// of the same image.
#include "vulkan/vk_image_layout.h"
#include "vulkan/vk_resources.h"
#include "vulkan/vk_subresources.h"

namespace gw::gpu {

namespace {

VkExtent3D ExtentOf(const D3D11_BOX& box) {
    return {box.right - box.left, box.bottom - box.top, 1};
}

// Moves one subresource of `image` between the general layout and a transfer layout.
void ToLayout(VkCommandBuffer cmd, const Image& image, Subresource at, VkImageLayout from,
              VkImageLayout to) {
    const Image::State& state = image.state();
    vk::RecordLayoutChange(cmd, state.image.get(),
                           vk::SubresourceRange(state.aspect, at.level, 1, at.layer, 1), from, to);
}

VkBufferImageCopy BufferRegion(const Image::State& image, uint64_t bufferOffset, uint32_t rowPitch,
                               uint32_t x, uint32_t y, Subresource at, VkOffset3D imageOffset,
                               VkExtent3D extent) {
    VkBufferImageCopy region{};
    region.bufferOffset =
        bufferOffset + VkDeviceSize(y) * rowPitch + VkDeviceSize(x) * image.texelBytes;
    region.bufferRowLength = rowPitch / image.texelBytes;
    region.imageSubresource = vk::SubresourceLayers(image.aspect, at);
    region.imageOffset = imageOffset;
    region.imageExtent = extent;
    return region;
}

}  // namespace

void CommandContext::CopyImageRegion(Image& dst, Subresource to, uint32_t x, uint32_t y,
                                     Image& src, Subresource from, const D3D11_BOX& box) {
    vk::Submission& submission = state_->backend->submission();
    VkCommandBuffer cmd = submission.Commands();
    if (!cmd) return;
    submission.RecordBarrier();
    const VkImageAspectFlags aspect = src.state().aspect;
    VkImageCopy region{};
    region.srcSubresource = vk::SubresourceLayers(aspect, from);
    region.srcOffset = {int32_t(box.left), int32_t(box.top), 0};
    region.dstSubresource = vk::SubresourceLayers(aspect, to);
    region.dstOffset = {int32_t(x), int32_t(y), 0};
    region.extent = ExtentOf(box);
    ToLayout(cmd, src, from, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    ToLayout(cmd, dst, to, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    vkCmdCopyImage(cmd, vk::HandleOf(src), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, vk::HandleOf(dst),
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    ToLayout(cmd, src, from, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL);
    ToLayout(cmd, dst, to, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL);
    vk::MarkUsed(src);
    vk::MarkUsed(dst);
}

void CommandContext::CopyImageRegionToBuffer(Buffer& dst, uint64_t bufferOffset, uint32_t rowPitch,
                                             uint32_t x, uint32_t y, Image& src, Subresource from,
                                             const D3D11_BOX& box) {
    vk::Submission& submission = state_->backend->submission();
    VkCommandBuffer cmd = submission.Commands();
    if (!cmd) return;
    submission.RecordBarrier();
    const VkBufferImageCopy region =
        BufferRegion(src.state(), bufferOffset, rowPitch, x, y, from,
                     {int32_t(box.left), int32_t(box.top), 0}, ExtentOf(box));
    ToLayout(cmd, src, from, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    vkCmdCopyImageToBuffer(cmd, vk::HandleOf(src), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           vk::HandleOf(dst), 1, &region);
    ToLayout(cmd, src, from, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL);
    vk::MarkUsed(src);
    vk::MarkUsed(dst);
}

void CommandContext::CopyBufferRegionToImage(Image& dst, Subresource to, uint32_t x, uint32_t y,
                                             Buffer& src, uint64_t bufferOffset, uint32_t rowPitch,
                                             const D3D11_BOX& box) {
    vk::Submission& submission = state_->backend->submission();
    VkCommandBuffer cmd = submission.Commands();
    if (!cmd) return;
    submission.RecordBarrier();
    // The buffer's rows hold the source box; the image takes it at (x, y).
    const VkBufferImageCopy region =
        BufferRegion(dst.state(), bufferOffset, rowPitch, box.left, box.top, to,
                     {int32_t(x), int32_t(y), 0}, ExtentOf(box));
    ToLayout(cmd, dst, to, VK_IMAGE_LAYOUT_GENERAL, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    vkCmdCopyBufferToImage(cmd, vk::HandleOf(src), vk::HandleOf(dst),
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1, &region);
    ToLayout(cmd, dst, to, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL);
    vk::MarkUsed(src);
    vk::MarkUsed(dst);
}

}  // namespace gw::gpu
