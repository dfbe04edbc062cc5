// Image formats cleared to Unknown in a SPIR-V module (see the header).
#include "spirv/image_formats.h"

#include "spirv/module.h"

#include <string>

namespace gw::spirv {

// Both functions parse the words into a Module and work on its image types. The first edits the
// types in one pass, noting on the way which capabilities are already declared, then inserts the
// lacking ones and serializes. The second only reads, following each variable through its pointer
// to the image type.
size_t ClearImageFormats(std::vector<uint32_t>& words, bool storageWithoutFormat) {
    Module module;
    std::string error;
    if (!Module::Parse(words, &module, &error)) return 0;
    size_t rewritten = 0, storage = 0;
    bool hasRead = false, hasWrite = false;
    // Kept as the insertion point; it stays valid because nothing is inserted until the loop is
    // over.
    auto firstCapability = module.instructions.end();
    for (auto it = module.instructions.begin(); it != module.instructions.end(); ++it) {
        std::vector<uint32_t>& operands = it->operands;
        if (it->op == spv::OpCapability && !operands.empty()) {
            if (firstCapability == module.instructions.end()) firstCapability = it;
            hasRead |= operands[0] == spv::CapabilityStorageImageReadWithoutFormat;
            hasWrite |= operands[0] == spv::CapabilityStorageImageWriteWithoutFormat;
        }
        // OpTypeImage: result, sampled type, Dim, Depth, Arrayed, MS, Sampled, format.
        if (it->op == spv::OpTypeImage && operands.size() >= 8 &&
            operands[7] != spv::ImageFormatUnknown) {
            const uint32_t sampled = operands[6];
            // A Sampled value of 0, known only at run time, matches neither case and keeps its
            // format.
            if (sampled == 1 || (sampled == 2 && storageWithoutFormat)) {
                operands[7] = spv::ImageFormatUnknown;
                ++rewritten;
                if (sampled == 2) ++storage;
            }
        }
    }
    // Returning before Serialize leaves the caller's words untouched.
    if (rewritten == 0) return 0;
    // Capabilities must precede all other instructions, so new ones go ahead of the first. Both
    // are declared whether the shader reads or writes, since accesses are not examined.
    if (storage != 0 && firstCapability != module.instructions.end()) {
        std::vector<Instruction> added;
        if (!hasRead)
            added.push_back({spv::OpCapability, {spv::CapabilityStorageImageReadWithoutFormat}});
        if (!hasWrite)
            added.push_back({spv::OpCapability, {spv::CapabilityStorageImageWriteWithoutFormat}});
        module.instructions.insert(firstCapability, added.begin(), added.end());
    }
    words = module.Serialize();
    return rewritten;
}

// Bindings come in declaration order, without their descriptor set; two arrayed variables sharing
// a number list it twice.
std::vector<uint32_t> ArrayedImageBindings(const std::vector<uint32_t>& spirv) {
    std::vector<uint32_t> out;
    Module module;
    std::string error;
    if (!Module::Parse(spirv, &module, &error)) return out;
    for (const Instruction& inst : module.instructions) {
        if (inst.op != spv::OpVariable || inst.operands.size() < 3) continue;
        const Instruction* pointer = module.Definition(inst.operands[0]);
        if (!pointer || pointer->op != spv::OpTypePointer || pointer->operands.size() < 3) continue;
        const Instruction* image = module.Definition(pointer->operands[2]);
        // A combined image and sampler wraps the image type, so one more step reaches it.
        if (image && image->op == spv::OpTypeSampledImage && image->operands.size() >= 2)
            image = module.Definition(image->operands[1]);
        // OpTypeImage: result, sampled type, dim, depth, arrayed, ...
        if (!image || image->op != spv::OpTypeImage || image->operands.size() < 5 ||
            image->operands[4] == 0)
            continue;
        if (const auto binding = module.Decoration(inst.operands[1], spv::DecorationBinding))
            out.push_back(*binding);
    }
    return out;
}

}  // namespace gw::spirv
