// Location remapping over a SPIR-V word stream. (The compiler already drops the HLSL semantic
// decorations, so modules arrive here without them.)
#include "spirv/input_locations.h"

#include <cstddef>
#include <unordered_set>

namespace gw::spirv {

namespace {

constexpr uint32_t kMagic = 0x07230203;
constexpr uint32_t kHeaderWords = 5;

constexpr uint32_t kOpVariable = 59;
constexpr uint32_t kOpDecorate = 71;
constexpr uint32_t kDecorationLocation = 30;
constexpr uint32_t kStorageClassInput = 1;

bool IsModule(const std::vector<uint32_t>& spirv) {
    return spirv.size() >= kHeaderWords && spirv[0] == kMagic;
}

// Walks the instructions; `visit(offset, opcode, wordCount)` for each one. Stops at a
// malformed length and reports it.
template <typename Visit>
bool ForEachInstruction(const std::vector<uint32_t>& spirv, Visit visit) {
    size_t at = kHeaderWords;
    while (at < spirv.size()) {
        const uint32_t wordCount = spirv[at] >> 16;
        const uint32_t opcode = spirv[at] & 0xffff;
        if (wordCount == 0 || at + wordCount > spirv.size()) return false;
        visit(at, opcode, wordCount);
        at += wordCount;
    }
    return true;
}

}  // namespace

bool RemapInputLocations(std::vector<uint32_t>& spirv,
                         const std::vector<std::pair<uint32_t, uint32_t>>& fromTo) {
    if (!IsModule(spirv)) return false;
    std::unordered_set<uint32_t> inputs;
    bool ok = ForEachInstruction(spirv, [&](size_t at, uint32_t op, uint32_t words) {
        if (op == kOpVariable && words >= 4 && spirv[at + 3] == kStorageClassInput) {
            inputs.insert(spirv[at + 2]);
        }
    });
    if (!ok) return false;
    // All pairs apply at once, so a swap of two locations works.
    return ForEachInstruction(spirv, [&](size_t at, uint32_t op, uint32_t words) {
        if (op == kOpDecorate && words == 4 && spirv[at + 2] == kDecorationLocation &&
            inputs.count(spirv[at + 1])) {
            for (const auto& [from, to] : fromTo) {
                if (spirv[at + 3] == from) {
                    spirv[at + 3] = to;
                    break;
                }
            }
        }
    });
}

}  // namespace gw::spirv
