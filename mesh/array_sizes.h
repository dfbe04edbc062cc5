// Array sizes that must fit in 32 bits: element count times element size is checked before any
// allocation or buffer description, so that a huge count fails instead of wrapping.
#pragma once

#include <cstddef>
#include <cstdint>

namespace gw::mesh {

// True when count * elementSize is at most 2^32 - 1 bytes.
constexpr bool ByteSizeFits(uint64_t count, size_t elementSize) {
    return elementSize == 0 || count <= UINT32_MAX / elementSize;
}

}  // namespace gw::mesh
