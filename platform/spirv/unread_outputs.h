// A vertex shader's outputs cut to what its pixel shader reads: Direct3D lets a vertex shader
// write more than the next stage reads (whole outputs, or the last components of a vector),
// where Vulkan links the stages' interfaces as declared and the validation layer notes every
// component left over.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gw::spirv {

// What the next stage reads of the output at a location: none of it (0), or its first
// `components`.
struct OutputRead {
    uint32_t location = 0;
    uint32_t components = 0;
};

// For each Output variable at a listed location (a matrix's or an array's: at any of the
// locations it takes; built-ins are never touched):
// - read not at all: it becomes a Private variable of the same type, without its Location and
//   interpolation decorations. The shader still writes it, so it means what it meant; no later
//   stage sees it, and the driver drops the writes.
// - read in part (a vector, of which the first components are read): it becomes Private too,
//   and a new Output of the shorter vector (or the scalar) takes its decorations; the entry
//   point copies those components into it as it returns.
// - a matrix or an array of vectors, which takes several locations, read in part: it becomes
//   Private, and each location that is read gets an Output of its own, of what is read of it,
//   with the variable's interpolation; the entry point copies them as it returns.
// A variable whose pointer reaches an instruction other than a load, a store, a copy or an
// access chain stays as it was. Returns false, with the words as they were, when the module is
// not SPIR-V; *changed (if given) receives how many variables changed, and with none the words
// are as they were.
bool TrimUnreadOutputs(std::vector<uint32_t>& spirv, const std::vector<OutputRead>& reads,
                       size_t* changed = nullptr);

}  // namespace gw::spirv
