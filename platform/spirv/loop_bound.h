// A way out of every loop of a program, for the moment the device gives up on it. The CPU
// cannot stop a dispatch that is running on a CPU driver, and a kernel with an endless loop
// would hold the queue, the device's teardown and the process for ever. So each loop's header
// counts its trips in a per-function counter and, on the first trip and every
// kAbortCheckInterval-th after, reads one word of a buffer the device owns: once the device
// has set it (when it removes itself), the function returns at its next look (an undefined
// value, if it has one), and from then on every loop of that invocation leaves at its first
// look. Until then the program runs as it was written; the cost is a counter and a compare
// per trip.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gw::spirv {

// Where the abort word is bound: descriptor set 0, past every binding of the register map
// and of uniform promotion (spirv/uniform_promotion.h).
constexpr uint32_t kLoopAbortBinding = 480;
constexpr uint32_t kAbortCheckInterval = 1024;  // trips between two looks; a power of two

// Adds the abort look to every loop of the module it can (a loop whose header ends in a switch,
// or in a conditional branch that neither leaves nor continues it, is left as it is), with the
// word read
// from a storage buffer at (0, `binding`). Returns the number of loops that got it; the
// module then needs that binding. 0 leaves the words as they were (no loop, or a module the
// pass cannot read).
size_t BoundLoops(std::vector<uint32_t>& spirv, uint32_t binding = kLoopAbortBinding);

}  // namespace gw::spirv
