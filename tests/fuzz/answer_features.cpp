// Features from what uninstrumented code answered (see answer_features.h).
#include "answer_features.h"

#include <cctype>
#include <functional>
#include <string_view>

#include <glslang/SPIRV/spirv.hpp>

// Counters libFuzzer reads after each input as coverage of its own (cleared before each).
__attribute__((section("__libfuzzer_extra_counters"), used)) static uint8_t answerFeatures[1 << 16];

namespace gw::fuzz {

void Feature(uint32_t kind, uint32_t value) {
    // Multiplying by an odd constant and each shift-xor lose no bits, so for one value two kinds
    // can only meet in the final modulo, which folds the hash onto 65536 counters.
    uint32_t h = kind * 0x9E3779B1u ^ value;
    h ^= h >> 15;
    h *= 0x85EBCA6Bu;
    h ^= h >> 13;
    uint8_t& counter = answerFeatures[h % sizeof answerFeatures];
    // Stops at 255: a wrap to 0 would make a frequent feature look unseen.
    if (counter < 255) ++counter;
}

void MessageFeatures(const std::string& messages) {
    size_t start = 0;
    while (start < messages.size()) {
        size_t end = messages.find('\n', start);
        if (end == std::string::npos) end = messages.size();
        std::string_view line(messages.data() + start, end - start);
        start = end + 1;
        if (line.rfind("ERROR: ", 0) == 0 || line.rfind("WARNING: ", 0) == 0) {
            const size_t colon = line.find(": ", line.find(' ') + 1);
            if (colon != std::string_view::npos) line.remove_prefix(colon + 2);
        }
        // The compiler's own form, "file(line,col): error X3004: text": the code and text.
        for (const char* severity : {": error ", ": warning "}) {
            const size_t at = line.find(severity);
            if (at != std::string_view::npos) line.remove_prefix(at + 2);
        }
        // A validator message shows the instruction it is about on a line of its own: its
        // opcode is what counts.
        if (!line.empty() && line[0] == ' ') {
            const size_t op = line.find("Op");
            line = op == std::string_view::npos ? std::string_view()
                                                : line.substr(op, line.find(' ', op) - op);
        }
        std::string kind;
        bool quoted = false, name = false;
        for (char c : line) {
            if (c == '\'' || c == '"') quoted = !quoted;
            // A validator message shows the instruction with its ids' names (%name).
            if (c == '%') name = true;
            if (std::isspace(static_cast<unsigned char>(c))) name = false;
            if (quoted || name || std::isdigit(static_cast<unsigned char>(c))) continue;
            kind += c;
        }
        Feature(1, static_cast<uint32_t>(std::hash<std::string>{}(kind)));
    }
}

void ModuleFeatures(const std::vector<uint32_t>& words) {
    uint32_t previous = 0;
    // A SPIR-V module starts with a five-word header; instructions follow.
    for (size_t at = 5; at < words.size();) {
        const uint32_t count = words[at] >> 16;
        const uint32_t op = words[at] & 0xFFFF;
        // A zero count would never advance, and an overlong one would read past the end.
        if (count == 0 || at + count > words.size()) break;
        // Index 0 is the opcode word itself; an operand the instruction lacks reads as all ones.
        auto operand = [&](uint32_t i) { return i < count ? words[at + i] : 0xFFFFFFFFu; };
        Feature(2, op);
        Feature(3, previous << 16 | op);
        switch (static_cast<spv::Op>(op)) {
            case spv::OpCapability:
            case spv::OpExecutionMode:
                // Word 1 of OpExecutionMode is the entry point's id, which says nothing about
                // shape, so the mode in word 2 is taken.
                Feature(4, op << 16 | operand(op == spv::OpCapability ? 1 : 2));
                break;
            case spv::OpDecorate:
                Feature(5, operand(2));
                break;
            case spv::OpMemberDecorate:
                Feature(6, operand(3));
                break;
            case spv::OpVariable:
            case spv::OpTypePointer:
                // The storage class: OpVariable has a result type ahead of its result id, which
                // moves it one word on.
                Feature(7, op << 16 | operand(op == spv::OpVariable ? 3 : 2));
                break;
            case spv::OpTypeInt:
            case spv::OpTypeFloat:
            case spv::OpTypeVector:
            case spv::OpTypeMatrix:
            case spv::OpTypeImage:
                // Width and signedness, component count, or the image's dimension.
                Feature(8, op << 16 | operand(3) << 8 |
                               (op == spv::OpTypeInt || op == spv::OpTypeFloat ? operand(2) : 0));
                break;
            case spv::OpTypeStruct:
                // Less the opcode word and the result id, this is the member count: 5 words mean 3
                // members.
                Feature(9, count - 2);
                break;
            case spv::OpExtInst:
                // Words 1 to 3 are ids (type, result, instruction set); word 4 is the
                // instruction's number in that set.
                Feature(10, operand(4));
                break;
            default:
                break;
        }
        previous = op;
        at += count;
    }
}

}  // namespace gw::fuzz
