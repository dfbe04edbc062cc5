// Texel offsets that come from a loop's counter, made constants the way the platform's
// compiler makes them: the loops are unrolled, the offsets folded, and each image operand
// whose offset is then a constant is marked as a constant offset. Vulkan takes a texel offset
// that is not a constant only for gathers, so without this such a module is invalid.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gw::spirv {

// Whether a sample, fetch or read (not a gather) takes its offset from a value that is not a
// constant.
bool HasVariableImageOffset(const std::vector<uint32_t>& words);

// Unrolls every loop of the module and folds constants; false (with the reason) when an offset
// is still not a constant afterwards, or the optimiser fails.
bool UnrollForConstantOffsets(std::vector<uint32_t>* words, std::string* error);

}  // namespace gw::spirv
