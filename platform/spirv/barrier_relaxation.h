// A compute kernel's workgroup barriers made cheaper when its whole group is one subgroup:
// the group's threads then run as one instruction stream on drivers that run subgroups in
// lockstep, and need only the ordering of their group-shared reads and writes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gw::spirv {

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

}  // namespace gw::spirv
