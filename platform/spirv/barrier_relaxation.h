// Small rewrites of compiled SPIR-V before a pipeline is built: pixel-shader inputs moved to
// the locations where the vertex shader writes the same semantics, and a compute kernel's
// workgroup barriers made cheaper when its whole group is one subgroup.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

namespace gw::vk {

// Rewrites the Location of every Input variable of the module: a variable at `from` moves to
// `to` for each pair. Locations not named stay where they are. Returns false when the module
// is not SPIR-V.
bool RemapInputLocations(std::vector<uint32_t>& spirv,
                         const std::vector<std::pair<uint32_t, uint32_t>>& fromTo);

// The workgroup size a compute module declares with LocalSize. False when it has not exactly
// one entry point, or sizes its group any other way (LocalSizeId, a WorkgroupSize constant).
bool DeclaredWorkgroupSize(const std::vector<uint32_t>& spirv, uint32_t size[3]);

// What a control barrier with Workgroup execution scope becomes.
enum class RelaxedBarrier {
    SubgroupExecution,  // the same barrier with Subgroup execution scope
    MemoryOnly,         // OpMemoryBarrier with the same memory scope and semantics
};

// Rewrites every OpControlBarrier whose execution scope is Workgroup into `form`, keeping its
// memory scope and semantics. Sound only when every invocation of a group is in one subgroup:
// the caller guarantees that. Returns the number rewritten (0 also for a malformed module,
// which is then left as it was).
size_t RelaxWorkgroupBarriers(std::vector<uint32_t>& spirv, RelaxedBarrier form);

}  // namespace gw::vk
