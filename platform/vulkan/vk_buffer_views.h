// The Vulkan state behind typed buffer views (gpu/buffer_views.h). A buffer renamed by
// WRITE_DISCARD gets new Vulkan memory and handle, so the Vulkan view is made when a dispatch
// binds it, and made again when the buffer's handle has changed since.
#pragma once

#include "gpu/buffer_views.h"
#include "gpu/commands.h"
#include "vulkan/vk_descriptors.h"
#include "vulkan/vk_handles.h"

#include <cstdint>
#include <string>

namespace gw::vk {

class Backend;
using UniqueBufferView = DeviceHandle<VkBufferView, &vkDestroyBufferView>;

}  // namespace gw::vk

namespace gw::gpu {

struct BufferView::State {
    vk::Backend* backend = nullptr;
    const Buffer* buffer = nullptr;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    VkFormat vkFormat = VK_FORMAT_UNDEFINED;
    uint64_t offset = 0, size = 0;
    VkBuffer madeFor = VK_NULL_HANDLE;  // the buffer handle `view` was made for
    vk::UniqueBufferView view;
    uint64_t lastUse = 0;
};

}  // namespace gw::gpu

namespace gw::vk {

// The Vulkan view for the buffer's current memory, made now if the buffer was renamed since.
// VK_NULL_HANDLE with *error when it cannot be made.
VkBufferView TexelViewForRecording(const gpu::BufferView& view, std::string* error);

// Marks the view and its buffer as used by the batch being recorded.
void MarkUsed(const gpu::BufferView& view);

// Typed views in a descriptor set: uniform and storage texel buffers (Buffer<T>, RWBuffer<T>)
// and storage images (RWTexture2D<T>).
bool IsTypedViewDescriptor(VkDescriptorType type);
// The descriptor for `binding` (of such a type) from what is bound to `slot` of its register
// class, marking what it refers to as used. An empty slot, or an image view of the other kind
// (array or not), is a null descriptor (reads zero, writes dropped); false with *error where
// the device has none.
bool TypedViewSource(const Backend& backend, const LayoutBinding& binding, uint32_t slot,
                     const gpu::StageResources& bound, DescriptorSource* out, std::string* error);

}  // namespace gw::vk
