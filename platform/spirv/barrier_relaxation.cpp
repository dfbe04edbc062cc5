// Barrier relaxation over the module's instructions.
#include "spirv/barrier_relaxation.h"

#include <span>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "spirv/module.h"

namespace gw::spirv {

// Two independent passes work on SPIR-V words: one reports a workgroup size, the other weakens
// workgroup-wide control barriers. DeclaredWorkgroupSize just reads; it succeeds for a module with
// one entry point, one LocalSize mode and no other way of sizing, and may have written size even
// when it returns false. RelaxWorkgroupBarriers first scans for constants and matching barriers,
// then parses and rebuilds the module if there is something to change.
bool DeclaredWorkgroupSize(const std::vector<uint32_t>& spirv, uint32_t size[3]) {
    int entryPoints = 0, localSizes = 0;
    bool otherSizing = false;
    std::string error;
    const bool ok = ForEachInstruction(spirv, &error, [&](const InstructionWords& inst) {
        const std::span<const uint32_t> o = inst.operands;
        if (inst.op == spv::OpEntryPoint) ++entryPoints;
        // The five operands are the entry point id, the mode, then x, y and z.
        if (inst.op == spv::OpExecutionMode && o.size() == 5 &&
            o[1] == spv::ExecutionModeLocalSize) {
            ++localSizes;
            for (int i = 0; i < 3; ++i) size[i] = o[2 + i];
        }
        if ((inst.op == spv::OpExecutionMode || inst.op == spv::OpExecutionModeId) &&
            o.size() >= 2 && o[1] == spv::ExecutionModeLocalSizeId)
            otherSizing = true;
        // In SPIR-V a constant decorated this way takes precedence over LocalSize, so the literals
        // cannot be relied on.
        if (inst.op == spv::OpDecorate && o.size() == 3 && o[1] == spv::DecorationBuiltIn &&
            o[2] == spv::BuiltInWorkgroupSize)
            otherSizing = true;
    });
    return ok && entryPoints == 1 && localSizes == 1 && !otherSizing;
}

size_t RelaxWorkgroupBarriers(std::vector<uint32_t>& spirv, RelaxedBarrier form) {
    // Scopes are ids of 32-bit integer constants; a barrier whose execution scope is anything
    // else (a specialisation constant, say) is left alone. Most modules have no barrier at
    // all: they are only read.
    std::unordered_set<uint32_t> int32Types, uint32Types;
    std::unordered_map<uint32_t, uint32_t> constants;  // id -> value, 32-bit integers only
    uint32_t subgroupScope = 0;                        // an unsigned constant 3, found or added
    size_t barriers = 0;
    std::string error;
    const bool ok = ForEachInstruction(spirv, &error, [&](const InstructionWords& inst) {
        const std::span<const uint32_t> o = inst.operands;
        if (inst.op == spv::OpTypeInt && o.size() == 3 && o[1] == 32) {
            int32Types.insert(o[0]);
            if (o[2] == 0) uint32Types.insert(o[0]);
        }
        if (inst.op == spv::OpConstant && o.size() == 3 && int32Types.count(o[0])) {
            constants[o[1]] = o[2];
            if (o[2] == spv::ScopeSubgroup && !subgroupScope && uint32Types.count(o[0]))
                subgroupScope = o[1];
        }
        if (inst.op == spv::OpControlBarrier && o.size() == 3) {
            auto scope = constants.find(o[0]);
            if (scope != constants.end() && scope->second == spv::ScopeWorkgroup) ++barriers;
        }
    });
    if (!ok || barriers == 0) return 0;

    Module module;
    if (!Module::Parse(spirv, &module, &error)) return 0;
    std::vector<Instruction> out;
    out.reserve(module.instructions.size() + 1);
    uint32_t& bound = module.header[3];
    size_t rewritten = 0;
    for (Instruction& inst : module.instructions) {
        const std::vector<uint32_t>& o = inst.operands;
        auto scope = inst.op == spv::OpControlBarrier && o.size() == 3 ? constants.find(o[0])
                                                                       : constants.end();
        if (scope == constants.end() || scope->second != spv::ScopeWorkgroup) {
            // A Subgroup scope constant, when the module has none, goes right after the
            // first definition of the Workgroup one (same type, before any use).
            const bool addSubgroupScope = form == RelaxedBarrier::SubgroupExecution &&
                                          !subgroupScope && inst.op == spv::OpConstant &&
                                          o.size() == 3 && constants.count(o[1]) &&
                                          o[2] == spv::ScopeWorkgroup;
            const uint32_t type = addSubgroupScope ? o[0] : 0;
            out.push_back(std::move(inst));
            if (addSubgroupScope) {
                subgroupScope = bound++;
                out.push_back({spv::OpConstant, {type, subgroupScope, spv::ScopeSubgroup}});
            }
            continue;
        }
        ++rewritten;
        if (form == RelaxedBarrier::SubgroupExecution) {
            out.push_back({spv::OpControlBarrier, {subgroupScope, o[1], o[2]}});
        } else {
            // A barrier that orders no storage class only synchronises execution, which one
            // subgroup in lockstep needs no instruction for (and a memory barrier must name a
            // storage class). Semantics that are not a constant are kept as they are.
            constexpr uint32_t kStorageClasses =
                uint32_t(spv::MemorySemanticsUniformMemoryMask) |
                uint32_t(spv::MemorySemanticsWorkgroupMemoryMask) |
                uint32_t(spv::MemorySemanticsImageMemoryMask) |
                uint32_t(spv::MemorySemanticsOutputMemoryKHRMask);
            const auto semantics = constants.find(o[2]);
            if (semantics != constants.end() && (semantics->second & kStorageClasses) == 0)
                continue;
            out.push_back({spv::OpMemoryBarrier, {o[1], o[2]}});
        }
    }
    module.instructions = std::move(out);
    spirv = module.Serialize();
    return rewritten;
}

}  // namespace gw::spirv
