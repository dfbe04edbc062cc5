// Barrier relaxation over a SPIR-V word stream.
#include "spirv/barrier_relaxation.h"

#include <cstddef>
#include <unordered_map>
#include <unordered_set>
#include <utility>

namespace gw::spirv {

namespace {

constexpr uint32_t kMagic = 0x07230203;
constexpr uint32_t kHeaderWords = 5;

// The few opcodes, decorations and storage classes we look at.
constexpr uint32_t kOpEntryPoint = 15;
constexpr uint32_t kOpExecutionMode = 16;
constexpr uint32_t kOpTypeInt = 21;
constexpr uint32_t kOpConstant = 43;
constexpr uint32_t kOpDecorate = 71;
constexpr uint32_t kOpExecutionModeId = 331;
constexpr uint32_t kOpControlBarrier = 224;
constexpr uint32_t kOpMemoryBarrier = 225;
constexpr uint32_t kDecorationBuiltIn = 11;
constexpr uint32_t kBuiltInWorkgroupSize = 25;
constexpr uint32_t kExecutionModeLocalSize = 17;
constexpr uint32_t kExecutionModeLocalSizeId = 38;
constexpr uint32_t kScopeWorkgroup = 2;
constexpr uint32_t kScopeSubgroup = 3;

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

bool DeclaredWorkgroupSize(const std::vector<uint32_t>& spirv, uint32_t size[3]) {
    if (!IsModule(spirv)) return false;
    int entryPoints = 0, localSizes = 0;
    bool otherSizing = false;
    bool ok = ForEachInstruction(spirv, [&](size_t at, uint32_t op, uint32_t words) {
        if (op == kOpEntryPoint) ++entryPoints;
        if (op == kOpExecutionMode && words == 6 && spirv[at + 2] == kExecutionModeLocalSize) {
            ++localSizes;
            for (int i = 0; i < 3; ++i) size[i] = spirv[at + 3 + i];
        }
        if ((op == kOpExecutionMode || op == kOpExecutionModeId) && words >= 3 &&
            spirv[at + 2] == kExecutionModeLocalSizeId)
            otherSizing = true;
        if (op == kOpDecorate && words == 4 && spirv[at + 2] == kDecorationBuiltIn &&
            spirv[at + 3] == kBuiltInWorkgroupSize)
            otherSizing = true;
    });
    return ok && entryPoints == 1 && localSizes == 1 && !otherSizing;
}

size_t RelaxWorkgroupBarriers(std::vector<uint32_t>& spirv, RelaxedBarrier form) {
    if (!IsModule(spirv)) return 0;
    // Scopes are ids of 32-bit integer constants; a barrier whose execution scope is anything
    // else (a specialisation constant, say) is left alone.
    std::unordered_set<uint32_t> int32Types, uint32Types;
    std::unordered_map<uint32_t, uint32_t> constants;  // id -> value, 32-bit integers only
    uint32_t subgroupScope = 0;                        // an unsigned constant 3, found or added
    size_t barriers = 0;
    bool ok = ForEachInstruction(spirv, [&](size_t at, uint32_t op, uint32_t words) {
        if (op == kOpTypeInt && words == 4 && spirv[at + 2] == 32) {
            int32Types.insert(spirv[at + 1]);
            if (spirv[at + 3] == 0) uint32Types.insert(spirv[at + 1]);
        }
        if (op == kOpConstant && words == 4 && int32Types.count(spirv[at + 1])) {
            constants[spirv[at + 2]] = spirv[at + 3];
            if (spirv[at + 3] == kScopeSubgroup && !subgroupScope &&
                uint32Types.count(spirv[at + 1]))
                subgroupScope = spirv[at + 2];
        }
        if (op == kOpControlBarrier && words == 4) {
            auto scope = constants.find(spirv[at + 1]);
            if (scope != constants.end() && scope->second == kScopeWorkgroup) ++barriers;
        }
    });
    if (!ok || barriers == 0) return 0;

    std::vector<uint32_t> out(spirv.begin(), spirv.begin() + kHeaderWords);
    out.reserve(spirv.size() + 4);
    uint32_t bound = spirv[3];
    size_t rewritten = 0;
    ForEachInstruction(spirv, [&](size_t at, uint32_t op, uint32_t words) {
        auto scope =
            op == kOpControlBarrier && words == 4 ? constants.find(spirv[at + 1]) : constants.end();
        if (scope == constants.end() || scope->second != kScopeWorkgroup) {
            out.insert(out.end(), spirv.begin() + at, spirv.begin() + at + words);
            // A Subgroup scope constant, when the module has none, goes right after the
            // first definition of the Workgroup one (same type, before any use).
            if (form == RelaxedBarrier::SubgroupExecution && !subgroupScope && op == kOpConstant &&
                words == 4 && constants.count(spirv[at + 2]) && spirv[at + 3] == kScopeWorkgroup) {
                subgroupScope = bound++;
                out.insert(out.end(), {(4u << 16) | kOpConstant, spirv[at + 1], subgroupScope,
                                       kScopeSubgroup});
            }
            return;
        }
        ++rewritten;
        if (form == RelaxedBarrier::SubgroupExecution) {
            out.insert(out.end(), {(4u << 16) | kOpControlBarrier, subgroupScope, spirv[at + 2],
                                   spirv[at + 3]});
        } else {
            out.insert(out.end(), {(3u << 16) | kOpMemoryBarrier, spirv[at + 2], spirv[at + 3]});
        }
    });
    out[3] = bound;
    spirv = std::move(out);
    return rewritten;
}

}  // namespace gw::spirv
