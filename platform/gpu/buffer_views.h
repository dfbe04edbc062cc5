// Typed views of buffers: a range of a buffer's bytes read (Buffer<T>) or read and written
// (RWBuffer<T>) as texels of one DXGI format, converted on the way as the format says
// (R8G8B8A8_UNORM stores bytes, R16G16B16A16_FLOAT halfs). Reads past the range give zero and
// writes past it are dropped.
#pragma once

#include "gpu/resources.h"

#include <d3d11.h>

#include <cstdint>
#include <memory>
#include <string>

namespace gw::gpu {

class Device;

class BufferView {
  public:
    struct State;
    explicit BufferView(std::unique_ptr<State> state);
    ~BufferView();  // its Vulkan view goes once the work that used it has run
    BufferView(const BufferView&) = delete;
    BufferView& operator=(const BufferView&) = delete;

    const Buffer& buffer() const;
    DXGI_FORMAT format() const;

    State& state() const { return *state_; }

  private:
    std::unique_ptr<State> state_;
};

// Texels of `format` over bytes offset .. offset + size of `buffer`, which must have been made
// with a shader-resource or unordered-access bind flag; `offset` a multiple of
// TexelBufferOffsetAlignment (gpu/format_support.h). Null with *error when the device cannot
// make the view.
std::unique_ptr<BufferView> CreateBufferView(Device& device, const Buffer& buffer,
                                             DXGI_FORMAT format, uint64_t offset, uint64_t size,
                                             std::string* error);

}  // namespace gw::gpu
