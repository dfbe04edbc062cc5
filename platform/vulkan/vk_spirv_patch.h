// Small rewrites of compiled SPIR-V that a graphics pipeline needs before it is built:
// pixel-shader inputs moved to the locations where the vertex shader writes the same
// semantics.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace gw::vk {

// Rewrites the Location of every Input variable of the module: a variable at `from` moves to
// `to` for each pair. Locations not named stay where they are. Returns false when the module
// is not SPIR-V.
bool RemapInputLocations(std::vector<uint32_t>& spirv,
                         const std::vector<std::pair<uint32_t, uint32_t>>& fromTo);

}  // namespace gw::vk
