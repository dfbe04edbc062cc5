// Location remapping and semantic-decoration stripping over a SPIR-V word stream.
#include "vulkan/vk_spirv_patch.h"

#include <cstring>
#include <string>
#include <unordered_set>

namespace gw::vk {

namespace {

// Edits SPIR-V modules as raw words, without a full parser. Both rewrites check the header, then
// step from one instruction to the next by the length each carries. Remapping patches operands in
// place after a first walk has collected the input variables, while stripping copies the
// instructions it keeps into a new vector and swaps that in at the end. A module with a bad header
// or instruction length is left unchanged.
constexpr uint32_t kMagic = 0x07230203;
constexpr uint32_t kHeaderWords = 5;

// The few opcodes, decorations and storage classes we look at.
constexpr uint32_t kOpExtension = 10;
constexpr uint32_t kOpVariable = 59;
constexpr uint32_t kOpDecorate = 71;
constexpr uint32_t kOpDecorateString = 5632;
constexpr uint32_t kOpDecorateId = 332;
constexpr uint32_t kOpMemberDecorateString = 5633;
constexpr uint32_t kDecorationLocation = 30;
constexpr uint32_t kDecorationUserSemantic = 5635;
constexpr uint32_t kDecorationCounterBufferGoogle = 5634;
constexpr uint32_t kDecorationUserTypeGoogle = 5636;
constexpr uint32_t kStorageClassInput = 1;

bool IsModule(const std::vector<uint32_t>& spirv) {
    return spirv.size() >= kHeaderWords && spirv[0] == kMagic;
}

// Walks the instructions; `visit(offset, opcode, wordCount)` for each one. Stops at a
// malformed length and reports it.
template <typename Visit>
bool ForEachInstruction(const std::vector<uint32_t>& spirv, Visit visit) {
    size_t at = kHeaderWords;
    while (at < spirv.size()) {
        // The first word packs the length above the opcode: 0x00040047 is 4 words of opcode 71, an
        // OpDecorate with one literal.
        const uint32_t wordCount = spirv[at] >> 16;
        const uint32_t opcode = spirv[at] & 0xffff;
        // A length of zero would loop forever, and one past the end would let the visitor read
        // outside the vector.
        if (wordCount == 0 || at + wordCount > spirv.size()) return false;
        visit(at, opcode, wordCount);
        at += wordCount;
    }
    return true;
}

std::string LiteralString(const std::vector<uint32_t>& spirv, size_t firstWord, size_t endWord) {
    std::string out;
    for (size_t w = firstWord; w < endWord; ++w) {
        char bytes[4];
        std::memcpy(bytes, &spirv[w], 4);
        for (char c : bytes) {
            // The string is padded with zero bytes to a whole word, so the first zero ends it.
            if (c == '\0') return out;
            out.push_back(c);
        }
    }
    return out;
}

}  // namespace

bool RemapInputLocations(std::vector<uint32_t>& spirv,
                         const std::vector<std::pair<uint32_t, uint32_t>>& fromTo) {
    if (!IsModule(spirv)) return false;
    // SPIR-V places decorations before the variables they name, so the ids of the inputs have to
    // be known before the second walk can judge a Location.
    std::unordered_set<uint32_t> inputs;
    bool ok = ForEachInstruction(spirv, [&](size_t at, uint32_t op, uint32_t words) {
        if (op == kOpVariable && words >= 4 && spirv[at + 3] == kStorageClassInput) {
            inputs.insert(spirv[at + 2]);
        }
    });
    if (!ok) return false;
    // All pairs apply at once, so a swap of two locations works.
    return ForEachInstruction(spirv, [&](size_t at, uint32_t op, uint32_t words) {
        if (op == kOpDecorate && words == 4 && spirv[at + 2] == kDecorationLocation &&
            inputs.count(spirv[at + 1])) {
            for (const auto& [from, to] : fromTo) {
                if (spirv[at + 3] == from) {
                    spirv[at + 3] = to;
                    // Leaving at the first match keeps a moved location from being moved again:
                    // with pairs 0 to 1 and 1 to 0, an input at 0 ends at 1.
                    break;
                }
            }
        }
    });
}

bool StripSemanticDecorations(std::vector<uint32_t>& spirv) {
    if (!IsModule(spirv)) return false;
    // The header is kept whole; its id bound stays valid because dropping instructions renumbers
    // nothing.
    std::vector<uint32_t> out(spirv.begin(), spirv.begin() + kHeaderWords);
    out.reserve(spirv.size());
    bool ok = ForEachInstruction(spirv, [&](size_t at, uint32_t op, uint32_t words) {
        bool drop = false;
        if (op == kOpDecorateString && words >= 3) {
            const uint32_t decoration = spirv[at + 2];
            drop = decoration == kDecorationUserSemantic || decoration == kDecorationUserTypeGoogle;
        } else if (op == kOpMemberDecorateString && words >= 4) {
            const uint32_t decoration = spirv[at + 3];
            drop = decoration == kDecorationUserSemantic || decoration == kDecorationUserTypeGoogle;
        } else if (op == kOpDecorateId && words >= 3) {
            // Counter-buffer links of append buffers need the same extension.
            drop = spirv[at + 2] == kDecorationCounterBufferGoogle;
        } else if (op == kOpExtension) {
            // The extension declarations go along with the decorations that need them, so the
            // module no longer asks for these extensions. Other extensions are kept.
            const std::string name = LiteralString(spirv, at + 1, at + words);
            drop = name == "SPV_GOOGLE_hlsl_functionality1" ||
                   name == "SPV_GOOGLE_decorate_string" || name == "SPV_GOOGLE_user_type";
        }
        if (!drop) out.insert(out.end(), spirv.begin() + at, spirv.begin() + at + words);
    });
    if (!ok) return false;
    spirv.swap(out);
    return true;
}

}  // namespace gw::vk
