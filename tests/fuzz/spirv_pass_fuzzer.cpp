// libFuzzer target for the layer's SPIR-V passes, fed with mutated valid modules (seeds: our
// shaders compiled by the layer's compiler, spirv_seed_maker.cpp): the Direct3D layout pass with
// reflection and the removal of HLSL decorations, as the compiler runs them on glslang's
// module; uniform promotion, barrier relaxation and group packing, as the device runs them on a
// finished one;
// the input-location remap of pixel shaders and the cut of vertex outputs they leave unread.
// None may crash. When the input module is valid (the
// validator as the layer runs it: Vulkan 1.2 rules, scalar block layout), what a pass gives back
// must be valid too, or the pass must refuse it; a pass that changes nothing must leave the words
// as they were.
//
// An input is a selector byte (promotion limits, block counts, the barrier form) and then the
// module's words. The mutator mostly makes edits that tend to keep a module valid (a layout
// decoration's number, a constant, a size), else edits whole instructions (an operand, a copy,
// a removal, a swap), and now and then leaves the bytes to libFuzzer; only a valid module's
// shape counts as a new feature, so that the corpus does not fill with invalid modules.
#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include <glslang/SPIRV/spirv.hpp>

#include "answer_features.h"
#include "d3dx/shader_reflection.h"
#include "spirv/barrier_relaxation.h"
#include "spirv/direct3d_layout.h"
#include "spirv/group_packing.h"
#include "spirv/group_shared_bounds.h"
#include "spirv/hlsl_decorations.h"
#include "spirv/input_locations.h"
#include "spirv/loop_bound.h"
#include "spirv/module.h"
#include "spirv/uniform_promotion.h"
#include "spirv/unread_outputs.h"
#include "spirv/validate.h"

extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

namespace {

constexpr size_t kHeaderWords = 5;

// How many inputs were valid modules, whose passes' output was checked, printed at the end
// (scripts/fuzz.sh prints every "fuzz stat:" line).
struct ValidInputs {
    uint64_t valid = 0, inputs = 0;
    ~ValidInputs() {
        if (inputs > 0)
            std::fprintf(
                stderr,
                "fuzz stat: valid modules, their passes' output checked: %llu of %llu inputs\n",
                static_cast<unsigned long long>(valid), static_cast<unsigned long long>(inputs));
    }
} validInputs;

std::vector<uint32_t> WordsOf(const uint8_t* data, size_t size) {
    std::vector<uint32_t> words((size - 1) / 4);
    if (!words.empty()) std::memcpy(words.data(), data + 1, words.size() * 4);
    return words;
}

[[noreturn]] void Fail(const char* pass, const std::string& why) {
    std::fprintf(stderr, "ERROR: spirv_pass_fuzzer: %s: %s\n", pass, why.c_str());
    std::abort();
}

// A pass's output for a valid input: valid, or the fuzzer stops with the validator's text.
void MustValidate(const char* pass, const std::vector<uint32_t>& words) {
    std::string error;
    if (!gw::spirv::Validate(words, &error))
        Fail(pass, "a valid module came out invalid:\n" + error);
}

void LayoutPasses(const std::vector<uint32_t>& words) {
    gw::spirv::Module module;
    std::string error;
    if (!gw::spirv::Module::Parse(words, &module, &error)) {
        Fail("parse", "a valid module was refused: " + error);
    }
    if (module.Serialize() != words) Fail("parse", "parse and serialise changed the words");
    gw::spirv::LayoutReport layout;
    const bool laidOut = gw::spirv::ApplyDirect3DLayout(&module, &layout, &error);
    gw::fuzz::Feature(30, laidOut);
    if (!laidOut) {
        gw::fuzz::MessageFeatures(error);
        return;
    }
    gw::shader::ShaderInfo info;
    const bool reflected = gw::d3dx::ReflectShader(module, layout, &info, &error);
    gw::fuzz::Feature(31, reflected);
    if (!reflected) gw::fuzz::MessageFeatures(error);
    MustValidate("Direct3D layout", module.Serialize());
    gw::spirv::StripHlslDecorations(&module);
    MustValidate("HLSL decoration removal", module.Serialize());
}

void DevicePasses(const std::vector<uint32_t>& words, bool valid, unsigned selector) {
    constexpr uint32_t kMaxBytes[] = {65536, 16384, 4096, 1024, 256, 64, 16, 4};
    constexpr uint32_t kBlocks[] = {1, 2, 3, 8};
    constexpr uint32_t kAlignments[] = {16, 4, 256, 64};
    gw::spirv::UniformBlockLimits limits;
    limits.maxBytes = kMaxBytes[selector % 8];
    limits.offsetAlignment = kAlignments[(selector >> 5) % 4];
    std::array<uint32_t, gw::spirv::kMaxPromotedSlots> blocks;
    blocks.fill(kBlocks[(selector >> 3) % 4]);
    const auto form = (selector >> 7) ? gw::spirv::RelaxedBarrier::SubgroupExecution
                                      : gw::spirv::RelaxedBarrier::MemoryOnly;

    // One block per slot: exactly the slots PromotableSlots names.
    std::vector<uint32_t> promoted = words;
    uint32_t slots = 0;
    for (const auto& p : gw::spirv::PromoteReadOnlyStorageBuffers(&promoted, limits.maxBytes))
        slots |= 1u << p.slot;
    if (slots != gw::spirv::PromotableSlots(words, limits.maxBytes))
        Fail("uniform promotion", "PromotableSlots differs from the slots promoted");
    if (slots == 0 && promoted != words)
        Fail("uniform promotion", "nothing promoted, words changed");
    if (valid && slots != 0) MustValidate("uniform promotion", promoted);

    // Split over several blocks, then relaxed, as the device builds a kernel's variant.
    std::vector<uint32_t> split = words;
    const auto splitBuffers = gw::spirv::PromoteReadOnlyStorageBuffers(&split, limits, blocks);
    gw::fuzz::Feature(32, static_cast<uint32_t>(splitBuffers.size()));
    if (splitBuffers.empty() && split != words)
        Fail("uniform promotion (blocks)", "nothing promoted, words changed");
    if (valid && !splitBuffers.empty()) MustValidate("uniform promotion (blocks)", split);
    for (std::vector<uint32_t>* module : {&split, &promoted}) {
        const std::vector<uint32_t> before = *module;
        const size_t relaxed = gw::spirv::RelaxWorkgroupBarriers(*module, form);
        gw::fuzz::Feature(33, static_cast<uint32_t>(std::min<size_t>(relaxed, 8)));
        if (relaxed == 0 && *module != before)
            Fail("barrier relaxation", "none relaxed, words changed");
        if (valid && relaxed != 0) MustValidate("barrier relaxation", *module);
    }
    uint32_t size[3];
    gw::fuzz::Feature(34, gw::spirv::DeclaredWorkgroupSize(words, size));

    // The clamps of group-shared indices, then the loops' abort look, as the device runs them
    // on every module it builds.
    std::vector<uint32_t> clamped = words;
    const size_t clamps = gw::spirv::ClampGroupSharedIndices(clamped);
    gw::fuzz::Feature(35, static_cast<uint32_t>(std::min<size_t>(clamps, 8)));
    if (clamps == 0 && clamped != words) Fail("group-shared clamps", "none clamped, words changed");
    if (valid && clamps != 0) MustValidate("group-shared clamps", clamped);
    std::vector<uint32_t> bounded = clamped;
    const size_t loops = gw::spirv::BoundLoops(bounded);
    gw::fuzz::Feature(36, static_cast<uint32_t>(std::min<size_t>(loops, 8)));
    if (loops == 0 && bounded != clamped) Fail("loop bound", "no loop bounded, words changed");
    if (valid && loops != 0) MustValidate("loop bound", bounded);
    // Then the packing of groups, as the device runs it last: by invocation or by subgroup, 2
    // to 64 groups; a module it refuses keeps its words.
    std::vector<uint32_t> packed = bounded;
    const auto ids =
        (selector >> 6) & 1 ? gw::spirv::GroupIds::BySubgroup : gw::spirv::GroupIds::ByInvocation;
    const uint32_t groups = 2u << (selector % 6);
    const bool packs = gw::spirv::PackWorkgroups(packed, groups, ids);
    gw::fuzz::Feature(37, packs ? 1u + uint32_t(ids == gw::spirv::GroupIds::BySubgroup) : 0u);
    if (!packs && packed != bounded) Fail("group packing", "refused, words changed");
    if (valid && packs) MustValidate("group packing", packed);

    // Vertex outputs the pixel shader leaves unread, whole or beyond their first components.
    std::vector<uint32_t> trimmed = words;
    size_t cut = 0;
    gw::spirv::TrimUnreadOutputs(trimmed, {{0, 0}, {1, selector % 4}, {selector % 3, 2}}, &cut);
    gw::fuzz::Feature(38, static_cast<uint32_t>(std::min<size_t>(cut, 4)));
    if (cut == 0 && trimmed != words) Fail("unread outputs", "none cut, words changed");
    if (valid && cut != 0) MustValidate("unread outputs", trimmed);

    // Locations may collide after a remap (the caller avoids that), so only: no crash.
    std::vector<uint32_t> remapped = words;
    gw::spirv::RemapInputLocations(remapped, {{0, selector % 4}, {selector % 3, 0}, {1, 7}});
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 1 + kHeaderWords * 4) return 0;
    const std::vector<uint32_t> words = WordsOf(data, size);
    std::string error;
    const bool valid = gw::spirv::Validate(words, &error);
    gw::fuzz::Feature(20, valid);
    ++validInputs.inputs;
    // Only a valid module's shape counts as new: with the validator's messages as features too,
    // the corpus filled with invalid modules, and 1 input in 40 was valid.
    if (valid) {
        ++validInputs.valid;
        gw::fuzz::ModuleFeatures(words);
    }
    // The layout passes take glslang's module as it comes and trust it to be well formed: they
    // read operands without counting them, so only valid modules go there. The device's passes
    // take whatever words an application's bytecode holds, so they get every input.
    if (valid) LayoutPasses(words);
    DevicePasses(words, valid, data[0]);
    return 0;
}

// The edits that mostly keep a module valid: the number of a layout or binding decoration,
// the value of a constant, the size of a vector, a matrix or the group; or a decoration copied
// or dropped. False when the module has none of these.
bool EditKeepingValidity(std::vector<std::vector<uint32_t>>* instructions,
                         std::minstd_rand& random) {
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    auto numbered = [](uint32_t decoration) {
        switch (static_cast<spv::Decoration>(decoration)) {
            case spv::DecorationOffset:
            case spv::DecorationArrayStride:
            case spv::DecorationMatrixStride:
            case spv::DecorationBinding:
            case spv::DecorationDescriptorSet:
            case spv::DecorationLocation:
                return true;
            default:
                return false;
        }
    };
    std::vector<size_t> editable;
    for (size_t i = 0; i < instructions->size(); ++i) {
        const std::vector<uint32_t>& inst = (*instructions)[i];
        const auto op = static_cast<spv::Op>(inst[0] & 0xFFFF);
        if ((op == spv::OpDecorate && inst.size() == 4 && numbered(inst[2])) ||
            (op == spv::OpMemberDecorate && inst.size() == 5 && numbered(inst[3])) ||
            (op == spv::OpConstant && inst.size() == 4) ||
            ((op == spv::OpTypeVector || op == spv::OpTypeMatrix) && inst.size() == 4) ||
            (op == spv::OpExecutionMode && inst.size() == 6 &&
             inst[2] == spv::ExecutionModeLocalSize))
            editable.push_back(i);
    }
    if (editable.empty()) return false;
    const size_t index = editable[pick(editable.size())];
    std::vector<uint32_t>& inst = (*instructions)[index];
    const auto op = static_cast<spv::Op>(inst[0] & 0xFFFF);
    if (op == spv::OpTypeVector || op == spv::OpTypeMatrix) {
        inst[3] = 2 + static_cast<uint32_t>(pick(3));
    } else if (op == spv::OpExecutionMode) {
        inst[3 + pick(3)] = 1u << pick(7);
    } else if (op == spv::OpConstant) {
        inst[3] = random() % 2 ? static_cast<uint32_t>(pick(70000)) : inst[3] + 1;
    } else if (random() % 4 == 0) {
        if (random() % 2) {
            instructions->insert(instructions->begin() + index, std::vector<uint32_t>(inst));
        } else {
            instructions->erase(instructions->begin() + index);
        }
    } else {
        // Offsets and strides are multiples of 4 (or a step of 4 from the old one).
        inst.back() = random() % 2 ? 4 * static_cast<uint32_t>(pick(33))
                                   : inst.back() + 4 * static_cast<uint32_t>(pick(3)) - 4;
    }
    return true;
}

// Instruction-level edits of the module part; the selector byte and everything past the last
// whole instruction are left to libFuzzer's own mutations.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned seed) {
    std::minstd_rand random(seed);
    if (size < 1 + kHeaderWords * 4 || random() % 8 == 0)
        return LLVMFuzzerMutate(data, size, maxSize);
    const std::vector<uint32_t> words = WordsOf(data, size);
    std::vector<std::vector<uint32_t>> instructions;
    for (size_t at = kHeaderWords; at < words.size();) {
        const uint32_t count = words[at] >> 16;
        if (count == 0 || at + count > words.size()) break;
        instructions.emplace_back(words.begin() + at, words.begin() + at + count);
        at += count;
    }
    if (instructions.empty()) return LLVMFuzzerMutate(data, size, maxSize);
    const uint32_t bound = std::max<uint32_t>(words[3], 2);
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    const bool gentle = random() % 4 != 0 && EditKeepingValidity(&instructions, random);
    if (!gentle) {
        std::vector<uint32_t>& chosen = instructions[pick(instructions.size())];
        switch (random() % 6) {
            case 0:
            case 1:
                // An operand: another id, a small literal (offsets and strides are multiples of
                // 4), or a step from its value.
                if (chosen.size() > 1) {
                    uint32_t& operand = chosen[1 + pick(chosen.size() - 1)];
                    switch (random() % 3) {
                        case 0:
                            operand = 1 + static_cast<uint32_t>(pick(bound - 1));
                            break;
                        case 1:
                            operand = 4 * static_cast<uint32_t>(pick(33));
                            break;
                        default:
                            operand += static_cast<uint32_t>(pick(9)) - 4;
                            break;
                    }
                }
                break;
            case 2:
                instructions.insert(instructions.begin() + pick(instructions.size() + 1),
                                    std::vector<uint32_t>(chosen));
                break;
            case 3:
                instructions.erase(instructions.begin() + pick(instructions.size()));
                break;
            case 4: {
                const size_t a = pick(instructions.size()), b = pick(instructions.size());
                std::swap(instructions[a], instructions[b]);
                break;
            }
            default:
                // One operand more or fewer.
                if (random() % 2 && chosen.size() > 1) {
                    chosen.pop_back();
                } else {
                    chosen.push_back(static_cast<uint32_t>(pick(bound)));
                }
                chosen[0] = static_cast<uint32_t>(chosen.size()) << 16 | (chosen[0] & 0xFFFF);
                break;
        }
    }
    std::vector<uint32_t> out(words.begin(), words.begin() + kHeaderWords);
    for (const auto& inst : instructions) out.insert(out.end(), inst.begin(), inst.end());
    if (1 + out.size() * 4 > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data + 1, out.data(), out.size() * 4);
    return 1 + out.size() * 4;
}
