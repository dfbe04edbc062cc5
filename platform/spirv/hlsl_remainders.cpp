// See hlsl_remainders.h.
#include "spirv/hlsl_remainders.h"

namespace gw::spirv {

// Only opcodes change, in place, so the instruction list keeps its length and order, and a second
// run finds nothing and returns 0.
size_t UseHlslRemainders(Module* module) {
    size_t turned = 0;
    for (Instruction& inst : module->instructions) {
        if (inst.op == spv::OpSMod) {
            inst.op = spv::OpSRem;
            ++turned;
        } else if (inst.op == spv::OpFMod) {
            inst.op = spv::OpFRem;
            ++turned;
        }
    }
    return turned;
}

}  // namespace gw::spirv
