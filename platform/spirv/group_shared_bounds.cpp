// Each OpAccessChain whose base points into Workgroup storage: walking its indices through
// the pointee type, an index into N elements that is not a constant below N becomes
//     in = index < N (unsigned); index' = in ? index : N - 1
// placed right before the chain. Struct member indices are constants and stay.
#include "spirv/group_shared_bounds.h"

#include "spirv/global_builder.h"
#include "spirv/module.h"

#include <optional>
#include <string>

namespace gw::spirv {
namespace {

// Elements an index into `type` chooses from, and the type it leads to; nullopt for a struct
// (whose member index is a constant) or a type the pass does not know.
struct Step {
    std::optional<uint32_t> count;
    uint32_t next = 0;
};

Step StepInto(const Module& module, uint32_t type, uint32_t index) {
    const Instruction* t = module.Definition(type);
    if (!t) return {};
    const std::vector<uint32_t>& o = t->operands;
    switch (t->op) {
        case spv::OpTypeArray:
            if (o.size() == 3) return {module.ConstantValue(o[2]), o[1]};
            return {};
        case spv::OpTypeVector:
        case spv::OpTypeMatrix:
            if (o.size() == 3) return {o[2], o[1]};
            return {};
        case spv::OpTypeStruct: {
            const std::optional<uint32_t> member = module.ConstantValue(index);
            if (member && size_t(*member) + 1 < o.size()) return {std::nullopt, o[1 + size_t(*member)]};
            return {};
        }
        default:
            return {};
    }
}

// The 32-bit integer type of `id`'s value, or 0.
uint32_t Int32TypeOf(const Module& module, uint32_t id) {
    const Instruction* def = module.Definition(id);
    const Instruction* type = def ? module.Definition(Module::ResultType(*def)) : nullptr;
    if (!type || type->op != spv::OpTypeInt || type->operands.size() != 3 ||
        type->operands[1] != 32)
        return 0;
    return type->operands[0];
}

}  // namespace

size_t ClampGroupSharedIndices(std::vector<uint32_t>& spirv) {
    // Most modules have no group-shared memory: look before parsing into instructions.
    bool shared = false;
    std::string error;
    if (!ForEachInstruction(spirv, &error, [&](const InstructionWords& inst) {
            if (inst.op == spv::OpVariable && inst.operands.size() >= 3 &&
                inst.operands[2] == spv::StorageClassWorkgroup)
                shared = true;
        }) ||
        !shared)
        return 0;
    Module module;
    if (!Module::Parse(spirv, &module, &error)) return 0;

    GlobalBuilder globals(module);
    std::vector<Instruction> out;
    out.reserve(module.instructions.size());
    size_t clamped = 0;
    // Copies, not moves: the module's lookups point into its instructions while this runs.
    for (Instruction inst : module.instructions) {
        const bool chain = inst.op == spv::OpAccessChain || inst.op == spv::OpInBoundsAccessChain;
        const Instruction* base = chain && inst.operands.size() > 3
                                      ? module.Definition(inst.operands[2])
                                      : nullptr;
        const Instruction* pointer = base ? module.Definition(Module::ResultType(*base)) : nullptr;
        if (!pointer || pointer->op != spv::OpTypePointer || pointer->operands.size() != 3 ||
            pointer->operands[1] != spv::StorageClassWorkgroup) {
            out.push_back(std::move(inst));
            continue;
        }
        uint32_t type = pointer->operands[2];
        for (size_t k = 3; k < inst.operands.size() && type; ++k) {
            uint32_t& index = inst.operands[k];
            const Step step = StepInto(module, type, index);
            type = step.next;
            if (!step.count || *step.count == 0) continue;
            const std::optional<uint32_t> constant = module.ConstantValue(index);
            if (constant && *constant < *step.count) continue;
            const uint32_t indexType = Int32TypeOf(module, index);
            if (!indexType) continue;
            const uint32_t limit = globals.Constant(indexType, *step.count);
            const uint32_t last = globals.Constant(indexType, *step.count - 1);
            const uint32_t inRange = globals.NewId(), safe = globals.NewId();
            out.push_back({spv::OpULessThan, {globals.Bool(), inRange, index, limit}});
            out.push_back({spv::OpSelect, {indexType, safe, inRange, index, last}});
            index = safe;
            ++clamped;
        }
        out.push_back(std::move(inst));
    }
    if (clamped == 0) return 0;
    module.instructions = std::move(out);
    globals.Finish();
    spirv = module.Serialize();
    return clamped;
}

}  // namespace gw::spirv
