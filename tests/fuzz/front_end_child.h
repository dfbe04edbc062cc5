// What the fuzzers learn from the child process the compiler runs glslang in. Linking
// front_end_child.cpp into a fuzzer defines the front end's fuzz-build hooks: the child's
// coverage counters are added to the fuzzer's own after each compile, and a child that dies
// (glslang crashed) leaves no crash file and is only counted.
#pragma once

#include <cstdint>

namespace gw::fuzz {

// Front-end children that ended, and those of them that died or exited with a failure,
// since the process started. A source that crashes glslang takes several: the compiler looks
// for the line it crashes at by compiling ever shorter beginnings of it.
uint64_t FrontEndChildren();
uint64_t ContainedFrontEndCrashes();

}  // namespace gw::fuzz
