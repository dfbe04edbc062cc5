// Buffer description rules and the memory each usage asks for.
#include "d3d11/buffer_rules.h"

namespace gw::d3d11 {

// Works out from a description alone whether a buffer may exist, which kind of memory it gets and
// which bytes a view of it covers. IsValidBufferDesc narrows in steps: size and unknown flags,
// then the pairing of usage with CPU access and binds, then the limits of constant and structured
// buffers. MemoryUseOf has no way to report an error, so it counts on that check having passed: an
// unknown usage would come out as GPU-only memory.
bool IsValidBufferDesc(const D3D11_BUFFER_DESC& d, bool hasInitialData, uint64_t maxBytes) {
    if (d.ByteWidth == 0 || d.ByteWidth > maxBytes) return false;
    const UINT knownBinds = D3D11_BIND_VERTEX_BUFFER | D3D11_BIND_INDEX_BUFFER |
                            D3D11_BIND_CONSTANT_BUFFER | D3D11_BIND_SHADER_RESOURCE |
                            D3D11_BIND_STREAM_OUTPUT | D3D11_BIND_RENDER_TARGET |
                            D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_UNORDERED_ACCESS;
    if (d.BindFlags & ~knownBinds) return false;
    const UINT bufferMisc =
        D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS | D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
    if (d.MiscFlags & ~bufferMisc) return false;
    const UINT cpu = d.CPUAccessFlags;
    if (cpu & ~UINT(D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE)) return false;
    switch (d.Usage) {
        case D3D11_USAGE_DEFAULT:
            if (cpu != 0) return false;
            break;
        case D3D11_USAGE_IMMUTABLE:
            if (cpu != 0 || !hasInitialData) return false;
            if (d.BindFlags & D3D11_BIND_UNORDERED_ACCESS) return false;
            break;
        case D3D11_USAGE_DYNAMIC:
            // Exactly WRITE: a dynamic buffer that also asks for reads is refused, and so is one
            // without CPU access.
            if (cpu != D3D11_CPU_ACCESS_WRITE) return false;
            if (d.BindFlags & (D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_STREAM_OUTPUT |
                               D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL))
                return false;
            break;
        case D3D11_USAGE_STAGING:
            if (cpu == 0 || d.BindFlags != 0) return false;
            break;
        default:
            return false;
    }
    // These two are known flags and pass the mask above, but no usage allows them on a buffer
    // here.
    if (d.BindFlags & (D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL)) return false;
    if (d.BindFlags & D3D11_BIND_CONSTANT_BUFFER) {
        // A constant buffer is bound as nothing else, in whole 16-byte registers, at most 64 KB.
        if (d.BindFlags != D3D11_BIND_CONSTANT_BUFFER) return false;
        // 80 bytes pass and 72 do not, as 8 would be left over; 65536 itself is still allowed.
        if (d.ByteWidth % 16 != 0 || d.ByteWidth > 65536) return false;
        if (d.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED) return false;
    }
    if (d.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED) {
        const UINT stride = d.StructureByteStride;
        if (stride == 0 || stride % 4 != 0 || stride > 2048) return false;
        // Whole elements only: stride 12 fits 120 bytes as ten elements, while 100 bytes leave 4
        // over and are refused.
        if (d.ByteWidth % stride != 0) return false;
        if (d.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS) return false;
    }
    return true;
}

gpu::MemoryUse MemoryUseOf(const D3D11_BUFFER_DESC& d) {
    switch (d.Usage) {
        case D3D11_USAGE_DYNAMIC:
            return gpu::MemoryUse::CpuToGpu;
        case D3D11_USAGE_STAGING:
            return (d.CPUAccessFlags & D3D11_CPU_ACCESS_READ) ? gpu::MemoryUse::GpuToCpu
                                                              : gpu::MemoryUse::CpuToGpu;
        default:
            return gpu::MemoryUse::GpuOnly;
    }
}

std::optional<ByteRange> StructuredViewRange(const D3D11_BUFFER_DESC& d, UINT firstElement,
                                             UINT numElements, uint64_t offsetAlignment) {
    const UINT stride =
        (d.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED) ? d.StructureByteStride : 0;
    // A stride of zero stands for a buffer that is not structured, and has to leave before the
    // division below.
    if (stride == 0 || numElements == 0) return std::nullopt;
    const uint64_t elements = d.ByteWidth / stride;
    // Widened to 64 bits before the addition, so a huge firstElement cannot wrap round to a small
    // sum and pass.
    if (uint64_t(firstElement) + numElements > elements) return std::nullopt;
    ByteRange r{uint64_t(firstElement) * stride, uint64_t(numElements) * stride};
    // With stride 12 and an alignment of 16, element 4 starts at byte 48 and passes, while element
    // 1 starts at byte 12 and is refused.
    if (offsetAlignment > 1 && r.offset % offsetAlignment != 0) return std::nullopt;
    return r;
}

}  // namespace gw::d3d11
