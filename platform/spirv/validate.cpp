// SPIRV-Tools' validator with the rules the device runs modules under.
#include "spirv/validate.h"

#include <spirv-tools/libspirv.hpp>

namespace gw::spirv {

// Runs SPIRV-Tools' validator over the words and gathers its messages, one to a line, for *error,
// with a fixed text when it gave none; *error is written only on failure, so a valid module leaves
// it alone.
bool Validate(const std::vector<uint32_t>& words, std::string* error) {
    spvtools::SpirvTools tools(SPV_ENV_VULKAN_1_2);
    std::string text;
    tools.SetMessageConsumer(
        [&text](spv_message_level_t, const char*, const spv_position_t&, const char* message) {
            text += message;
            text += '\n';
        });
    spvtools::ValidatorOptions options;
    options.SetScalarBlockLayout(true);
    if (tools.Validate(words.data(), words.size(), options)) return true;
    *error = text.empty() ? "the generated SPIR-V is not valid" : text;
    return false;
}

}  // namespace gw::spirv
