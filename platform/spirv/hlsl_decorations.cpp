// The decorations and extensions glslang adds for HLSL alone, removed after reflection.
#include "spirv/hlsl_decorations.h"

#include <algorithm>

namespace gw::spirv {

// Drops instructions that carry HLSL reflection data from a parsed module, in one pass that keeps
// the order of the rest. A predicate picks them by opcode and decoration kind, or by name for
// extensions, and the definition index is rebuilt afterwards because erasing shifts positions.
void StripHlslDecorations(Module* module) {
    auto isHlslOnly = [](const Instruction& inst) {
        switch (inst.op) {
            case spv::OpDecorateString:
                return inst.operands.size() >= 2 &&
                       (inst.operands[1] == spv::DecorationUserSemantic ||
                        inst.operands[1] == spv::DecorationUserTypeGOOGLE);
            // The member index sits between the target and the decoration, so the kind is operand
            // 2 here and operand 1 in the forms without a member.
            case spv::OpMemberDecorateString:
                return inst.operands.size() >= 3 &&
                       (inst.operands[2] == spv::DecorationUserSemantic ||
                        inst.operands[2] == spv::DecorationUserTypeGOOGLE);
            case spv::OpDecorateId:
                return inst.operands.size() >= 2 &&
                       inst.operands[1] == spv::DecorationHlslCounterBufferGOOGLE;
            case spv::OpExtension: {
                const std::string name = LiteralString(inst.operands, 0);
                return name == "SPV_GOOGLE_hlsl_functionality1" || name == "SPV_GOOGLE_user_type" ||
                       name == "SPV_GOOGLE_decorate_string";
            }
            default:
                return false;
        }
    };
    auto& list = module->instructions;
    list.erase(std::remove_if(list.begin(), list.end(), isHlslOnly), list.end());
    module->Reindex();
}

}  // namespace gw::spirv
