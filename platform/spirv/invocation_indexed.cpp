// Invocation-indexed buffers: the ids of the invocation followed forward through the module
// until nothing more changes, values and the variables they are stored in apart.
#include "spirv/invocation_indexed.h"

#include "spirv/module.h"

#include <string>
#include <unordered_map>
#include <unordered_set>

namespace gw::spirv {
namespace {

// The ids that range over the whole dispatch. An index within the group (a lane sharing out a
// loop) says nothing of a buffer's size.
bool IsInvocationId(uint32_t builtIn) {
    return builtIn == spv::BuiltInGlobalInvocationId || builtIn == spv::BuiltInWorkgroupId;
}

bool IsAccessChain(spv::Op op) {
    return op == spv::OpAccessChain || op == spv::OpInBoundsAccessChain ||
           op == spv::OpPtrAccessChain || op == spv::OpInBoundsPtrAccessChain;
}

}  // namespace

std::set<uint32_t> BindingsIndexedByInvocation(const std::vector<uint32_t>& spirv) {
    Module m;
    std::string error;
    if (!Module::Parse(spirv, &m, &error)) return {};

    // Pointers whose pointee holds an invocation id or something made from one, and values.
    std::unordered_set<uint32_t> pointers, values;
    std::unordered_map<uint32_t, std::vector<uint32_t>> parameters;  // function -> its params
    uint32_t function = 0;
    for (const Instruction& inst : m.instructions) {
        if (inst.op == spv::OpDecorate && inst.operands.size() >= 3 &&
            inst.operands[1] == spv::DecorationBuiltIn && IsInvocationId(inst.operands[2]))
            pointers.insert(inst.operands[0]);
        if (inst.op == spv::OpFunction && inst.operands.size() >= 2) function = inst.operands[1];
        if (inst.op == spv::OpFunctionParameter && inst.operands.size() >= 2)
            parameters[function].push_back(inst.operands[1]);
    }
    // The variable an access chain (or chain of them) starts from.
    auto root = [&](uint32_t id) {
        for (int depth = 0; depth < 64; ++depth) {
            const Instruction* def = m.Definition(id);
            if (def == nullptr || !IsAccessChain(def->op) || def->operands.size() < 3) break;
            id = def->operands[2];
        }
        return id;
    };

    for (bool changed = true; changed;) {
        changed = false;
        auto mark = [&](std::unordered_set<uint32_t>& set, uint32_t id) {
            if (set.insert(id).second) changed = true;
        };
        for (const Instruction& inst : m.instructions) {
            const std::vector<uint32_t>& o = inst.operands;
            switch (inst.op) {
                case spv::OpLoad:
                    if (o.size() >= 3 && pointers.count(o[2])) mark(values, o[1]);
                    break;
                case spv::OpStore:
                    if (o.size() >= 2 && values.count(o[1])) {
                        mark(pointers, o[0]);
                        mark(pointers, root(o[0]));
                    }
                    break;
                case spv::OpAccessChain:
                case spv::OpInBoundsAccessChain:
                case spv::OpPtrAccessChain:
                case spv::OpInBoundsPtrAccessChain:
                    if (o.size() >= 3 && pointers.count(o[2])) mark(pointers, o[1]);
                    break;
                case spv::OpFunctionCall: {
                    if (o.size() < 3) break;
                    const auto found = parameters.find(o[2]);
                    bool any = false;
                    for (size_t i = 3; i < o.size(); ++i) {
                        const bool pointer = pointers.count(o[i]) != 0;
                        const bool value = values.count(o[i]) != 0;
                        any = any || pointer || value;
                        if (found == parameters.end() || i - 3 >= found->second.size()) continue;
                        if (pointer) mark(pointers, found->second[i - 3]);
                        if (value) mark(values, found->second[i - 3]);
                    }
                    if (any) mark(values, o[1]);
                    break;
                }
                case spv::OpVariable:
                case spv::OpFunctionParameter:
                    break;
                default: {
                    // Arithmetic, conversions, composites, selections, phis: a result made from
                    // such a value is one. A comparison is not (nor is a selection's
                    // condition): a value chosen by one depends on the ids as a branch does,
                    // which is not followed either, so the optimiser's selects and glslang's
                    // branches give the same answer.
                    const uint32_t type = Module::ResultType(inst);
                    if (type == 0 || o.size() < 3) break;
                    if (const Instruction* t = m.Definition(type); t && t->op == spv::OpTypeBool)
                        break;
                    for (size_t i = inst.op == spv::OpSelect ? 3 : 2; i < o.size(); ++i)
                        if (values.count(o[i])) {
                            mark(values, o[1]);
                            break;
                        }
                    break;
                }
            }
        }
    }

    std::set<uint32_t> bindings;
    for (const Instruction& inst : m.instructions) {
        if (!IsAccessChain(inst.op) || inst.operands.size() < 4) continue;
        bool indexed = false;
        for (size_t i = 3; i < inst.operands.size(); ++i)
            indexed = indexed || values.count(inst.operands[i]) != 0;
        if (!indexed) continue;
        if (const auto binding = m.Decoration(root(inst.operands[2]), spv::DecorationBinding))
            bindings.insert(*binding);
    }
    return bindings;
}

}  // namespace gw::spirv
