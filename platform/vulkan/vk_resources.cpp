// Buffers, images, image views and samplers: creation, renaming, and destruction deferred
// until the last batch that used them has completed.
#include "vulkan/vk_resources.h"
#include "vulkan/vk_subresources.h"

#include "vulkan/vk_draw_commands.h"
#include "vulkan/vk_image_layout.h"
#include "vulkan/vk_info.h"
#include "vulkan/vk_state_mapping.h"

#include <algorithm>
#include <atomic>
#include <utility>

namespace gw::gpu {

namespace {

// An image and its memory retired together; the image goes first.
struct ImageWithMemory {
    // Members are destroyed in reverse order of declaration, so the memory stands above the image.
    // Swapping the two lines would free the memory while the image is still bound to it.
    vk::UniqueMemory memory;
    vk::UniqueImage image;
};

// Ids start at 1, so the 0 an ImageView::State begins with never names a finished view. An id is
// not handed out again after its view dies, whereas Vulkan may reuse a handle's value, so a cache
// keyed by id cannot take a new view for an old one.
uint64_t NextViewId() {
    static std::atomic<uint64_t> next{1};
    return next++;
}

}  // namespace

// ---- Buffers ----

Buffer::Buffer(std::unique_ptr<State> state) : state_(std::move(state)) {}

// The allocation goes back to the backend with the serial of its last batch instead of being
// destroyed here. The backend is held by a plain pointer, so it has to outlive the buffer.
Buffer::~Buffer() {
    state_->backend->RecycleBuffer(std::move(state_->allocation), state_->lastUse);
}

// This is the allocation's size, not the one asked for: CreateBuffer rounds the request up first.
uint64_t Buffer::size() const { return state_->allocation.size; }
void* Buffer::mapped() const { return state_->allocation.mapped; }

// Gives the buffer storage that no pending batch uses, so the caller can write it without waiting.
// The old contents are not copied over, and a pointer from mapped() or a handle from HandleOf
// taken before the call must be fetched again. If no new allocation can be had, the buffer keeps
// its old one and its serial.
bool Buffer::Rename(std::string* error) {
    State& s = *state_;
    if (s.lastUse == 0 || s.backend->submission().IsComplete(s.lastUse)) return true;
    vk::BufferAllocation fresh;
    if (!s.backend->AcquireBuffer(s.allocation.size, s.allocation.usage, s.allocation.use, &fresh,
                                  error))
        return false;
    // The old allocation must leave with the serial of the batch that may still read it, so
    // lastUse is cleared only afterwards. The fresh one has not been used by this buffer yet,
    // hence the 0.
    s.backend->RecycleBuffer(std::exchange(s.allocation, std::move(fresh)), s.lastUse);
    s.lastUse = 0;
    return true;
}

// The rounding adds 3 and clears the low two bits: 10 becomes 13, then 12, while 12 becomes 15,
// then 12 again. The size is widened before the addition, so a 32-bit value near its limit does
// not wrap.
std::unique_ptr<Buffer> Device::CreateBuffer(const BufferDesc& desc, std::string* error) {
    auto state = std::make_unique<Buffer::State>();
    state->backend = state_->backend.get();
    // Sizes in whole 32-bit words, so that fills and copies of the whole buffer stay legal.
    const VkDeviceSize size = (VkDeviceSize(desc.size) + 3) & ~VkDeviceSize(3);
    if (!state->backend->AcquireBuffer(size, vk::BufferUsageFromBindFlags(desc.bindFlags), desc.use,
                                       &state->allocation, error))
        return nullptr;
    return std::make_unique<Buffer>(std::move(state));
}

// ---- Images ----

Image::Image(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Image and memory are retired as one value under the image's last serial, so neither goes while a
// batch that names the image is pending.
Image::~Image() {
    if (!state_->image) return;
    ImageWithMemory held{std::move(state_->memory), std::move(state_->image)};
    state_->backend->submission().RetireValue(std::move(held), state_->lastUse);
}

const ImageDesc& Image::desc() const { return state_->desc; }
// Halves per level, rounding down, but not below 1: a width of 5 gives 5, 2, 1, and level 3 would
// shift to 0 and is raised to 1. The level must be less than 32, the width of the shifted type.
uint32_t Image::LevelWidth(uint32_t level) const {
    return std::max(state_->desc.width >> level, 1u);
}
uint32_t Image::LevelHeight(uint32_t level) const {
    return std::max(state_->desc.height >> level, 1u);
}

std::unique_ptr<Image> Device::CreateImage(const ImageDesc& desc, std::string* error) {
    return vk::CreateImage(*state_->backend, desc, error);
}

}  // namespace gw::gpu

namespace gw::vk {

std::unique_ptr<gpu::Image> CreateImage(Backend& backend, const gpu::ImageDesc& desc,
                                        std::string* error) {
    using gpu::Image;
    auto state = std::make_unique<Image::State>();
    state->backend = &backend;
    state->desc = desc;
    state->format = vk::TextureFormatToVk(desc.format);
    state->aspect = vk::AspectOf(desc.format);
    state->texelBytes = vk::FormatByteSize(desc.format);
    VkDevice device = backend.device();
    VkImageCreateInfo info = vk::Info<VkImageCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO);
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = state->format;
    info.extent = {desc.width, desc.height, 1};
    info.mipLevels = desc.levels;
    info.arrayLayers = desc.layers;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = vk::ImageUsageFromBindFlags(desc.bindFlags, desc.format);
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImage image = VK_NULL_HANDLE;
    if (VkResult r = vkCreateImage(device, &info, nullptr, &image); r != VK_SUCCESS) {
        *error = vk::VkError("vkCreateImage", r);
        return nullptr;
    }
    state->image = vk::UniqueImage(device, image);
    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(device, image, &requirements);
    // No command names the image until the barrier below is recorded, so the early returns can let
    // `state` destroy the image and its memory at once, without retiring them.
    if (!backend.memory().AllocateMemory(requirements, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                                         &state->memory, error))
        return nullptr;
    if (VkResult r = vkBindImageMemory(device, image, state->memory.get(), 0); r != VK_SUCCESS) {
        *error = vk::VkError("vkBindImageMemory", r);
        return nullptr;
    }

    // Into the general layout, where the image stays between commands, with defined contents
    // unless the caller writes them.
    vk::Submission& submission = backend.submission();
    submission.RecordBarrier();
    VkCommandBuffer cmd = submission.Commands();
    const VkImageSubresourceRange range = vk::WholeImage(state->aspect, desc);
    // A new image has no earlier writes to wait for, hence the source access of 0 and the
    // undefined old layout. The destination covers all commands and all memory access, so whatever
    // follows, the clear below included, waits for the layout change.
    const VkImageMemoryBarrier toGeneral =
        vk::ImageBarrier(image, range, 0, VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
                         VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL);
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                         0, 0, nullptr, 0, nullptr, 1, &toGeneral);
    // Set even if the caller never uses the image: the barrier already names it, and destroying it
    // early must wait for this batch.
    state->lastUse = submission.RecordingSerial();
    // The clear covers the whole image, depth to 1 and stencil to 0, or colour to zero. With
    // writtenByCaller set the contents stay undefined until the caller has written them.
    if (!desc.writtenByCaller) {
        if (vk::IsDepthFormat(desc.format)) {
            const VkClearDepthStencilValue far{1.0f, 0};
            vkCmdClearDepthStencilImage(cmd, image, VK_IMAGE_LAYOUT_GENERAL, &far, 1, &range);
        } else {
            const VkClearColorValue zero{};
            vkCmdClearColorImage(cmd, image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
        }
    }
    return std::make_unique<Image>(std::move(state));
}

}  // namespace gw::vk

namespace gw::gpu {

// ---- Image views ----

std::unique_ptr<ImageView> Image::CreateView(const ViewRange& range, std::string* error) const {
    auto state = std::make_unique<ImageView::State>();
    // The view points at this Image and does not own it. Its destructor and size queries read the
    // image's state, so the image must outlive its views.
    state->image = this;
    state->range = range;
    VkDevice device = state_->backend->device();
    VkImageViewCreateInfo info =
        vk::Info<VkImageViewCreateInfo>(VK_STRUCTURE_TYPE_IMAGE_VIEW_CREATE_INFO);
    info.image = state_->image.get();
    // The flag decides the type, not the number of layers, so a range of a single layer can still
    // be an array view.
    info.viewType = range.array ? VK_IMAGE_VIEW_TYPE_2D_ARRAY : VK_IMAGE_VIEW_TYPE_2D;
    info.format = state_->format;
    info.subresourceRange = vk::RangeOfView(state_->aspect, range);
    VkImageView view = VK_NULL_HANDLE;
    if (VkResult r = vkCreateImageView(device, &info, nullptr, &view); r != VK_SUCCESS) {
        *error = vk::VkError("vkCreateImageView", r);
        return nullptr;
    }
    state->view = vk::UniqueImageView(device, view);
    state->id = NextViewId();
    return std::make_unique<ImageView>(std::move(state));
}

ImageView::ImageView(std::unique_ptr<State> state) : state_(std::move(state)) {}

// A view has no serial of its own and goes by its image's lastUse. That may be later than the
// view's own last use, which only delays the release. The draw caches, if there are any, are told
// to forget the id under the same serial.
ImageView::~ImageView() {
    const Image::State& image = state_->image->state();
    if (vk::DrawCaches* caches = image.backend->drawCaches())
        caches->ForgetView(state_->id, image.lastUse);
    if (state_->view)
        image.backend->submission().RetireValue(std::move(state_->view), image.lastUse);
}

const Image& ImageView::image() const { return *state_->image; }
const ViewRange& ImageView::range() const { return state_->range; }
uint32_t ImageView::level() const { return state_->range.firstLevel; }
// The size is that of the view's first level: on an image 256 wide, a view starting at level 2 is
// 64 wide.
uint32_t ImageView::width() const { return state_->image->LevelWidth(state_->range.firstLevel); }
uint32_t ImageView::height() const { return state_->image->LevelHeight(state_->range.firstLevel); }

// ---- Samplers ----

Sampler::Sampler(std::unique_ptr<State> state) : state_(std::move(state)) {}

// Sampler::State records no last use, so unlike buffers and images it is retired without naming a
// serial.
Sampler::~Sampler() {
    // A sampler is used by whatever was recorded while it was bound.
    if (state_->sampler) state_->backend->submission().RetireValue(std::move(state_->sampler));
}

std::unique_ptr<Sampler> Device::CreateSampler(const D3D11_SAMPLER_DESC& desc, std::string* error) {
    return vk::CreateSampler(*state_->backend, desc, error);
}

}  // namespace gw::gpu

namespace gw::vk {

std::unique_ptr<gpu::Sampler> CreateSampler(Backend& backend, const D3D11_SAMPLER_DESC& desc,
                                            std::string* error) {
    const auto info = SamplerInfoFromDesc(desc);
    // A description with no Vulkan counterpart is refused here, before any Vulkan object exists.
    if (!info) {
        *error = "unsupported sampler description";
        return nullptr;
    }
    VkDevice device = backend.device();
    VkSampler sampler = VK_NULL_HANDLE;
    if (VkResult r = vkCreateSampler(device, &*info, nullptr, &sampler); r != VK_SUCCESS) {
        *error = VkError("vkCreateSampler", r);
        return nullptr;
    }
    auto state = std::make_unique<gpu::Sampler::State>();
    state->backend = &backend;
    state->sampler = UniqueSampler(device, sampler);
    return std::make_unique<gpu::Sampler>(std::move(state));
}

}  // namespace gw::vk
