// Image formats cleared to Unknown in a SPIR-V module (see the header).
#include "spirv/image_formats.h"

#include "spirv/module.h"

#include <string>

namespace gw::spirv {

// Parses the words, sets the format of eligible image types to Unknown in a single pass, and notes
// on the way which capabilities are already declared. Missing capabilities are then inserted and
// the module is written back. The caller's words are replaced only if at least one type changed.
size_t ClearImageFormats(std::vector<uint32_t>& words, bool storageWithoutFormat) {
    Module module;
    std::string error;
    if (!Module::Parse(words, &module, &error)) return 0;
    size_t rewritten = 0, storage = 0;
    bool hasRead = false, hasWrite = false;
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
            // Storage images (Sampled 2) keep their format when the device cannot do without it; a
            // Sampled value of 0 is left alone too.
            if (sampled == 1 || (sampled == 2 && storageWithoutFormat)) {
                operands[7] = spv::ImageFormatUnknown;
                ++rewritten;
                if (sampled == 2) ++storage;
            }
        }
    }
    if (rewritten == 0) return 0;
    // Capabilities must open a module, so new ones go before the first. That iterator is still
    // valid, since the loop edits operands in place.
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

}  // namespace gw::spirv
