// Which buffer views Direct3D allows over which buffer, and the bytes each one covers. The rules
// are pure functions over the descriptions, so that tests can check them on their own;
// MakeBufferView applies them with the device's limits before a view creates anything:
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

#include <memory>

namespace gw::gpu {
class Buffer;
class BufferView;
class Device;
}  // namespace gw::gpu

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

// A view of `buffer` as `device` allows it, for shaders that read it (a shader-resource view)
// or also write it (`unordered`): its layout and, for a typed view, the device's texel view.
// E_INVALIDARG when the description is refused; S_FALSE for a valid one when `create` is
// false (the caller only asked); E_FAIL, with a line on stderr naming `call`, when the device
// cannot make the texel view.
HRESULT MakeBufferView(gpu::Device& device, const gpu::Buffer& buffer,
                       const D3D11_BUFFER_DESC& desc, const BufferViewRequest& request,
                       bool unordered, bool create, const char* call, BufferViewLayout* layout,
                       std::unique_ptr<gpu::BufferView>* texels);

}  // namespace gw::d3d11
