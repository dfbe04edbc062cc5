// Location remapping over the module's decorations. (The compiler already drops the HLSL
// semantic decorations, so modules arrive here without them.)
#include "spirv/input_locations.h"

#include <string>
#include <unordered_set>

#include "spirv/module.h"

namespace gw::spirv {

bool RemapInputLocations(std::vector<uint32_t>& spirv,
                         const std::vector<std::pair<uint32_t, uint32_t>>& fromTo) {
    Module module;
    std::string error;
    if (!Module::Parse(spirv, &module, &error)) return false;
    std::unordered_set<uint32_t> inputs;
    for (const Instruction& inst : module.instructions) {
        if (inst.op == spv::OpVariable && inst.operands.size() >= 3 &&
            inst.operands[2] == spv::StorageClassInput) {
            inputs.insert(inst.operands[1]);
        }
    }
    auto target = [&](uint32_t location) {
        for (const auto& [from, to] : fromTo)
            if (from == location) return to;
        return location;
    };
    // A matrix or an array takes consecutive locations and moves as one: the places of its
    // rows must follow one another there too.
    for (const Instruction& inst : module.instructions) {
        if (inst.op != spv::OpDecorate || inst.operands.size() != 3 ||
            inst.operands[1] != spv::DecorationLocation || !inputs.count(inst.operands[0]))
            continue;
        const Instruction* variable = module.Definition(inst.operands[0]);
        const Instruction* pointer = variable ? module.Definition(variable->operands[0]) : nullptr;
        if (!pointer || pointer->op != spv::OpTypePointer || pointer->operands.size() < 3) continue;
        const uint32_t first = inst.operands[2];
        const uint32_t span = LocationsOf(module, pointer->operands[2]);
        for (uint32_t i = 1; i < span; ++i)
            if (target(first + i) != target(first) + i) return false;
    }
    // All pairs apply at once, so a swap of two locations works.
    for (Instruction& inst : module.instructions) {
        if (inst.op != spv::OpDecorate || inst.operands.size() != 3 ||
            inst.operands[1] != spv::DecorationLocation || !inputs.count(inst.operands[0])) {
            continue;
        }
        for (const auto& [from, to] : fromTo) {
            if (inst.operands[2] == from) {
                inst.operands[2] = to;
                break;
            }
        }
    }
    spirv = module.Serialize();
    return true;
}

}  // namespace gw::spirv
