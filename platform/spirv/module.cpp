// Reading and writing SPIR-V word streams instruction by instruction, plus the few lookups the
// passes share (definitions, names, decorations, integer constants).
#define SPV_ENABLE_UTILITY_CODE
#include "spirv/module.h"

#include <algorithm>

namespace gw::spirv {

// Builds into a local module and moves it to *out only at the end, so a stream that fails halfway
// leaves *out as it was.
bool Module::Parse(const std::vector<uint32_t>& words, Module* out, std::string* error) {
    Module module;
    module.instructions.reserve(words.size() / 4);  // instructions average more than 4 words
    const bool ok = ForEachInstruction(words, error, [&module](const InstructionWords& inst) {
        module.instructions.push_back(
            {inst.op, std::vector<uint32_t>(inst.operands.begin(), inst.operands.end())});
    });
    if (!ok) return false;
    // Reading five words is in bounds here: ForEachInstruction has already refused anything
    // shorter.
    for (int i = 0; i < 5; ++i) module.header[i] = words[i];
    // The index holds positions rather than pointers, so it stays valid through the move below.
    module.Reindex();
    *out = std::move(module);
    return true;
}

// The header goes out as stored, so a pass that adds ids must have raised the id bound in
// header[3] first.
std::vector<uint32_t> Module::Serialize() const {
    std::vector<uint32_t> words(header, header + 5);
    for (const Instruction& inst : instructions) {
        // The length counts the opcode word itself and fills the upper 16 bits: an OpLabel (248)
        // with its one operand becomes 0x000200F8.
        const uint32_t count = static_cast<uint32_t>(inst.operands.size() + 1);
        words.push_back((count << spv::WordCountShift) | static_cast<uint32_t>(inst.op));
        words.insert(words.end(), inst.operands.begin(), inst.operands.end());
    }
    return words;
}

uint32_t Module::ResultId(const Instruction& inst) {
    bool hasResult = false, hasType = false;
    spv::HasResultAndType(inst.op, &hasResult, &hasType);
    if (!hasResult) return 0;
    // A result type comes before the result id: OpConstant has its id at operand 1, OpTypeInt at
    // operand 0.
    const size_t index = hasType ? 1 : 0;
    return index < inst.operands.size() ? inst.operands[index] : 0;
}

uint32_t Module::ResultType(const Instruction& inst) {
    bool hasResult = false, hasType = false;
    spv::HasResultAndType(inst.op, &hasResult, &hasType);
    return hasResult && hasType && inst.operands.size() >= 2 ? inst.operands[0] : 0;
}

// Positions go stale once instructions are inserted, removed or reordered, and Definition then
// answers wrongly until this runs again. If an id is defined twice, the later one wins.
void Module::Reindex() {
    definitions_.clear();
    definitions_.reserve(instructions.size());
    for (size_t i = 0; i < instructions.size(); ++i) {
        if (uint32_t id = ResultId(instructions[i])) definitions_[id] = i;
    }
}

// The pointer leads into the instructions vector, so growing or replacing that vector invalidates
// it.
const Instruction* Module::Definition(uint32_t id) const {
    auto it = definitions_.find(id);
    return it == definitions_.end() ? nullptr : &instructions[it->second];
}

std::optional<uint32_t> Module::ConstantValue(uint32_t id) const {
    const Instruction* c = Definition(id);
    if (!c || c->op != spv::OpConstant || c->operands.size() < 3) return std::nullopt;
    const Instruction* type = Definition(c->operands[0]);
    // Signedness is not looked at: a signed -1 comes back as 0xFFFFFFFF. Specialization constants
    // have another opcode and give nullopt above.
    if (!type || type->op != spv::OpTypeInt || type->operands.size() < 2 || type->operands[1] != 32)
        return std::nullopt;
    return c->operands[2];
}

std::string Module::Name(uint32_t id) const {
    for (const Instruction& inst : instructions) {
        if (inst.op == spv::OpName && !inst.operands.empty() && inst.operands[0] == id)
            return LiteralString(inst.operands, 1);
    }
    return {};
}

std::optional<uint32_t> Module::Decoration(uint32_t id, spv::Decoration decoration) const {
    for (const Instruction& inst : instructions) {
        if (inst.op == spv::OpDecorate && inst.operands.size() >= 2 && inst.operands[0] == id &&
            inst.operands[1] == static_cast<uint32_t>(decoration)) {
            // A decoration without an operand gives 0 rather than nullopt, which is what lets
            // HasDecoration find flags such as NonWritable.
            return inst.operands.size() >= 3 ? inst.operands[2] : 0u;
        }
    }
    return std::nullopt;
}

std::optional<uint32_t> Module::MemberDecoration(uint32_t structId, uint32_t member,
                                                 spv::Decoration decoration) const {
    for (const Instruction& inst : instructions) {
        if (inst.op == spv::OpMemberDecorate && inst.operands.size() >= 3 &&
            inst.operands[0] == structId && inst.operands[1] == member &&
            inst.operands[2] == static_cast<uint32_t>(decoration)) {
            // The member index shifts everything by one against OpDecorate, so the value is
            // operand 3.
            return inst.operands.size() >= 4 ? inst.operands[3] : 0u;
        }
    }
    return std::nullopt;
}

std::optional<std::string> Module::DecorationString(uint32_t id, spv::Decoration decoration) const {
    for (const Instruction& inst : instructions) {
        if (inst.op == spv::OpDecorateString && inst.operands.size() >= 3 &&
            inst.operands[0] == id && inst.operands[1] == static_cast<uint32_t>(decoration)) {
            return LiteralString(inst.operands, 2);
        }
    }
    return std::nullopt;
}

// Stops at the first opcode outside the list, or returns the size when there is none. BoundLoops
// inserts its decorations at this index.
size_t FirstDeclaration(const std::vector<Instruction>& instructions) {
    size_t i = 0;
    while (i < instructions.size()) {
        const spv::Op op = instructions[i].op;
        const bool before =
            op == spv::OpCapability || op == spv::OpExtension || op == spv::OpExtInstImport ||
            op == spv::OpMemoryModel || op == spv::OpEntryPoint || op == spv::OpExecutionMode ||
            op == spv::OpExecutionModeId || op == spv::OpString || op == spv::OpSource ||
            op == spv::OpSourceExtension || op == spv::OpSourceContinued || op == spv::OpName ||
            op == spv::OpMemberName || op == spv::OpModuleProcessed || op == spv::OpDecorate ||
            op == spv::OpMemberDecorate || op == spv::OpDecorateString ||
            op == spv::OpMemberDecorateString || op == spv::OpDecorationGroup ||
            op == spv::OpGroupDecorate || op == spv::OpGroupMemberDecorate ||
            op == spv::OpDecorateId;
        if (!before) break;
        ++i;
    }
    return i;
}

// Walks from the outer array inwards, multiplying as it goes: an array of 3 four-column matrices
// gives 3, then 3 * 4 = 12. A struct or vector ends the walk with the count so far.
uint32_t LocationsOf(const Module& module, uint32_t type) {
    uint64_t count = 1;
    // Arrays of arrays nest a few deep at most; past that, and past any device's count of
    // locations, the answer stays where it is.
    for (int depth = 0; depth < 8 && count <= 4096; ++depth) {
        const Instruction* def = module.Definition(type);
        if (!def || def->operands.size() < 3) break;
        if (def->op == spv::OpTypeMatrix) {
            count *= def->operands[2];
            break;
        }
        if (def->op != spv::OpTypeArray) break;
        // An array's length is the id of a constant, unlike a matrix's literal column count; one
        // that can't be resolved counts as 1. With count at most 4096 beforehand, the product fits
        // 64 bits.
        count *= module.ConstantValue(def->operands[2]).value_or(1);
        type = def->operands[1];
    }
    return static_cast<uint32_t>(std::min<uint64_t>(count, 1u << 16));
}

// Characters are packed four to a word, lowest byte first, up to a zero byte. "abc" takes one
// word, while "main" fills one and needs a second for its terminator, so *next is first + 2.
// Without a terminator the text ends with the operands.
std::string LiteralString(const std::vector<uint32_t>& operands, size_t first, size_t* next) {
    std::string text;
    size_t i = first;
    for (; i < operands.size(); ++i) {
        const uint32_t word = operands[i];
        bool ended = false;
        for (int b = 0; b < 4; ++b) {
            const char ch = static_cast<char>((word >> (8 * b)) & 0xff);
            if (ch == '\0') {
                ended = true;
                break;
            }
            text.push_back(ch);
        }
        if (ended) {
            // The break skips the loop's own increment, so the word holding the terminator is
            // stepped over here.
            ++i;
            break;
        }
    }
    if (next) *next = i;
    return text;
}

}  // namespace gw::spirv
