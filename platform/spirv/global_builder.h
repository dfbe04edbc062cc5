// Types, constants and undefined values that a pass needs, found in the module or added to it:
// a scalar or pointer type is declared once in a module, so a pass asks here instead of
// declaring its own. What is added goes at the end of the global declarations, before the
// first function, when the pass calls Finish.
#pragma once

#include "spirv/module.h"

#include <cstdint>
#include <map>
#include <utility>
#include <vector>

namespace gw::spirv {

class GlobalBuilder {
  public:
    explicit GlobalBuilder(Module& module);

    uint32_t NewId() { return module_.header[3]++; }
    uint32_t Uint();  // 32-bit unsigned integer
    uint32_t Bool();
    uint32_t Pointer(spv::StorageClass storage, uint32_t pointee);
    // A 32-bit constant of integer type `type`.
    uint32_t Constant(uint32_t type, uint32_t value);
    uint32_t Undef(uint32_t type);
    // A declaration of the pass's own (a block type, a variable): added as it is.
    void Add(Instruction inst) { added_.push_back(std::move(inst)); }

    // Puts what was added before the first function and rebuilds the module's lookups.
    void Finish();

  private:
    Module& module_;
    std::vector<Instruction> added_;
    uint32_t uint_ = 0, bool_ = 0;
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> pointers_;   // (storage, pointee)
    std::map<std::pair<uint32_t, uint32_t>, uint32_t> constants_;  // (type, value)
    std::map<uint32_t, uint32_t> undefs_;
};

}  // namespace gw::spirv
