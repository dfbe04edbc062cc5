// What the fuzzers learn from the compile server, the child process the compiler runs glslang
// in. Linking front_end_child.cpp into a fuzzer defines the front end's fuzz-build hooks: the
// server's coverage counters are added to the fuzzer's own after each compile, and a server
// that dies (glslang crashed) leaves no crash file and is only counted.
#pragma once

#include <cstdint>

namespace gw::fuzz {

// Front-end runs in the server that ended, and those of them in which the server died or
// exited with a failure, since the process started. A source that crashes glslang takes several: the compiler looks
// for the line it crashes at by compiling ever shorter beginnings of it.
uint64_t FrontEndChildren();
uint64_t ContainedFrontEndCrashes();

}  // namespace gw::fuzz
