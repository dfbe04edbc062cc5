// HLSL's remainders take the sign of the dividend, as C's do: 7 % -4 is 3, -7 % 4 is -3, and
// fmod(-7.5, 2) is -1.5. glslang's HLSL front end writes them as SPIR-V's modulo instructions
// (OpSMod, OpFMod), whose result takes the sign of the divisor instead; the remainder
// instructions (OpSRem, OpFRem) are the HLSL ones.
#pragma once

#include <cstddef>

#include "spirv/module.h"

namespace gw::spirv {

// Turns every OpSMod into OpSRem and every OpFMod into OpFRem (same operands, same result
// types). Returns how many it turned. Unsigned remainders (OpUMod) agree already.
size_t UseHlslRemainders(Module* module);

}  // namespace gw::spirv
