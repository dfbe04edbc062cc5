// Byte sizes of CPU and GPU arrays, refused when they do not fit in 32 bits instead of
// wrapping to a smaller block.
#pragma once

#include <cstdint>

// Bytes of `width` x `height` elements of `elementSize` bytes; false when either side is
// negative or the product exceeds 32 bits.
inline bool PixelArrayBytes(int width, int height, uint32_t elementSize, uint32_t* bytes) {
    if (width < 0 || height < 0) return false;
    const uint64_t total =
        static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * elementSize;
    if (total > UINT32_MAX) return false;
    *bytes = static_cast<uint32_t>(total);
    return true;
}
