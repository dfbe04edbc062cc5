// Works on the raw words: the image instructions' operand masks, the constants and the loop
// controls are all it needs to read or change; the unrolling itself is SPIRV-Tools' full
// loop-unroll pass after the passes that put the loop counters in SSA form.
#include "spirv/offset_unroll.h"

#include <unordered_set>

#include <glslang/SPIRV/spirv.hpp>
#include <spirv-tools/optimizer.hpp>

namespace gw::d3dx {
namespace {

constexpr size_t kHeaderWords = 5;

// Where the image-operands mask sits among an instruction's operands (the words after its
// opcode word), or 0 for instructions that have none or may take any offset (gathers).
size_t ImageOperandsAt(uint32_t op) {
    switch (op) {
        case spv::OpImageSampleImplicitLod:
        case spv::OpImageSampleExplicitLod:
        case spv::OpImageSampleProjImplicitLod:
        case spv::OpImageSampleProjExplicitLod:
        case spv::OpImageFetch:
        case spv::OpImageRead:
            return 4;
        case spv::OpImageSampleDrefImplicitLod:
        case spv::OpImageSampleDrefExplicitLod:
        case spv::OpImageSampleProjDrefImplicitLod:
        case spv::OpImageSampleProjDrefExplicitLod:
            return 5;
        case spv::OpImageWrite:
            return 3;
        default:
            return 0;
    }
}

// Calls visit(instruction's first word index, opcode, operand count) for every instruction.
template <typename Visit>
void ForEachInstruction(const std::vector<uint32_t>& words, Visit visit) {
    for (size_t at = kHeaderWords; at < words.size();) {
        const uint32_t count = words[at] >> 16;
        if (count == 0 || at + count > words.size()) return;
        visit(at, words[at] & 0xffffu, size_t(count - 1));
        at += count;
    }
}

std::unordered_set<uint32_t> ConstantIds(const std::vector<uint32_t>& words) {
    std::unordered_set<uint32_t> ids;
    ForEachInstruction(words, [&](size_t at, uint32_t op, size_t operands) {
        if ((op == spv::OpConstant || op == spv::OpConstantComposite ||
             op == spv::OpConstantNull) &&
            operands >= 2)
            ids.insert(words[at + 2]);
    });
    return ids;
}

// The word index of the Offset operand's id, or 0 when the instruction has none.
size_t OffsetOperand(const std::vector<uint32_t>& words, size_t at, uint32_t op, size_t operands) {
    const size_t maskAt = ImageOperandsAt(op);
    if (maskAt == 0 || operands < maskAt + 1) return 0;
    const uint32_t mask = words[at + 1 + maskAt];
    if (!(mask & spv::ImageOperandsOffsetMask)) return 0;
    // Operands follow in the order of their bits: Bias, Lod, Grad (two ids), ConstOffset.
    size_t id = at + 1 + maskAt + 1;
    if (mask & spv::ImageOperandsBiasMask) ++id;
    if (mask & spv::ImageOperandsLodMask) ++id;
    if (mask & spv::ImageOperandsGradMask) id += 2;
    if (mask & spv::ImageOperandsConstOffsetMask) ++id;
    return id < at + 1 + operands ? id : 0;
}

}  // namespace

bool HasVariableImageOffset(const std::vector<uint32_t>& words) {
    bool found = false;
    std::unordered_set<uint32_t> constants;
    bool constantsRead = false;
    ForEachInstruction(words, [&](size_t at, uint32_t op, size_t operands) {
        const size_t offset = OffsetOperand(words, at, op, operands);
        if (found || offset == 0) return;
        if (!constantsRead) {
            constants = ConstantIds(words);
            constantsRead = true;
        }
        found = constants.count(words[offset]) == 0;
    });
    return found;
}

bool UnrollForConstantOffsets(std::vector<uint32_t>* words, std::string* error) {
    // Every loop is asked to unroll, as the platform unrolls any loop whose counter feeds an
    // offset; the pass unrolls those whose trip count it can work out.
    ForEachInstruction(*words, [&](size_t at, uint32_t op, size_t operands) {
        if (op != spv::OpLoopMerge || operands < 3) return;
        uint32_t& control = (*words)[at + 3];
        control =
            (control & ~uint32_t(spv::LoopControlDontUnrollMask)) | spv::LoopControlUnrollMask;
    });

    spvtools::Optimizer optimizer(SPV_ENV_VULKAN_1_2);
    std::string messages;
    optimizer.SetMessageConsumer([&messages](spv_message_level_t level, const char*,
                                             const spv_position_t&, const char* message) {
        if (level <= SPV_MSG_ERROR) messages += std::string(message) + "\n";
    });
    optimizer.RegisterPass(spvtools::CreateWrapOpKillPass())
        .RegisterPass(spvtools::CreateMergeReturnPass())
        .RegisterPass(spvtools::CreateInlineExhaustivePass())
        .RegisterPass(spvtools::CreateEliminateDeadFunctionsPass())
        .RegisterPass(spvtools::CreateLocalAccessChainConvertPass())
        .RegisterPass(spvtools::CreateLocalSingleBlockLoadStoreElimPass())
        .RegisterPass(spvtools::CreateLocalSingleStoreElimPass())
        .RegisterPass(spvtools::CreateScalarReplacementPass())
        .RegisterPass(spvtools::CreateLocalMultiStoreElimPass())
        .RegisterPass(spvtools::CreateCCPPass())
        .RegisterPass(spvtools::CreateSimplificationPass())
        .RegisterPass(spvtools::CreateLoopUnrollPass(true))
        .RegisterPass(spvtools::CreateCCPPass())
        .RegisterPass(spvtools::CreateSimplificationPass())
        .RegisterPass(spvtools::CreateDeadBranchElimPass())
        .RegisterPass(spvtools::CreateAggressiveDCEPass());
    spvtools::OptimizerOptions options;
    options.set_run_validator(false);  // the offsets make the module invalid until the end
    std::vector<uint32_t> unrolled;
    if (!optimizer.Run(words->data(), words->size(), &unrolled, options)) {
        *error = messages.empty() ? "unrolling the loops around a texel offset failed\n" : messages;
        return false;
    }

    const std::unordered_set<uint32_t> constants = ConstantIds(unrolled);
    bool allConstant = true;
    ForEachInstruction(unrolled, [&](size_t at, uint32_t op, size_t operands) {
        const size_t offset = OffsetOperand(unrolled, at, op, operands);
        if (offset == 0) return;
        if (!constants.count(unrolled[offset])) {
            allConstant = false;
            return;
        }
        // ConstOffset's bit comes right before Offset's, so the id stays where it is.
        uint32_t& mask = unrolled[at + 1 + ImageOperandsAt(op)];
        mask = (mask & ~uint32_t(spv::ImageOperandsOffsetMask)) | spv::ImageOperandsConstOffsetMask;
    });
    if (!allConstant) {
        *error =
            "a texel offset must be a constant: it depends on a value other than the counter "
            "of a loop that can be unrolled\n";
        return false;
    }
    *words = std::move(unrolled);
    return true;
}

}  // namespace gw::d3dx
