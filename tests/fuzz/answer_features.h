// Coverage features for code the fuzzer cannot see into. glslang and SPIRV-Tools are prebuilt
// libraries without coverage counters, so what they did is seen only in what they answer: the
// kinds of message they give and the shape of the module they build. Each is hashed into
// libFuzzer's extra counters, which it reads after every input like its own coverage: an input
// that makes them say or build something new is kept in the corpus.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gw::fuzz {

// One feature: `kind` keeps the families apart, `value` is hashed with it.
void Feature(uint32_t kind, uint32_t value);

// A feature per message line, without what varies from input to input: the file and line in
// front, the quoted token, the numbers, the names of ids. What is left names the rule that was
// applied.
void MessageFeatures(const std::string& messages);

// Features of a module's shape: its opcodes and which follow which, and the operands that say
// what a type, a variable, a decoration or an execution mode is.
void ModuleFeatures(const std::vector<uint32_t>& words);

}  // namespace gw::fuzz
