// The command context's copies, writes, clears, submission and CPU waits. Each command is
// recorded after a full memory barrier and marks what it touches; images move to the transfer
// layouts around a copy and back to the general layout after it.
#include "vulkan/vk_image_layout.h"
#include "vulkan/vk_resources.h"
#include "vulkan/vk_state_mapping.h"
#include "vulkan/vk_subresources.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace gw::gpu {

namespace {

constexpr uint32_t kRowAlignment = 256;  // rows of staging and upload buffers start here

// Rows of `src` (`pitch` bytes apart) into `extent` of subresource `at` of `dst` at `offset`.
VkBufferImageCopy BufferRegion(const Image::State& image, uint32_t pitch, VkDeviceSize bufferOffset,
                               Subresource at, VkOffset3D offset, VkExtent3D extent) {
    // The zeroed bufferImageHeight means the slice in the buffer is exactly as tall as the copied
    // extent, with no spare rows.
    VkBufferImageCopy region{};
    region.bufferOffset = bufferOffset;
    // Vulkan counts this in texels, not bytes: a pitch of 512 with 4-byte texels gives 128. The
    // pitch must be a whole multiple of texelBytes, as the division drops a remainder and the rows
    // would drift.
    region.bufferRowLength = pitch / image.texelBytes;
    region.imageSubresource = vk::SubresourceLayers(image.aspect, at);
    region.imageOffset = offset;
    region.imageExtent = extent;
    return region;
}

// Level 0 of every slice, one after the other in a buffer of rows `pitch` bytes apart.
std::vector<VkBufferImageCopy> SliceRegions(const Image::State& image, uint32_t pitch) {
    std::vector<VkBufferImageCopy> regions;
    // Widened before multiplying so that large images do not overflow 32 bits. With a pitch of 512
    // and a height of 100 a slice takes 51200 bytes, so layer 2 starts at 102400.
    const VkDeviceSize slice = VkDeviceSize(pitch) * image.desc.height;
    for (uint32_t layer = 0; layer < image.desc.layers; ++layer)
        regions.push_back(BufferRegion(image, pitch, layer * slice, {0, layer}, {0, 0, 0},
                                       {image.desc.width, image.desc.height, 1}));
    return regions;
}

// Shared by WriteImage and CopyBufferToImage. Only dst is marked here; keeping src alive and
// unchanged until the GPU has read it is up to the caller.
void RecordBufferToImage(vk::Submission& submission, Image& dst, VkBuffer src,
                         const std::vector<VkBufferImageCopy>& regions) {
    const Image::State& image = dst.state();
    submission.RecordBarrier();
    VkCommandBuffer cmd = submission.Commands();
    VkImage handle = image.image.get();
    // The whole image changes layout even when the regions cover one box of one level, so all its
    // subresources stay in the same layout between commands. Naming the general layout as the old
    // one, not undefined, keeps the texels outside the regions.
    const VkImageSubresourceRange whole = vk::WholeImage(image.aspect, image.desc);
    vk::RecordLayoutChange(cmd, handle, whole, VK_IMAGE_LAYOUT_GENERAL,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    vkCmdCopyBufferToImage(cmd, src, handle, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                           uint32_t(regions.size()), regions.data());
    vk::RecordLayoutChange(cmd, handle, whole, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                           VK_IMAGE_LAYOUT_GENERAL);
    vk::MarkUsed(dst);
}

}  // namespace

uint32_t StagingRowPitch(uint32_t width, uint32_t texelBytes) {
    const uint32_t tight = width * texelBytes;
    // Rounds up to the next multiple: 100 texels of 4 bytes are 400 bytes and give 512, while 64
    // texels are exactly 256 and stay so. The sum is done in 32 bits, so the row must fit with
    // room for the rounding.
    return (tight + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

CommandContext::CommandContext(std::unique_ptr<State> state) : state_(std::move(state)) {}
CommandContext::~CommandContext() = default;

// ---- Submission and waits ----

bool CommandContext::SubmitIfLarge(std::string* error) {
    return state_->backend->submission().SubmitIfLarge(error);
}

bool CommandContext::Submit(std::string* error) {
    return state_->backend->submission().Submit(error);
}

// Tells whether the CPU may touch the buffer, judged by the serial of its last marked use.
// StillDrawing comes back only when mayWait is false; error matters only with Failed.
CpuAccess CommandContext::WaitForCpu(const Buffer& buffer, bool mayWait, std::string* error) {
    vk::Submission& submission = state_->backend->submission();
    const uint64_t lastUse = buffer.state().lastUse;
    if (submission.IsComplete(lastUse)) return CpuAccess::Ready;
    if (!mayWait) {
        // Sends off what has been recorded so far. Without this a caller that polls could ask
        // forever about a use that was never submitted.
        if (!submission.Submit(error)) return CpuAccess::Failed;
        return submission.IsComplete(lastUse) ? CpuAccess::Ready : CpuAccess::StillDrawing;
    }
    return submission.WaitForSerial(lastUse, error) ? CpuAccess::Ready : CpuAccess::Failed;
}

DeviceRemoval CommandContext::removal() const {
    return state_->backend->submission().removal();
}

// ---- Buffers ----

void CommandContext::CopyBuffer(Buffer& dst, uint64_t dstOffset, Buffer& src, uint64_t srcOffset,
                                uint64_t size) {
    vk::Submission& submission = state_->backend->submission();
    VkCommandBuffer cmd = submission.Commands();
    // With no command buffer nothing is recorded and neither buffer is marked, so their last use
    // stays as it was.
    if (!cmd) return;
    submission.RecordBarrier();
    // The source offset comes first here, the reverse of this method's parameter order.
    const VkBufferCopy region{srcOffset, dstOffset, size};
    vkCmdCopyBuffer(cmd, vk::HandleOf(src), vk::HandleOf(dst), 1, &region);
    // Being read counts as a use too: the CPU must not overwrite src before the GPU has copied
    // from it.
    vk::MarkUsed(src);
    vk::MarkUsed(dst);
}

bool CommandContext::WriteBuffer(Buffer& dst, uint64_t offset, const void* data, uint64_t size,
                                 std::string* error) {
    vk::Backend& b = *state_->backend;
    // Rounds only the staging allocation up to a multiple of 4 (5 becomes 8, 8 stays 8); the
    // copies below still move exactly size bytes.
    const VkDeviceSize stagingSize = (size + 3) & ~VkDeviceSize(3);
    vk::BufferAllocation upload;
    if (!b.AcquireBuffer(stagingSize, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, vk::MemoryUse::CpuToGpu,
                         &upload, error))
        return false;
    // The data is taken now, although the GPU copies it later, so the caller may reuse its memory
    // on return.
    std::memcpy(upload.mapped, data, size);
    VkCommandBuffer cmd = b.submission().Commands();
    if (!cmd) {
        *error = "cannot begin a command buffer";
        return false;
    }
    b.submission().RecordBarrier();
    const VkBufferCopy region{0, offset, size};  // buffer copies may start and end at any byte
    vkCmdCopyBuffer(cmd, upload.buffer.get(), vk::HandleOf(dst), 1, &region);
    vk::MarkUsed(dst);
    // The GPU reads the staging buffer only when this submission runs, so it is handed back with
    // the serial being recorded. That serial must be read before anything submits.
    b.RecycleBuffer(std::move(upload), b.submission().RecordingSerial());
    return true;
}

void CommandContext::ZeroBuffer(Buffer& dst) {
    vk::Submission& submission = state_->backend->submission();
    VkCommandBuffer cmd = submission.Commands();
    if (!cmd) return;
    submission.RecordBarrier();
    // The fill writes 32-bit words, so Vulkan wants the size passed here to be a multiple of 4.
    vkCmdFillBuffer(cmd, vk::HandleOf(dst), 0, dst.size(), 0);
    vk::MarkUsed(dst);
}

// ---- Images ----

bool CommandContext::WriteImage(Image& dst, Subresource at, const D3D11_BOX& box, const void* data,
                                uint32_t rowPitch, std::string* error) {
    vk::Backend& b = *state_->backend;
    const uint32_t texelBytes = dst.state().texelBytes;
    // Right and bottom are exclusive: left 16 and right 80 give 64 texels. The subtraction is
    // unsigned, so the box must not be inverted. Its front and back are not read; one depth slice
    // is written.
    const uint32_t width = box.right - box.left;
    const uint32_t height = box.bottom - box.top;
    const uint32_t rowBytes = width * texelBytes;
    const uint32_t pitch = StagingRowPitch(width, texelBytes);
    vk::BufferAllocation upload;
    if (!b.AcquireBuffer(VkDeviceSize(pitch) * height, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                         vk::MemoryUse::CpuToGpu, &upload, error))
        return false;
    const auto* src = static_cast<const uint8_t*>(data);
    // A rowPitch of 0 means the caller's rows are tightly packed.
    const uint32_t srcPitch = rowPitch ? rowPitch : rowBytes;
    auto* bytes = static_cast<uint8_t*>(upload.mapped);
    // Row by row, as the two pitches differ: at 100 texels of 4 bytes from tight data, row 2 goes
    // from byte 800 to byte 1024. The padding after each row stays unwritten, and the copy skips
    // it.
    for (uint32_t y = 0; y < height; ++y)
        std::memcpy(bytes + size_t(y) * pitch, src + size_t(y) * srcPitch, rowBytes);
    RecordBufferToImage(b.submission(), dst, upload.buffer.get(),
                        {BufferRegion(dst.state(), pitch, 0, at,
                                      {int32_t(box.left), int32_t(box.top), 0},
                                      {width, height, 1})});
    b.RecycleBuffer(std::move(upload), b.submission().RecordingSerial());
    return true;
}

// src must hold level 0 of each slice in turn, rows rowPitch apart; other levels keep their
// contents.
void CommandContext::CopyBufferToImage(Image& dst, Buffer& src, uint32_t rowPitch) {
    RecordBufferToImage(state_->backend->submission(), dst, vk::HandleOf(src),
                        SliceRegions(dst.state(), rowPitch));
    vk::MarkUsed(src);
}

void CommandContext::CopyImageToBuffer(Buffer& dst, uint32_t rowPitch, Image& src) {
    vk::Submission& submission = state_->backend->submission();
    const Image::State& image = src.state();
    submission.RecordBarrier();
    VkCommandBuffer cmd = submission.Commands();
    // The same regions as CopyBufferToImage uses, so a buffer filled here can be copied back with
    // the same pitch.
    const std::vector<VkBufferImageCopy> regions = SliceRegions(image, rowPitch);
    VkImage handle = image.image.get();
    const VkImageSubresourceRange whole = vk::WholeImage(image.aspect, image.desc);
    vk::RecordLayoutChange(cmd, handle, whole, VK_IMAGE_LAYOUT_GENERAL,
                           VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    vkCmdCopyImageToBuffer(cmd, handle, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, vk::HandleOf(dst),
                           uint32_t(regions.size()), regions.data());
    vk::RecordLayoutChange(cmd, handle, whole, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           VK_IMAGE_LAYOUT_GENERAL);
    vk::MarkUsed(src);
    // This mark is what lets WaitForCpu on dst cover the copy before the CPU reads the result.
    vk::MarkUsed(dst);
}

void CommandContext::CopyImage(Image& dst, Image& src) {
    vk::Submission& submission = state_->backend->submission();
    submission.RecordBarrier();
    VkCommandBuffer cmd = submission.Commands();
    const VkImageAspectFlags aspect = src.state().aspect;
    // Levels, slices, sizes and aspect all come from src, so dst must have at least these and a
    // matching aspect.
    const uint32_t levels = src.desc().levels;
    const uint32_t layers = src.desc().layers;
    // One region per level carries all slices: 3 levels of 6 slices make 3 regions, not 18.
    std::vector<VkImageCopy> regions(levels);
    for (uint32_t level = 0; level < levels; ++level) {
        VkImageCopy& r = regions[level];
        r = VkImageCopy{};
        r.srcSubresource = vk::SubresourceLayers(aspect, level, 0, layers);
        r.dstSubresource = vk::SubresourceLayers(aspect, level, 0, layers);
        r.extent = {src.LevelWidth(level), src.LevelHeight(level), 1};
    }
    // These must be two different images, since each is moved from the general layout to its own
    // transfer layout.
    VkImage from = vk::HandleOf(src), to = vk::HandleOf(dst);
    const VkImageSubresourceRange whole = vk::WholeImage(aspect, src.desc());
    vk::RecordLayoutChange(cmd, from, whole, VK_IMAGE_LAYOUT_GENERAL,
                           VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
    vk::RecordLayoutChange(cmd, to, whole, VK_IMAGE_LAYOUT_GENERAL,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    vkCmdCopyImage(cmd, from, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, to,
                   VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, levels, regions.data());
    vk::RecordLayoutChange(cmd, from, whole, VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL,
                           VK_IMAGE_LAYOUT_GENERAL);
    vk::RecordLayoutChange(cmd, to, whole, VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL,
                           VK_IMAGE_LAYOUT_GENERAL);
    vk::MarkUsed(src);
    vk::MarkUsed(dst);
}

// ---- Clears ----

void CommandContext::ClearColor(const ImageView& target, const float rgba[4]) {
    vk::Submission& submission = state_->backend->submission();
    submission.RecordBarrier();
    const VkClearColorValue color = vk::ClearColorToVk(rgba);
    // Only the levels and slices the view sees are cleared, not the whole image.
    const VkImageSubresourceRange range = vk::RangeOfView(VK_IMAGE_ASPECT_COLOR_BIT, target.range());
    // Vulkan allows clears in the general layout, so no layout change is needed around this one.
    vkCmdClearColorImage(submission.Commands(), vk::HandleOf(target.image()),
                         VK_IMAGE_LAYOUT_GENERAL, &color, 1, &range);
    vk::MarkUsed(target.image());
}

void CommandContext::ClearDepth(const ImageView& target, float depth) {
    vk::Submission& submission = state_->backend->submission();
    submission.RecordBarrier();
    // Vulkan accepts clear depths from 0 to 1 unless an extension lifts the limit, so 1.5 becomes
    // 1. The stencil value is ignored, as the range below names only the depth aspect.
    const VkClearDepthStencilValue value{std::clamp(depth, 0.0f, 1.0f), 0};
    const VkImageSubresourceRange range = vk::RangeOfView(VK_IMAGE_ASPECT_DEPTH_BIT, target.range());
    vkCmdClearDepthStencilImage(submission.Commands(), vk::HandleOf(target.image()),
                                VK_IMAGE_LAYOUT_GENERAL, &value, 1, &range);
    vk::MarkUsed(target.image());
}

}  // namespace gw::gpu
