// Group-shared memory stays the group's: every index into an array (or a vector or matrix)
// in Workgroup storage is clamped to the last element, so that an index out of range reads
// and writes inside the group's memory instead of past it, where a CPU driver keeps other
// memory. An index in range is unchanged; constant indices in range cost nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gw::spirv {

// Returns the number of indices clamped; 0 leaves the words as they were (no group-shared
// access with an index that could be out of range, or a module the pass cannot read).
size_t ClampGroupSharedIndices(std::vector<uint32_t>& spirv);

}  // namespace gw::spirv
