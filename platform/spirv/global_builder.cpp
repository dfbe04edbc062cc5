// Finding or adding the module's scalar types, pointer types and constants.
#include "spirv/global_builder.h"

#include <algorithm>

namespace gw::spirv {

// Gives a pass the ids of 32-bit uint, bool, pointer types, constants and undefined values without
// declaring any of them twice. The constructor records what the module declares before its first
// function; a request then answers from those records, or takes a new id and queues a declaration.
// Queued instructions stay outside the module until Finish, so requests do not disturb pointers
// into its instruction list.
GlobalBuilder::GlobalBuilder(Module& module) : module_(module) {
    for (const Instruction& inst : module.instructions) {
        const std::vector<uint32_t>& o = inst.operands;
        if (inst.op == spv::OpFunction) break;
        if (inst.op == spv::OpTypeInt && o.size() == 3 && o[1] == 32 && o[2] == 0 && !uint_)
            uint_ = o[0];
        if (inst.op == spv::OpTypeBool && o.size() == 1 && !bool_) bool_ = o[0];
        if (inst.op == spv::OpTypePointer && o.size() == 3) pointers_.emplace(std::pair{o[1], o[2]}, o[0]);
        // Three operands mean a one-word literal; a 64-bit constant has four and is passed over.
        if (inst.op == spv::OpConstant && o.size() == 3) constants_.emplace(std::pair{o[0], o[2]}, o[1]);
        if (inst.op == spv::OpUndef && o.size() == 2) undefs_.emplace(o[0], o[1]);
    }
}

uint32_t GlobalBuilder::Uint() {
    if (!uint_) {
        uint_ = NewId();
        Add({spv::OpTypeInt, {uint_, 32, 0}});
    }
    return uint_;
}

uint32_t GlobalBuilder::Bool() {
    if (!bool_) {
        bool_ = NewId();
        Add({spv::OpTypeBool, {bool_}});
    }
    return bool_;
}

uint32_t GlobalBuilder::Pointer(spv::StorageClass storage, uint32_t pointee) {
    // The 0 is a placeholder, replaced below when the pair was not yet known.
    auto [it, fresh] = pointers_.emplace(std::pair{uint32_t(storage), pointee}, 0);
    if (fresh) {
        it->second = NewId();
        Add({spv::OpTypePointer, {it->second, uint32_t(storage), pointee}});
    }
    return it->second;
}

uint32_t GlobalBuilder::Constant(uint32_t type, uint32_t value) {
    auto [it, fresh] = constants_.emplace(std::pair{type, value}, 0);
    if (fresh) {
        it->second = NewId();
        Add({spv::OpConstant, {type, it->second, value}});
    }
    return it->second;
}

uint32_t GlobalBuilder::Undef(uint32_t type) {
    auto [it, fresh] = undefs_.emplace(type, 0);
    if (fresh) {
        it->second = NewId();
        Add({spv::OpUndef, {type, it->second}});
    }
    return it->second;
}

void GlobalBuilder::Finish() {
    if (added_.empty()) return;
    std::vector<Instruction>& all = module_.instructions;
    // Without a function the search gives all.end(), and the declarations are appended.
    auto firstFunction = std::find_if(all.begin(), all.end(), [](const Instruction& inst) {
        return inst.op == spv::OpFunction;
    });
    all.insert(firstFunction, std::make_move_iterator(added_.begin()),
               std::make_move_iterator(added_.end()));
    added_.clear();
    // Must follow the insertion, so that the lookups cover the new declarations.
    module_.Reindex();
}

}  // namespace gw::spirv
