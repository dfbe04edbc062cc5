// Which buffer views Direct3D allows over which buffer, and the bytes each one covers. Pure
// functions over the descriptions, so that the views check before they create anything and
// tests can check the rules on their own:
//   - structured views: the buffer is STRUCTURED, the view's format is UNKNOWN, elements are
//     the buffer's stride;
//   - raw views (ByteAddressBuffer): the RAW flag, format R32_TYPELESS, a buffer made with
//     ALLOW_RAW_VIEWS, elements of 4 bytes;
//   - typed views (Buffer<T>, RWBuffer<T>): a format the device reads (or writes) buffers as,
//     over a buffer that is not structured, elements of the format's size.
// The elements FirstElement .. FirstElement + NumElements must lie inside the buffer, and the
// first byte must meet the device's offset alignment for the kind of view.
#pragma once

#include <d3d11.h>

#include <cstdint>
#include <optional>

namespace gw::gpu {
class Device;
}

namespace gw::d3d11 {

enum class BufferViewKind { Structured, Raw, Typed };

// A view description reduced to what all buffer views share.
struct BufferViewRequest {
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    bool raw = false;
    UINT firstElement = 0;
    UINT numElements = 0;
};

// What the device allows, as the rules need it.
struct BufferViewLimits {
    uint64_t storageOffsetAlignment = 16;  // structured and raw views
    uint64_t texelOffsetAlignment = 16;    // typed views
    uint64_t maxTexels = 1u << 27;         // elements of one typed view
    bool formatSupported = false;          // the request's format, for the view's access
};

// The device's limits for a view of `format`: one that shaders read (a shader-resource view)
// or also write (an unordered-access view).
BufferViewLimits BufferViewLimitsOf(const gpu::Device& device, DXGI_FORMAT format,
                                    bool unordered);

struct BufferViewLayout {
    BufferViewKind kind = BufferViewKind::Structured;
    uint64_t offset = 0;
    uint64_t size = 0;
    uint32_t elementBytes = 0;
};

// The view's layout, or nullopt when Direct3D (or this device) refuses the description.
std::optional<BufferViewLayout> ResolveBufferView(const D3D11_BUFFER_DESC& buffer,
                                                  const BufferViewRequest& request,
                                                  const BufferViewLimits& limits);

}  // namespace gw::d3d11
