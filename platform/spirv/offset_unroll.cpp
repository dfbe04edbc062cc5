// Reads the image instructions' operand masks, the constants and the loop controls and changes
// the masks and controls in place; the unrolling itself is SPIRV-Tools' full loop-unroll pass
// after the passes that put the loop counters in SSA form.
#include "spirv/offset_unroll.h"

#include <span>
#include <unordered_set>

#include <spirv-tools/optimizer.hpp>

#include "spirv/module.h"

namespace gw::spirv {
namespace {

// Where the image-operands mask sits among an instruction's operands (the words after its
// opcode word), or 0 for instructions that have none or may take any offset (gathers).
size_t ImageOperandsAt(spv::Op op) {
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

std::unordered_set<uint32_t> ConstantIds(const std::vector<uint32_t>& words) {
    std::unordered_set<uint32_t> ids;
    std::string error;
    ForEachInstruction(words, &error, [&](const InstructionWords& inst) {
        if ((inst.op == spv::OpConstant || inst.op == spv::OpConstantComposite ||
             inst.op == spv::OpConstantNull) &&
            inst.operands.size() >= 2)
            ids.insert(inst.operands[1]);
    });
    return ids;
}

// The index among the operands of the Offset operand's id, or 0 when the instruction has none.
size_t OffsetOperand(spv::Op op, std::span<const uint32_t> operands) {
    const size_t maskAt = ImageOperandsAt(op);
    if (maskAt == 0 || operands.size() < maskAt + 1) return 0;
    const uint32_t mask = operands[maskAt];
    if (!(mask & spv::ImageOperandsOffsetMask)) return 0;
    // Operands follow in the order of their bits: Bias, Lod, Grad (two ids), ConstOffset.
    size_t id = maskAt + 1;
    if (mask & spv::ImageOperandsBiasMask) ++id;
    if (mask & spv::ImageOperandsLodMask) ++id;
    if (mask & spv::ImageOperandsGradMask) id += 2;
    if (mask & spv::ImageOperandsConstOffsetMask) ++id;
    return id < operands.size() ? id : 0;
}

}  // namespace

bool HasVariableImageOffset(const std::vector<uint32_t>& words) {
    bool found = false;
    std::unordered_set<uint32_t> constants;
    bool constantsRead = false;
    std::string error;
    ForEachInstruction(words, &error, [&](const InstructionWords& inst) {
        const size_t offset = OffsetOperand(inst.op, inst.operands);
        if (found || offset == 0) return;
        if (!constantsRead) {
            constants = ConstantIds(words);
            constantsRead = true;
        }
        found = constants.count(inst.operands[offset]) == 0;
    });
    return found;
}

bool UnrollForConstantOffsets(std::vector<uint32_t>* words, std::string* error) {
    // Every loop is asked to unroll, as the platform unrolls any loop whose counter feeds an
    // offset; the pass unrolls those whose trip count it can work out.
    Module module;
    if (!Module::Parse(*words, &module, error)) {
        *error += "\n";
        return false;
    }
    for (Instruction& inst : module.instructions) {
        if (inst.op != spv::OpLoopMerge || inst.operands.size() < 3) continue;
        uint32_t& control = inst.operands[2];
        control =
            (control & ~uint32_t(spv::LoopControlDontUnrollMask)) | spv::LoopControlUnrollMask;
    }
    *words = module.Serialize();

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
    if (!Module::Parse(unrolled, &module, error)) {
        *error += "\n";
        return false;
    }
    bool allConstant = true;
    for (Instruction& inst : module.instructions) {
        const size_t offset = OffsetOperand(inst.op, inst.operands);
        if (offset == 0) continue;
        if (!constants.count(inst.operands[offset])) {
            allConstant = false;
            continue;
        }
        // ConstOffset's bit comes right before Offset's, so the id stays where it is.
        uint32_t& mask = inst.operands[ImageOperandsAt(inst.op)];
        mask = (mask & ~uint32_t(spv::ImageOperandsOffsetMask)) | spv::ImageOperandsConstOffsetMask;
    }
    if (!allConstant) {
        *error =
            "a texel offset must be a constant: it depends on a value other than the counter "
            "of a loop that can be unrolled\n";
        return false;
    }
    // glslang declared ImageGatherExtended for the variable offsets; with none left, only a
    // gather with offsets needs it, and a device without the feature refuses the module.
    bool gatherNeedsIt = false;
    for (const Instruction& inst : module.instructions) {
        const bool gather = inst.op == spv::OpImageGather || inst.op == spv::OpImageDrefGather ||
                            inst.op == spv::OpImageSparseGather ||
                            inst.op == spv::OpImageSparseDrefGather;
        if (gather && inst.operands.size() > 5 &&
            (inst.operands[5] & (spv::ImageOperandsOffsetMask | spv::ImageOperandsConstOffsetsMask)))
            gatherNeedsIt = true;
    }
    if (!gatherNeedsIt) {
        std::erase_if(module.instructions, [](const Instruction& inst) {
            return inst.op == spv::OpCapability && !inst.operands.empty() &&
                   inst.operands[0] == uint32_t(spv::CapabilityImageGatherExtended);
        });
    }
    *words = module.Serialize();
    return true;
}

}  // namespace gw::spirv
