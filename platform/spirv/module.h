// A SPIR-V module as a list of instructions that every pass of the layer reads and edits (the
// compiler's layouts, reflection and decoration removal; the device's location remapping,
// barrier relaxation and uniform promotion). Only what those passes need: no control flow, no
// type system beyond id lookups. Serialize gives back the same words for what was not edited.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_map>
#include <vector>

#include <glslang/SPIRV/spirv.hpp>

namespace gw::spirv {

struct Instruction {
    spv::Op op = spv::OpNop;
    std::vector<uint32_t> operands;  // every word after the opcode/length word
};

// One instruction read in place from a word stream.
struct InstructionWords {
    spv::Op op = spv::OpNop;
    std::span<const uint32_t> operands;
};

// Calls visit(InstructionWords) for each instruction of a word stream in order, without copying
// it: for passes that only look. False (with a reason) when the stream is not SPIR-V or an
// instruction's word count is wrong, which may be found after the instructions before it were
// visited. Module::Parse reads through it.
template <typename Visit>
bool ForEachInstruction(const std::vector<uint32_t>& words, std::string* error, Visit&& visit) {
    if (words.size() < 5 || words[0] != spv::MagicNumber) {
        *error = "not a SPIR-V module";
        return false;
    }
    for (size_t at = 5; at < words.size();) {
        const uint32_t count = words[at] >> spv::WordCountShift;
        if (count == 0 || at + count > words.size()) {
            *error = "truncated SPIR-V instruction at word " + std::to_string(at);
            return false;
        }
        visit(InstructionWords{static_cast<spv::Op>(words[at] & spv::OpCodeMask),
                               std::span<const uint32_t>(words.data() + at + 1, count - 1)});
        at += count;
    }
    return true;
}

class Module {
  public:
    // Splits a word stream into instructions; false (with a reason) when it is not SPIR-V.
    static bool Parse(const std::vector<uint32_t>& words, Module* out, std::string* error);
    std::vector<uint32_t> Serialize() const;

    uint32_t header[5] = {};
    std::vector<Instruction> instructions;

    // Id of the result of an instruction, or 0 for instructions without one.
    static uint32_t ResultId(const Instruction& inst);
    // Id of the type of that result, or 0 for instructions without a typed result.
    static uint32_t ResultType(const Instruction& inst);
    // The instruction defining id, or null.
    const Instruction* Definition(uint32_t id) const;
    // Value of an integer constant (OpConstant of a 32-bit int type), if id is one.
    std::optional<uint32_t> ConstantValue(uint32_t id) const;
    // OpName of id, or "".
    std::string Name(uint32_t id) const;
    // First operand of a decoration on id (e.g. Binding 3 -> 3); nullopt when absent.
    std::optional<uint32_t> Decoration(uint32_t id, spv::Decoration decoration) const;
    bool HasDecoration(uint32_t id, spv::Decoration decoration) const {
        return Decoration(id, decoration).has_value();
    }
    std::optional<uint32_t> MemberDecoration(uint32_t structId, uint32_t member,
                                             spv::Decoration decoration) const;
    // String operand of OpDecorateString (e.g. UserSemantic); nullopt when absent.
    std::optional<std::string> DecorationString(uint32_t id, spv::Decoration decoration) const;

    // Rebuilds the id lookups after instructions were added or removed.
    void Reindex();

  private:
    std::unordered_map<uint32_t, size_t> definitions_;
};

// Index of the first instruction after the module's preamble: capabilities, extensions,
// imports, memory model, entry points, execution modes, debug names and annotations. Types,
// constants and global variables start there.
size_t FirstDeclaration(const std::vector<Instruction>& instructions);

// The interface locations a value of `type` takes: a matrix one a column, an array one for each
// element's locations, anything else one.
uint32_t LocationsOf(const Module& module, uint32_t type);

// Decodes a literal string that starts at operands[first]; *next receives the index after it.
std::string LiteralString(const std::vector<uint32_t>& operands, size_t first,
                          size_t* next = nullptr);

}  // namespace gw::spirv
