// Several of a kernel's groups in one workgroup. A CPU driver pays for each workgroup it runs
// (about 13 ns on lavapipe), which for small groups dispatched by the ten thousand is much of a
// frame, so a kernel of (X, Y, Z) is run as workgroups of (X*k, Y, Z) that each hold k of the
// program's groups side by side along x. Every group and thread id the kernel reads is the one
// it would have read unpacked, each packed group has its own copy of the group-shared memory,
// and the groups past the end of the dispatch (it is rounded up to whole workgroups) return at
// once.
//
// Sound only where the k groups cannot see each other: the kernel has no execution barrier
// left, of any scope (a group that returned would never reach it), and uses no subgroup
// operation unless each of its groups is exactly one subgroup, which the caller then
// guarantees by requiring full subgroups of X (GroupIds::BySubgroup); such a kernel's memory
// barriers of workgroup scope are narrowed to the subgroup, its group. The dispatch's own
// group counts reach the kernel as a push constant of kPackedGroupCountBytes at offset 0: x, y
// and z as uints.
#pragma once

#include <cstdint>
#include <vector>

namespace gw::spirv {

constexpr uint32_t kPackedGroupCountBytes = 16;

// What a module allows; `packable` false for any module the pass does not take.
struct PackingFit {
    bool packable = false;
    // It uses subgroup operations: each packed group must be a whole subgroup.
    bool needsOneSubgroup = false;
    uint32_t size[3] = {1, 1, 1};  // the declared group
    uint32_t sharedBytes = 0;      // group-shared bytes, a bound on what the driver lays out
};
PackingFit ExaminePacking(const std::vector<uint32_t>& spirv);

// How a packed thread finds its group and its place in it.
enum class GroupIds {
    ByInvocation,  // the x of its local id: groups are runs of X invocations
    BySubgroup,    // its subgroup and lane: groups are subgroups (X, 1, 1), full and of size X
};

// Packs `groups` (at least 2) of the module's groups into one workgroup. False, with the words
// left as they were, when ExaminePacking would refuse the module.
bool PackWorkgroups(std::vector<uint32_t>& spirv, uint32_t groups, GroupIds ids);

}  // namespace gw::spirv
