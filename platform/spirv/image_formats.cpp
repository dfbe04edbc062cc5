// Image formats cleared to Unknown in a SPIR-V word stream (see the header).
#include "spirv/image_formats.h"

#include <glslang/SPIRV/spirv.hpp>

namespace gw::spirv {

size_t ClearImageFormats(std::vector<uint32_t>& spirv, bool storageWithoutFormat) {
    constexpr size_t kHeaderWords = 5;
    if (spirv.size() < kHeaderWords || spirv[0] != spv::MagicNumber) return 0;
    size_t rewritten = 0, storage = 0, firstCapability = 0;
    bool hasRead = false, hasWrite = false;
    for (size_t at = kHeaderWords; at < spirv.size();) {
        const uint32_t words = spirv[at] >> spv::WordCountShift;
        const uint32_t op = spirv[at] & spv::OpCodeMask;
        if (words == 0 || at + words > spirv.size()) return rewritten;
        if (op == spv::OpCapability && words >= 2) {
            if (!firstCapability) firstCapability = at;
            hasRead |= spirv[at + 1] == spv::CapabilityStorageImageReadWithoutFormat;
            hasWrite |= spirv[at + 1] == spv::CapabilityStorageImageWriteWithoutFormat;
        }
        // OpTypeImage: result, sampled type, Dim, Depth, Arrayed, MS, Sampled, format.
        if (op == spv::OpTypeImage && words >= 9 && spirv[at + 8] != spv::ImageFormatUnknown) {
            const uint32_t sampled = spirv[at + 7];
            if (sampled == 1 || (sampled == 2 && storageWithoutFormat)) {
                spirv[at + 8] = spv::ImageFormatUnknown;
                ++rewritten;
                if (sampled == 2) ++storage;
            }
        }
        at += words;
    }
    if (storage == 0 || firstCapability == 0) return rewritten;
    std::vector<uint32_t> added;
    for (auto [present, capability] :
         {std::pair{hasRead, spv::CapabilityStorageImageReadWithoutFormat},
          std::pair{hasWrite, spv::CapabilityStorageImageWriteWithoutFormat}}) {
        if (present) continue;
        added.push_back((2u << spv::WordCountShift) | spv::OpCapability);
        added.push_back(capability);
    }
    spirv.insert(spirv.begin() + std::ptrdiff_t(firstCapability), added.begin(), added.end());
    return rewritten;
}

}  // namespace gw::spirv
