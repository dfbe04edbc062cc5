// Buffer-view rules (see the header).
#include "d3d11/view_formats.h"

#include "gpu/descriptions.h"
#include "gpu/device.h"
#include "gpu/format_support.h"

namespace gw::d3d11 {

BufferViewLimits BufferViewLimitsOf(const gpu::Device& device, DXGI_FORMAT format,
                                    bool unordered) {
    const gpu::FormatSupport support = gpu::FormatSupportOf(device, format);
    BufferViewLimits limits;
    limits.storageOffsetAlignment = device.limits().storageBufferOffsetAlignment;
    limits.texelOffsetAlignment = gpu::TexelBufferOffsetAlignment(device);
    limits.maxTexels = gpu::MaxTexelBufferElements(device);
    limits.formatSupported = unordered ? support.typedUnordered : support.typedBuffer;
    return limits;
}

std::optional<BufferViewLayout> ResolveBufferView(const D3D11_BUFFER_DESC& buffer,
                                                  const BufferViewRequest& request,
                                                  const BufferViewLimits& limits) {
    const bool structured = (buffer.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED) != 0;
    BufferViewLayout out;
    uint64_t alignment = limits.storageOffsetAlignment;
    if (request.raw) {
        if (request.format != DXGI_FORMAT_R32_TYPELESS ||
            !(buffer.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS))
            return std::nullopt;
        out.kind = BufferViewKind::Raw;
        out.elementBytes = 4;
    } else if (request.format == DXGI_FORMAT_UNKNOWN) {
        if (!structured || buffer.StructureByteStride == 0) return std::nullopt;
        out.kind = BufferViewKind::Structured;
        out.elementBytes = buffer.StructureByteStride;
    } else {
        // A structured buffer is read only through its structure; typeless and depth formats
        // have no texels to convert.
        const uint32_t bytes = gpu::TexelBytes(request.format);
        if (structured || bytes == 0 || gpu::IsDepthFormat(request.format) ||
            !limits.formatSupported || request.numElements > limits.maxTexels)
            return std::nullopt;
        out.kind = BufferViewKind::Typed;
        out.elementBytes = bytes;
        alignment = limits.texelOffsetAlignment;
    }
    if (request.numElements == 0) return std::nullopt;
    const uint64_t elements = buffer.ByteWidth / out.elementBytes;
    if (uint64_t(request.firstElement) + request.numElements > elements) return std::nullopt;
    out.offset = uint64_t(request.firstElement) * out.elementBytes;
    out.size = uint64_t(request.numElements) * out.elementBytes;
    if (alignment > 1 && out.offset % alignment != 0) return std::nullopt;
    return out;
}

}  // namespace gw::d3d11
