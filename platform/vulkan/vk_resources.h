// The Vulkan state behind the back end's objects (gpu/resources.h, gpu/commands.h,
// gpu/device.h), for the back end's own files. Each object keeps the serial of the last batch
// that used it; commands set it, maps wait for it, destructors retire the Vulkan objects until
// it has completed.
#pragma once

#include "gpu/commands.h"
#include "gpu/device.h"
#include "gpu/resources.h"
#include "vulkan/vk_backend.h"
#include "vulkan/vk_handles.h"
#include "vulkan/vk_memory.h"

#include <cstdint>
#include <memory>

namespace gw::gpu {

struct Buffer::State {
    vk::Backend* backend = nullptr;
    vk::BufferAllocation allocation;
    uint64_t lastUse = 0;  // 0: never used by the GPU
};

struct Image::State {
    vk::Backend* backend = nullptr;
    ImageDesc desc;
    VkFormat format = VK_FORMAT_UNDEFINED;
    VkImageAspectFlags aspect = 0;
    uint32_t texelBytes = 0;
    vk::UniqueMemory memory;  // declared before the image so that it is freed after it
    vk::UniqueImage image;
    uint64_t lastUse = 0;
};

struct ImageView::State {
    const Image* image = nullptr;
    ViewRange range;
    uint64_t id = 0;  // names the view in the framebuffer cache
    vk::UniqueImageView view;
};

struct Sampler::State {
    vk::Backend* backend = nullptr;
    vk::UniqueSampler sampler;
};

struct CommandContext::State {
    vk::Backend* backend = nullptr;
};

struct Device::State {
    std::unique_ptr<vk::Backend> backend;
    DeviceLimits limits;
    std::unique_ptr<CommandContext> commands;  // declared after the backend: destroyed first
};

}  // namespace gw::gpu

namespace gw::vk {

// The Vulkan objects behind the back end's objects.
inline VkBuffer HandleOf(const gpu::Buffer& buffer) {
    return buffer.state().allocation.buffer.get();
}
inline VkImage HandleOf(const gpu::Image& image) { return image.state().image.get(); }
inline VkImageView HandleOf(const gpu::ImageView& view) { return view.state().view.get(); }
inline VkSampler HandleOf(const gpu::Sampler& sampler) { return sampler.state().sampler.get(); }
inline VkFormat FormatOf(const gpu::Image& image) { return image.state().format; }
// The Backend behind a device.
Backend& BackendOf(gpu::Device& device);

// What gpu::Device::CreateImage and CreateSampler make, for the back end's own objects too.
std::unique_ptr<gpu::Image> CreateImage(Backend& backend, const gpu::ImageDesc& desc,
                                        std::string* error);
std::unique_ptr<gpu::Sampler> CreateSampler(Backend& backend, const D3D11_SAMPLER_DESC& desc,
                                            std::string* error);

// Marks a resource as used by the batch being recorded.
inline void MarkUsed(const gpu::Buffer& buffer) {
    gpu::Buffer::State& s = buffer.state();
    s.lastUse = s.backend->submission().RecordingSerial();
}
inline void MarkUsed(const gpu::Image& image) {
    gpu::Image::State& s = image.state();
    s.lastUse = s.backend->submission().RecordingSerial();
}

}  // namespace gw::vk
