// The one rule for binding a range of slots, for every stage and the input assembler and
// output merger alike: a call whose range runs past the last slot (StartSlot + count beyond
// the slot count) is invalid, and the runtime drops it, leaving every slot as it was bound.
#pragma once

#include <windows.h>

namespace gw::d3d11 {

constexpr bool IsValidSlotRange(UINT start, UINT count, UINT slots) {
    return start <= slots && count <= slots - start;
}

}  // namespace gw::d3d11
