// Array sizes that must fit in 32 bits: element count times element size is checked before any
// allocation or buffer description, so that a huge count fails instead of wrapping to a smaller
// block. The one check for the program's CPU arrays and GPU buffers (model arrays, scene
// buffers, per-pixel arrays).
#pragma once

#include <cstddef>
#include <cstdint>

namespace gw::mesh {

// True when count * elementSize is at most 2^32 - 1 bytes.
constexpr bool ByteSizeFits(uint64_t count, size_t elementSize) {
    return elementSize == 0 || count <= UINT32_MAX / elementSize;
}

// Bytes of `width` x `height` elements of `elementSize` bytes; false when either side is
// negative or the product exceeds 32 bits.
inline bool PixelArrayBytes(int width, int height, uint32_t elementSize, uint32_t* bytes) {
    if (width < 0 || height < 0) return false;
    const uint64_t count = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
    if (!ByteSizeFits(count, elementSize)) return false;
    *bytes = static_cast<uint32_t>(count * elementSize);
    return true;
}

}  // namespace gw::mesh
