// Typed buffer views: made against the buffer's current Vulkan handle when bound, remade after
// a rename, destroyed once the last batch that used them has completed.
#include "vulkan/vk_buffer_views.h"

#include "vulkan/vk_info.h"
#include "vulkan/vk_resources.h"
#include "vulkan/vk_state_mapping.h"

namespace gw::gpu {

// Keeps a Vulkan texel view in step with a buffer whose handle can change, and turns the typed
// slots of a stage into descriptor sources. CreateBufferView checks the request and makes the
// first handle through TexelViewForRecording, which later binds call again to get a current one.
// TypedViewSource does that for each buffer view it finds, then MarkUsed stamps the view with the
// recording batch's serial, and that serial decides when a replaced or dropped handle may be
// destroyed.
BufferView::BufferView(std::unique_ptr<State> state) : state_(std::move(state)) {}

BufferView::~BufferView() {
    if (state_->view)
        state_->backend->submission().RetireValue(std::move(state_->view), state_->lastUse);
}

const Buffer& BufferView::buffer() const { return *state_->buffer; }
DXGI_FORMAT BufferView::format() const { return state_->format; }

std::unique_ptr<BufferView> CreateBufferView(Device& device, const Buffer& buffer,
                                             DXGI_FORMAT format, uint64_t offset, uint64_t size,
                                             std::string* error) {
    vk::Backend& backend = vk::BackendOf(device);
    auto state = std::make_unique<BufferView::State>();
    state->backend = &backend;
    // Only the address is kept, so the buffer must outlive the view.
    state->buffer = &buffer;
    state->format = format;
    state->vkFormat = vk::TextureFormatToVk(format);
    state->offset = offset;
    state->size = size;
    if (state->vkFormat == VK_FORMAT_UNDEFINED) {
        *error = "typed buffer view of a format the device does not know";
        return nullptr;
    }
    if (offset + size > buffer.size()) {
        *error = "typed buffer view past the end of its buffer";
        return nullptr;
    }
    auto view = std::make_unique<BufferView>(std::move(state));
    // Making the handle now reports a driver refusal at creation instead of at the first bind.
    if (!vk::TexelViewForRecording(*view, error)) return nullptr;
    return view;
}

}  // namespace gw::gpu

namespace gw::vk {

VkBufferView TexelViewForRecording(const gpu::BufferView& view, std::string* error) {
    gpu::BufferView::State& s = view.state();
    const VkBuffer current = HandleOf(*s.buffer);
    // True on the first call, when there is no view yet, and again whenever the buffer's handle
    // differs from the one the view was made for.
    if (!s.view || s.madeFor != current) {
        VkBufferViewCreateInfo info =
            Info<VkBufferViewCreateInfo>(VK_STRUCTURE_TYPE_BUFFER_VIEW_CREATE_INFO);
        info.buffer = current;
        info.format = s.vkFormat;
        info.offset = s.offset;
        info.range = s.size;
        VkDevice device = s.backend->device();
        VkBufferView handle = VK_NULL_HANDLE;
        if (VkResult r = vkCreateBufferView(device, &info, nullptr, &handle); r != VK_SUCCESS) {
            *error = VkError("vkCreateBufferView", r);
            return VK_NULL_HANDLE;
        }
        // The old view goes only after its replacement exists, so a failed creation leaves the
        // state unchanged. It must be moved out before the assignment below, since earlier batches
        // may still read it.
        if (s.view) s.backend->submission().RetireValue(std::move(s.view), s.lastUse);
        s.view = UniqueBufferView(device, handle);
        s.madeFor = current;
    }
    return s.view.get();
}

void MarkUsed(const gpu::BufferView& view) {
    gpu::BufferView::State& s = view.state();
    s.lastUse = s.backend->submission().RecordingSerial();
    MarkUsed(*s.buffer);
}

bool IsTypedViewDescriptor(VkDescriptorType type) {
    return type == VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER ||
           type == VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER ||
           type == VK_DESCRIPTOR_TYPE_STORAGE_IMAGE;
}

// Returns true with `out` filled, or untouched for an empty slot, so the caller must pass it in
// with null handles.
bool TypedViewSource(const Backend& backend, const LayoutBinding& binding, uint32_t slot,
                     const gpu::StageResources& bound, DescriptorSource* out, std::string* error) {
    const VkDescriptorType type = binding.type;
    const gpu::BufferView* texels = nullptr;
    const gpu::ImageView* image = nullptr;
    // Uniform texel buffers index the shader-resource slots, both storage types the
    // unordered-access slots. A slot beyond its table leaves both pointers null and counts as
    // empty.
    if (type == VK_DESCRIPTOR_TYPE_UNIFORM_TEXEL_BUFFER) {
        if (slot < shader::kMaxShaderResourceSlots) texels = bound.texelBuffers[slot];
    } else if (slot < shader::kMaxUnorderedAccessSlots) {
        if (type == VK_DESCRIPTOR_TYPE_STORAGE_TEXEL_BUFFER)
            texels = bound.unorderedTexels[slot];
        else
            image = bound.unorderedImages[slot];
    }
    if (texels) {
        out->texel = TexelViewForRecording(*texels, error);
        if (!out->texel) return false;
        MarkUsed(*texels);
        return true;
    }
    // An array view under a non-array declaration, or the reverse, is handled as an empty slot,
    // because Vulkan requires the view type to match the shader's.
    if (image && image->range().array == binding.arrayedImage) {
        out->image = {VK_NULL_HANDLE, HandleOf(*image), VK_IMAGE_LAYOUT_GENERAL};
        MarkUsed(image->image());
        return true;
    }
    if (!backend.capabilities().nullDescriptor) {
        *error =
            "a typed view slot the program reads is empty, and this device has no null "
            "descriptors";
        return false;
    }
    return true;  // the source's null handles stand for "nothing bound"
}

}  // namespace gw::vk
