// The command context's region copies (CopySubresourceRegion of textures): a box of one level
// to a point of another, between images or between an image and a staging texture's buffer.
// The images stay in the general layout, which copies may use: a level may then be copied to
// another level of the same image.
#include "vulkan/vk_resources.h"

namespace gw::gpu {

namespace {

VkExtent3D ExtentOf(const D3D11_BOX& box) {
    return {box.right - box.left, box.bottom - box.top, 1};
}

VkBufferImageCopy BufferRegion(const Image::State& image, uint32_t rowPitch, uint32_t x, uint32_t y,
                               uint32_t level, VkOffset3D imageOffset, VkExtent3D extent) {
    VkBufferImageCopy region{};
    region.bufferOffset = VkDeviceSize(y) * rowPitch + VkDeviceSize(x) * image.texelBytes;
    region.bufferRowLength = rowPitch / image.texelBytes;
    region.imageSubresource = {image.aspect, level, 0, 1};
    region.imageOffset = imageOffset;
    region.imageExtent = extent;
    return region;
}

}  // namespace

void CommandContext::CopyImageRegion(Image& dst, uint32_t dstLevel, uint32_t x, uint32_t y,
                                     Image& src, uint32_t srcLevel, const D3D11_BOX& box) {
    vk::Submission& submission = state_->backend->submission();
    VkCommandBuffer cmd = submission.Commands();
    if (!cmd) return;
    submission.RecordBarrier();
    const VkImageAspectFlags aspect = src.state().aspect;
    VkImageCopy region{};
    region.srcSubresource = {aspect, srcLevel, 0, 1};
    region.srcOffset = {int32_t(box.left), int32_t(box.top), 0};
    region.dstSubresource = {aspect, dstLevel, 0, 1};
    region.dstOffset = {int32_t(x), int32_t(y), 0};
    region.extent = ExtentOf(box);
    vkCmdCopyImage(cmd, vk::HandleOf(src), VK_IMAGE_LAYOUT_GENERAL, vk::HandleOf(dst),
                   VK_IMAGE_LAYOUT_GENERAL, 1, &region);
    vk::MarkUsed(src);
    vk::MarkUsed(dst);
}

void CommandContext::CopyImageRegionToBuffer(Buffer& dst, uint32_t rowPitch, uint32_t x, uint32_t y,
                                             Image& src, uint32_t srcLevel, const D3D11_BOX& box) {
    vk::Submission& submission = state_->backend->submission();
    VkCommandBuffer cmd = submission.Commands();
    if (!cmd) return;
    submission.RecordBarrier();
    const VkBufferImageCopy region =
        BufferRegion(src.state(), rowPitch, x, y, srcLevel,
                     {int32_t(box.left), int32_t(box.top), 0}, ExtentOf(box));
    vkCmdCopyImageToBuffer(cmd, vk::HandleOf(src), VK_IMAGE_LAYOUT_GENERAL, vk::HandleOf(dst), 1,
                           &region);
    vk::MarkUsed(src);
    vk::MarkUsed(dst);
}

void CommandContext::CopyBufferRegionToImage(Image& dst, uint32_t dstLevel, uint32_t x, uint32_t y,
                                             Buffer& src, uint32_t rowPitch, const D3D11_BOX& box) {
    vk::Submission& submission = state_->backend->submission();
    VkCommandBuffer cmd = submission.Commands();
    if (!cmd) return;
    submission.RecordBarrier();
    // The buffer's rows hold the source box; the image takes it at (x, y).
    const VkBufferImageCopy region =
        BufferRegion(dst.state(), rowPitch, box.left, box.top, dstLevel,
                     {int32_t(x), int32_t(y), 0}, ExtentOf(box));
    vkCmdCopyBufferToImage(cmd, vk::HandleOf(src), vk::HandleOf(dst), VK_IMAGE_LAYOUT_GENERAL, 1,
                           &region);
    vk::MarkUsed(src);
    vk::MarkUsed(dst);
}

}  // namespace gw::gpu
