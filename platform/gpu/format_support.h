// What the device can do with a format and a few device-wide facts, asked of the GPU itself
// (the pure format questions are in gpu/descriptions.h).
#pragma once

#include <d3d11.h>

#include <cstdint>

namespace gw::gpu {

class Device;

struct FormatSupport {
    bool texture = false;         // a 2D texture may have it
    bool sampled = false;         // shaders may read its texture through a shader-resource view
    bool renderTarget = false;    // its texture may be drawn to
    bool storageImage = false;    // its texture may be written through an unordered-access view
    bool typedBuffer = false;     // Buffer<T> views may read a buffer as it
    bool typedUnordered = false;  // RWBuffer<T> views may write a buffer as it
};

FormatSupport FormatSupportOf(const Device& device, DXGI_FORMAT format);

// Byte offsets of typed buffer views must be multiples of this.
uint64_t TexelBufferOffsetAlignment(const Device& device);
// Largest number of texels in one typed buffer view.
uint64_t MaxTexelBufferElements(const Device& device);
// Shaders may compute in double precision.
bool SupportsDoubles(const Device& device);

}  // namespace gw::gpu
