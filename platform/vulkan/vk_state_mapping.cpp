// Direct3D 11 descriptions to Vulkan, as pure functions (see the header).
#include "vulkan/vk_state_mapping.h"

#include "gpu/descriptions.h"

#include <cmath>

namespace gw::vk {

namespace {

// Translates Direct3D 11 formats, bind flags and state descriptions into their Vulkan counterparts
// without touching a device or keeping state. Formats go through one table that the texture,
// vertex and size lookups share, so these agree with each other. Enumerations go through switches,
// and the sampler and rasterizer conversions return an empty optional for a description they
// cannot express. The gpu functions at the end answer support questions by running the same
// conversions, so what they report matches what creation will accept.
struct FormatRow {
    DXGI_FORMAT dxgi;
    VkFormat texture;  // VK_FORMAT_UNDEFINED: not a texture format of ours
    VkFormat vertex;   // VK_FORMAT_UNDEFINED: not a vertex format of ours
    // Size of one texel or one vertex element; a row's two Vulkan formats share it.
    uint32_t bytes;
};

// Rows are found by value, so their order is free. The three-component formats serve vertices
// only, while the sRGB and depth formats serve textures only. A further depth format would also
// need IsDepthFormat changed, since that does not consult the table.
constexpr FormatRow kFormats[] = {
    {DXGI_FORMAT_R32G32B32A32_FLOAT, VK_FORMAT_R32G32B32A32_SFLOAT, VK_FORMAT_R32G32B32A32_SFLOAT,
     16},
    {DXGI_FORMAT_R32G32B32A32_UINT, VK_FORMAT_R32G32B32A32_UINT, VK_FORMAT_R32G32B32A32_UINT, 16},
    {DXGI_FORMAT_R16G16B16A16_FLOAT, VK_FORMAT_R16G16B16A16_SFLOAT, VK_FORMAT_R16G16B16A16_SFLOAT,
     8},
    {DXGI_FORMAT_R32G32B32_FLOAT, VK_FORMAT_UNDEFINED, VK_FORMAT_R32G32B32_SFLOAT, 12},
    {DXGI_FORMAT_R32G32B32_UINT, VK_FORMAT_UNDEFINED, VK_FORMAT_R32G32B32_UINT, 12},
    {DXGI_FORMAT_R32G32B32_SINT, VK_FORMAT_UNDEFINED, VK_FORMAT_R32G32B32_SINT, 12},
    {DXGI_FORMAT_R32G32_FLOAT, VK_FORMAT_R32G32_SFLOAT, VK_FORMAT_R32G32_SFLOAT, 8},
    {DXGI_FORMAT_R32G32_UINT, VK_FORMAT_R32G32_UINT, VK_FORMAT_R32G32_UINT, 8},
    {DXGI_FORMAT_R32G32_SINT, VK_FORMAT_R32G32_SINT, VK_FORMAT_R32G32_SINT, 8},
    {DXGI_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, VK_FORMAT_R8G8B8A8_UNORM, 4},
    {DXGI_FORMAT_R8G8B8A8_UNORM_SRGB, VK_FORMAT_R8G8B8A8_SRGB, VK_FORMAT_UNDEFINED, 4},
    {DXGI_FORMAT_R8G8B8A8_UINT, VK_FORMAT_R8G8B8A8_UINT, VK_FORMAT_R8G8B8A8_UINT, 4},
    {DXGI_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM, VK_FORMAT_B8G8R8A8_UNORM, 4},
    {DXGI_FORMAT_R16G16_FLOAT, VK_FORMAT_R16G16_SFLOAT, VK_FORMAT_R16G16_SFLOAT, 4},
    {DXGI_FORMAT_D32_FLOAT, VK_FORMAT_D32_SFLOAT, VK_FORMAT_UNDEFINED, 4},
    {DXGI_FORMAT_R32_FLOAT, VK_FORMAT_R32_SFLOAT, VK_FORMAT_R32_SFLOAT, 4},
    {DXGI_FORMAT_R32_UINT, VK_FORMAT_R32_UINT, VK_FORMAT_R32_UINT, 4},
    {DXGI_FORMAT_R32_SINT, VK_FORMAT_R32_SINT, VK_FORMAT_R32_SINT, 4},
};

// Null for a format without a row; the lookups below turn that into VK_FORMAT_UNDEFINED or a size
// of 0.
const FormatRow* FindFormat(DXGI_FORMAT format) {
    for (const FormatRow& row : kFormats) {
        if (row.dxgi == format) return &row;
    }
    return nullptr;
}

std::optional<VkSamplerAddressMode> AddressModeToVk(D3D11_TEXTURE_ADDRESS_MODE mode) {
    switch (mode) {
        case D3D11_TEXTURE_ADDRESS_WRAP:
            return VK_SAMPLER_ADDRESS_MODE_REPEAT;
        case D3D11_TEXTURE_ADDRESS_MIRROR:
            return VK_SAMPLER_ADDRESS_MODE_MIRRORED_REPEAT;
        case D3D11_TEXTURE_ADDRESS_CLAMP:
            return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_EDGE;
        case D3D11_TEXTURE_ADDRESS_BORDER:
            return VK_SAMPLER_ADDRESS_MODE_CLAMP_TO_BORDER;
    }
    // Mirror-once ends here, as do values outside the enumeration, and the whole sampler is then
    // refused.
    return std::nullopt;
}

// Vulkan has three fixed border colours; take the one the description asks for, or
// transparent black for any other colour.
VkBorderColor BorderColorToVk(const FLOAT c[4]) {
    // Comparisons are exact. Black with alpha 1 is opaque black, but black with alpha 0.5 becomes
    // transparent black.
    if (c[0] == 0.0f && c[1] == 0.0f && c[2] == 0.0f) {
        return c[3] == 1.0f ? VK_BORDER_COLOR_FLOAT_OPAQUE_BLACK
                            : VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
    }
    if (c[0] == 1.0f && c[1] == 1.0f && c[2] == 1.0f && c[3] == 1.0f) {
        return VK_BORDER_COLOR_FLOAT_OPAQUE_WHITE;
    }
    return VK_BORDER_COLOR_FLOAT_TRANSPARENT_BLACK;
}

}  // namespace

VkFormat TextureFormatToVk(DXGI_FORMAT format) {
    // Undefined has two causes: no row at all, or a row that serves vertices only, such as
    // R32G32B32_FLOAT.
    const FormatRow* row = FindFormat(format);
    return row ? row->texture : VK_FORMAT_UNDEFINED;
}

VkFormat VertexFormatToVk(DXGI_FORMAT format) {
    const FormatRow* row = FindFormat(format);
    return row ? row->vertex : VK_FORMAT_UNDEFINED;
}

// Image creation stores this value and the buffer copies divide the row pitch by it, so an image
// used there needs a format with a row.
uint32_t FormatByteSize(DXGI_FORMAT format) {
    const FormatRow* row = FindFormat(format);
    return row ? row->bytes : 0;
}

bool IsDepthFormat(DXGI_FORMAT format) { return format == DXGI_FORMAT_D32_FLOAT; }

VkImageAspectFlags AspectOf(DXGI_FORMAT format) {
    // Barriers, clears, views and copies of an image all take their aspect from here, so depth
    // images are addressed through depth alone.
    return IsDepthFormat(format) ? VK_IMAGE_ASPECT_DEPTH_BIT : VK_IMAGE_ASPECT_COLOR_BIT;
}

VkBufferUsageFlags BufferUsageFromBindFlags(UINT bindFlags) {
    // Transfers are allowed whatever the flags, so any buffer can be the source or destination of
    // a copy.
    VkBufferUsageFlags usage = VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT;
    if (bindFlags & D3D11_BIND_CONSTANT_BUFFER) usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    // Structured and raw views of either kind are storage buffers in Vulkan, hence one bit for
    // both flags.
    if (bindFlags & (D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS))
        usage |= VK_BUFFER_USAGE_STORAGE_BUFFER_BIT;
    if (bindFlags & D3D11_BIND_SHADER_RESOURCE) usage |= VK_BUFFER_USAGE_UNIFORM_BUFFER_BIT;
    // Typed views: Buffer<T> reads, RWBuffer<T> reads and writes.
    if (bindFlags & D3D11_BIND_SHADER_RESOURCE) usage |= VK_BUFFER_USAGE_UNIFORM_TEXEL_BUFFER_BIT;
    if (bindFlags & D3D11_BIND_UNORDERED_ACCESS) usage |= VK_BUFFER_USAGE_STORAGE_TEXEL_BUFFER_BIT;
    if (bindFlags & D3D11_BIND_VERTEX_BUFFER) usage |= VK_BUFFER_USAGE_VERTEX_BUFFER_BIT;
    if (bindFlags & D3D11_BIND_INDEX_BUFFER) usage |= VK_BUFFER_USAGE_INDEX_BUFFER_BIT;
    return usage;
}

VkImageUsageFlags ImageUsageFromBindFlags(UINT bindFlags, DXGI_FORMAT format) {
    // The transfer destination bit is also what permits the clear that CreateImage records for new
    // images.
    VkImageUsageFlags usage = VK_IMAGE_USAGE_TRANSFER_SRC_BIT | VK_IMAGE_USAGE_TRANSFER_DST_BIT;
    if (bindFlags & D3D11_BIND_SHADER_RESOURCE) usage |= VK_IMAGE_USAGE_SAMPLED_BIT;
    if (bindFlags & D3D11_BIND_RENDER_TARGET) usage |= VK_IMAGE_USAGE_COLOR_ATTACHMENT_BIT;
    if (bindFlags & D3D11_BIND_UNORDERED_ACCESS) usage |= VK_IMAGE_USAGE_STORAGE_BIT;
    // The depth-stencil flag on a colour format is dropped without an error, because Vulkan allows
    // that usage only with depth or stencil formats.
    if ((bindFlags & D3D11_BIND_DEPTH_STENCIL) && IsDepthFormat(format)) {
        usage |= VK_IMAGE_USAGE_DEPTH_STENCIL_ATTACHMENT_BIT;
    }
    return usage;
}

// Checks everything first and fills the result only once nothing can be refused. An empty result
// means the sampler cannot be expressed.
std::optional<VkSamplerCreateInfo> SamplerInfoFromDesc(const D3D11_SAMPLER_DESC& desc) {
    // Filter bits: 0x1 linear mip, 0x4 linear magnification, 0x10 linear minification,
    // 0x55 anisotropic, 0x80 comparison.
    const uint32_t filter = static_cast<uint32_t>(desc.Filter);
    const bool comparison = (filter & 0x80) != 0;
    // Removing the comparison bit leaves the plain filter: 0x95 becomes 0x15, linear in all three
    // places, with comparison on.
    const uint32_t base = filter & ~0x80u;
    const bool anisotropic = base == 0x55;
    // Bits outside the three linear ones mean another kind of filter. The minimum and maximum
    // reduction filters, from 0x100 up, are refused here.
    if (!anisotropic && (base & ~0x15u) != 0) return std::nullopt;
    // The upper limit holds for each filter, but zero is refused only when the filter is
    // anisotropic.
    if (desc.MaxAnisotropy > 16) return std::nullopt;
    if (anisotropic && desc.MaxAnisotropy == 0) return std::nullopt;
    // NaN compares false with everything, so it would slip through the level clamps further down
    // and reach Vulkan.
    if (std::isnan(desc.MipLODBias) || std::isnan(desc.MinLOD) || std::isnan(desc.MaxLOD)) {
        return std::nullopt;
    }
    auto u = AddressModeToVk(desc.AddressU);
    auto v = AddressModeToVk(desc.AddressV);
    auto w = AddressModeToVk(desc.AddressW);
    if (!u || !v || !w) return std::nullopt;

    VkSamplerCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SAMPLER_CREATE_INFO;
    // The anisotropic value 0x55 contains 0x1, 0x4 and 0x10, so these three tests make it linear
    // throughout without a case of its own.
    info.magFilter = (base & 0x4) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.minFilter = (base & 0x10) ? VK_FILTER_LINEAR : VK_FILTER_NEAREST;
    info.mipmapMode = (base & 0x1) ? VK_SAMPLER_MIPMAP_MODE_LINEAR : VK_SAMPLER_MIPMAP_MODE_NEAREST;
    info.addressModeU = *u;
    info.addressModeV = *v;
    info.addressModeW = *w;
    info.mipLodBias = desc.MipLODBias;
    // Anisotropy needs a device feature; linear filtering is what it falls back to.
    info.anisotropyEnable = VK_FALSE;
    info.maxAnisotropy = 1.0f;
    info.compareEnable = comparison ? VK_TRUE : VK_FALSE;
    info.compareOp = comparison ? CompareOpToVk(desc.ComparisonFunc) : VK_COMPARE_OP_NEVER;
    // Vulkan wants maxLod >= minLod; Direct3D clamps the level into [MinLOD, MaxLOD] anyway.
    info.minLod = desc.MinLOD < 0.0f ? 0.0f : desc.MinLOD;
    // Compared with the clamped minimum, not the described one: a range of -2 to -1 becomes 0 to
    // 0.
    info.maxLod = desc.MaxLOD < info.minLod ? info.minLod : desc.MaxLOD;
    info.borderColor = BorderColorToVk(desc.BorderColor);
    info.unnormalizedCoordinates = VK_FALSE;
    return info;
}

RasterState DefaultRasterState() { return RasterState{}; }

// Refuses unknown fill and cull values instead of guessing. A zero-filled description is refused
// too, since neither enumeration has a member with the value 0.
std::optional<RasterState> RasterStateFromDesc(const D3D11_RASTERIZER_DESC& desc) {
    RasterState state;
    switch (desc.FillMode) {
        case D3D11_FILL_SOLID:
            state.polygonMode = VK_POLYGON_MODE_FILL;
            break;
        case D3D11_FILL_WIREFRAME:
            // Line mode is an optional Vulkan feature, so a pipeline using it needs a device with
            // non-solid fill enabled.
            state.polygonMode = VK_POLYGON_MODE_LINE;
            break;
        default:
            return std::nullopt;
    }
    switch (desc.CullMode) {
        case D3D11_CULL_NONE:
            state.cullMode = VK_CULL_MODE_NONE;
            break;
        case D3D11_CULL_FRONT:
            state.cullMode = VK_CULL_MODE_FRONT_BIT;
            break;
        case D3D11_CULL_BACK:
            state.cullMode = VK_CULL_MODE_BACK_BIT;
            break;
        default:
            return std::nullopt;
    }
    // Winding is judged in framebuffer space; with Y inverted in the vertex shader Vulkan sees
    // the orientation Direct3D sees on screen.
    state.frontFace =
        desc.FrontCounterClockwise ? VK_FRONT_FACE_COUNTER_CLOCKWISE : VK_FRONT_FACE_CLOCKWISE;
    state.depthClip = desc.DepthClipEnable ? 1 : 0;
    state.depthBias = desc.DepthBias;
    state.depthBiasClamp = desc.DepthBiasClamp;
    state.slopeScaledDepthBias = desc.SlopeScaledDepthBias;
    state.scissorEnable = desc.ScissorEnable ? 1 : 0;
    return state;
}

DepthState DefaultDepthState() { return DepthState{}; }

VkCompareOp CompareOpToVk(D3D11_COMPARISON_FUNC func) {
    switch (func) {
        case D3D11_COMPARISON_NEVER:
            return VK_COMPARE_OP_NEVER;
        case D3D11_COMPARISON_LESS:
            return VK_COMPARE_OP_LESS;
        case D3D11_COMPARISON_EQUAL:
            return VK_COMPARE_OP_EQUAL;
        case D3D11_COMPARISON_LESS_EQUAL:
            return VK_COMPARE_OP_LESS_OR_EQUAL;
        case D3D11_COMPARISON_GREATER:
            return VK_COMPARE_OP_GREATER;
        case D3D11_COMPARISON_NOT_EQUAL:
            return VK_COMPARE_OP_NOT_EQUAL;
        case D3D11_COMPARISON_GREATER_EQUAL:
            return VK_COMPARE_OP_GREATER_OR_EQUAL;
        case D3D11_COMPARISON_ALWAYS:
            return VK_COMPARE_OP_ALWAYS;
    }
    // Reached only by values outside the enumeration, zero included; such a comparison always
    // fails instead of making the description unsupported.
    return VK_COMPARE_OP_NEVER;
}

// Only triangle lists and strips are mapped; for points, lines, adjacency and patches the caller
// gets an empty result and has no topology to draw with.
std::optional<VkPrimitiveTopology> TopologyToVk(D3D11_PRIMITIVE_TOPOLOGY topology) {
    switch (topology) {
        case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST:
            return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
        case D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP:
            return VK_PRIMITIVE_TOPOLOGY_TRIANGLE_STRIP;
        default:
            return std::nullopt;
    }
}

// The height stays positive and Y is not flipped here, since the vertex shader already inverts it;
// flipping in both places would turn the picture over and reverse the winding.
VkViewport ViewportToVk(const D3D11_VIEWPORT& viewport) {
    VkViewport out{};
    out.x = viewport.TopLeftX;
    out.y = viewport.TopLeftY;
    out.width = viewport.Width;
    out.height = viewport.Height;
    out.minDepth = viewport.MinDepth;
    out.maxDepth = viewport.MaxDepth;
    return out;
}

VkClearColorValue ClearColorToVk(const FLOAT rgba[4]) {
    VkClearColorValue value{};
    // Fills the float member of the union, which Vulkan reads for float and normalised formats.
    for (int i = 0; i < 4; ++i) value.float32[i] = rgba[i];
    return value;
}

}  // namespace gw::vk

namespace gw::gpu {

uint32_t TexelBytes(DXGI_FORMAT format) { return vk::FormatByteSize(format); }
bool IsDepthFormat(DXGI_FORMAT format) { return vk::IsDepthFormat(format); }
// Separate from the vertex question because the answers differ: R32G32B32_FLOAT is a vertex format
// but not a texture format, and D32_FLOAT the reverse.
bool IsTextureFormat(DXGI_FORMAT format) {
    return vk::TextureFormatToVk(format) != VK_FORMAT_UNDEFINED;
}
bool IsVertexFormat(DXGI_FORMAT format) {
    return vk::VertexFormatToVk(format) != VK_FORMAT_UNDEFINED;
}
// Builds the complete Vulkan description and discards it, so no separate list of supported
// settings has to be kept in step.
bool IsSupportedSampler(const D3D11_SAMPLER_DESC& desc) {
    return vk::SamplerInfoFromDesc(desc).has_value();
}
bool IsSupportedRasterizer(const D3D11_RASTERIZER_DESC& desc) {
    return vk::RasterStateFromDesc(desc).has_value();
}

}  // namespace gw::gpu
