// Buffer-view rules (see the header).
#include "d3d11/view_formats.h"

#include "d3d11/report.h"
#include "gpu/descriptions.h"
#include "gpu/device.h"
#include "gpu/buffer_views.h"
#include "gpu/format_support.h"

#include <string>

namespace gw::d3d11 {
namespace {

// Gathers from the device what the rules need, so that ResolveBufferView can work on plain values.
// `unordered` only chooses which format support counts; the alignments and the texel limit are
// read the same way for both accesses.
BufferViewLimits BufferViewLimitsOf(const gpu::Device& device, DXGI_FORMAT format, bool unordered) {
    const gpu::FormatSupport support = gpu::FormatSupportOf(device, format);
    BufferViewLimits limits;
    limits.storageOffsetAlignment = device.limits().storageBufferOffsetAlignment;
    limits.texelOffsetAlignment = gpu::TexelBufferOffsetAlignment(device);
    limits.maxTexels = gpu::MaxTexelBufferElements(device);
    limits.formatSupported = unordered ? support.typedUnordered : support.typedBuffer;
    return limits;
}

}  // namespace

// The description is checked before `create` is looked at, so a caller that only asks still gets
// E_INVALIDARG for a bad one. Neither output is written on those two early returns; on E_FAIL
// `layout` has already been filled.
HRESULT MakeBufferView(gpu::Device& device, const gpu::Buffer& buffer,
                       const D3D11_BUFFER_DESC& desc, const BufferViewRequest& request,
                       bool unordered, bool create, const char* call, BufferViewLayout* layout,
                       std::unique_ptr<gpu::BufferView>* texels) {
    const auto resolved =
        ResolveBufferView(desc, request, BufferViewLimitsOf(device, request.format, unordered));
    if (!resolved) return E_INVALIDARG;
    if (!create) return S_FALSE;
    *layout = *resolved;
    // Raw and structured views are described by the layout alone, so `texels` keeps whatever the
    // caller had in it.
    if (resolved->kind != BufferViewKind::Typed) return S_OK;
    std::string error;
    *texels = gpu::CreateBufferView(device, buffer, request.format, resolved->offset,
                                    resolved->size, &error);
    if (*texels) return S_OK;
    ReportFailure(call, error);
    return E_FAIL;
}

std::optional<BufferViewLayout> ResolveBufferView(const D3D11_BUFFER_DESC& buffer,
                                                  const BufferViewRequest& request,
                                                  const BufferViewLimits& limits) {
    const bool structured = (buffer.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED) != 0;
    BufferViewLayout out;
    // Holds for raw and structured views; the typed branch replaces it.
    uint64_t alignment = limits.storageOffsetAlignment;
    if (request.raw) {
        if (request.format != DXGI_FORMAT_R32_TYPELESS ||
            !(buffer.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS))
            return std::nullopt;
        out.kind = BufferViewKind::Raw;
        out.elementBytes = 4;
    } else if (request.format == DXGI_FORMAT_UNKNOWN) {
        // Refusing a zero stride here also keeps zero out of the division below.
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
    // Rounds down, so a partial element at the end cannot be viewed: 70 bytes at a stride of 16
    // give 4 elements.
    const uint64_t elements = buffer.ByteWidth / out.elementBytes;
    // The sum is made in 64 bits: in 32, a first element of 0xFFFFFFFF plus 2 elements would wrap
    // to 1 and pass.
    if (uint64_t(request.firstElement) + request.numElements > elements) return std::nullopt;
    out.offset = uint64_t(request.firstElement) * out.elementBytes;
    out.size = uint64_t(request.numElements) * out.elementBytes;
    // With an alignment of 16 and 4-byte elements, first element 3 (offset 12) is refused and 4
    // (offset 16) passes. An alignment of 0 or 1 asks for nothing, and the first test keeps 0 out
    // of the remainder.
    if (alignment > 1 && out.offset % alignment != 0) return std::nullopt;
    return out;
}

}  // namespace gw::d3d11
