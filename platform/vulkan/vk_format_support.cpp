// What the physical device supports for each format, and the device-wide facts the front end
// reports through CheckFeatureSupport.
#include "gpu/format_support.h"

#include "vulkan/vk_resources.h"
#include "vulkan/vk_state_mapping.h"

namespace gw::gpu {

// Answers capability questions from the physical device behind a Device. FormatSupportOf
// translates the format to Vulkan and turns its feature flags into booleans, while the other
// functions read a limit or capability from the Backend. Nothing is stored here, so each call asks
// again.
FormatSupport FormatSupportOf(const Device& device, DXGI_FORMAT format) {
    FormatSupport out;
    const VkFormat vkFormat = vk::TextureFormatToVk(format);
    // A format without a Vulkan counterpart returns the default-constructed result, and the driver
    // is not asked.
    if (vkFormat == VK_FORMAT_UNDEFINED) return out;
    VkFormatProperties props{};
    vkGetPhysicalDeviceFormatProperties(device.state().backend->physicalDevice(), vkFormat, &props);
    const VkFormatFeatureFlags image = props.optimalTilingFeatures;
    const VkFormatFeatureFlags buffer = props.bufferFeatures;
    out.texture = (image & VK_FORMAT_FEATURE_TRANSFER_DST_BIT) != 0;
    out.sampled = (image & VK_FORMAT_FEATURE_SAMPLED_IMAGE_BIT) != 0;
    // Either bit is enough, so a depth format counts as a render target even without the colour
    // bit.
    out.renderTarget = (image & (VK_FORMAT_FEATURE_COLOR_ATTACHMENT_BIT |
                                 VK_FORMAT_FEATURE_DEPTH_STENCIL_ATTACHMENT_BIT)) != 0;
    out.storageImage = (image & VK_FORMAT_FEATURE_STORAGE_IMAGE_BIT) != 0;
    out.typedBuffer = (buffer & VK_FORMAT_FEATURE_UNIFORM_TEXEL_BUFFER_BIT) != 0;
    out.typedUnordered = (buffer & VK_FORMAT_FEATURE_STORAGE_TEXEL_BUFFER_BIT) != 0;
    return out;
}

uint64_t TexelBufferOffsetAlignment(const Device& device) {
    return device.state().backend->properties().limits.minTexelBufferOffsetAlignment;
}

// Counts texels, not bytes: a limit of 65536 with a 4-byte format covers 262144 bytes.
uint64_t MaxTexelBufferElements(const Device& device) {
    return device.state().backend->properties().limits.maxTexelBufferElements;
}

bool SupportsDoubles(const Device& device) {
    return device.state().backend->capabilities().shaderFloat64;
}

}  // namespace gw::gpu
