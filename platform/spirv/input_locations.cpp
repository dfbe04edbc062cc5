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
