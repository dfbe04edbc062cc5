// Pixel-shader inputs moved to the locations where the vertex shader writes the same
// semantics: glslang numbers each stage's locations in declaration order, and the stages link
// by location, where Direct3D links them by semantic.
#pragma once

#include <cstdint>
#include <utility>
#include <vector>

namespace gw::spirv {

// Rewrites the Location of every Input variable of the module: a variable at `from` moves to
// `to` for each pair, a matrix or an array with the locations after its first (which must
// then stay consecutive). Locations not named stay where they are. Returns false, with the
// words as they were, when the module is not SPIR-V or the rows of a matrix or an array would
// be parted.
bool RemapInputLocations(std::vector<uint32_t>& spirv,
                         const std::vector<std::pair<uint32_t, uint32_t>>& fromTo);

}  // namespace gw::spirv
