// Direct3D 11 descriptions to Vulkan: formats, sampler, rasterizer, depth, topology, viewport.
// Pure functions with no device behind them, so that the front end can check a description
// before it creates anything and tests can check the mapping on its own.
#pragma once

#include <d3d11.h>
#include <vulkan/vulkan.h>

#include <cstdint>
#include <optional>

namespace gw::vk {

// Texel formats of textures and views; VK_FORMAT_UNDEFINED for a format we do not support.
VkFormat TextureFormatToVk(DXGI_FORMAT format);
// Formats of vertex attributes in an input layout.
VkFormat VertexFormatToVk(DXGI_FORMAT format);
// Bytes of one texel (textures) or one attribute (vertex formats); 0 when unknown.
uint32_t FormatByteSize(DXGI_FORMAT format);
bool IsDepthFormat(DXGI_FORMAT format);
VkImageAspectFlags AspectOf(DXGI_FORMAT format);

// What a buffer is bound as, as Vulkan buffer usage; every buffer can also be copied from and
// to, and a buffer bound as a shader resource may also be read as a uniform buffer (the
// uniform-buffer variants of compute programs).
VkBufferUsageFlags BufferUsageFromBindFlags(UINT bindFlags);

// What a texture is created for, as Vulkan image usage. Every image can be copied from and to,
// so that CopyResource, uploads and clears work whatever the bind flags say.
VkImageUsageFlags ImageUsageFromBindFlags(UINT bindFlags, DXGI_FORMAT format);

// Sampler description to Vulkan; nullopt for a description Direct3D would reject.
std::optional<VkSamplerCreateInfo> SamplerInfoFromDesc(const D3D11_SAMPLER_DESC& desc);

// The part of a pipeline that the rasterizer state fixes. Plain bytes, so it can sit in a
// pipeline cache key and be hashed and compared as such.
struct RasterState {
    VkPolygonMode polygonMode = VK_POLYGON_MODE_FILL;
    VkCullModeFlags cullMode = VK_CULL_MODE_BACK_BIT;
    VkFrontFace frontFace = VK_FRONT_FACE_CLOCKWISE;
    uint32_t depthClip = 1;  // 0: depth is clamped to the viewport range instead of clipped
    int32_t depthBias = 0;
    float depthBiasClamp = 0.0f;
    float slopeScaledDepthBias = 0.0f;
    uint32_t scissorEnable = 0;
};
// Direct3D's rasterizer defaults: solid, back faces culled, clockwise front, depth clip on.
RasterState DefaultRasterState();
std::optional<RasterState> RasterStateFromDesc(const D3D11_RASTERIZER_DESC& desc);

// Depth test and write. With no depth-stencil state set, Direct3D tests with less-than and
// writes; both are off when no depth view is bound.
struct DepthState {
    uint32_t testEnable = 1;
    uint32_t writeEnable = 1;
    VkCompareOp compareOp = VK_COMPARE_OP_LESS;
};
DepthState DefaultDepthState();
VkCompareOp CompareOpToVk(D3D11_COMPARISON_FUNC func);

// Only lists and strips of triangles are drawn; nullopt for anything else.
std::optional<VkPrimitiveTopology> TopologyToVk(D3D11_PRIMITIVE_TOPOLOGY topology);

// The viewport as Direct3D gives it. Vertex shaders come out of the compiler with clip-space Y
// already inverted for Vulkan, so the image is upright without flipping the viewport.
VkViewport ViewportToVk(const D3D11_VIEWPORT& viewport);

VkClearColorValue ClearColorToVk(const FLOAT rgba[4]);

}  // namespace gw::vk
