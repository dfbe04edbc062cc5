// SPIRV-Tools' validator with the rules the device runs modules under.
#include "spirv/validate.h"

#include <spirv-tools/libspirv.hpp>

namespace gw::spirv {

bool Validate(const std::vector<uint32_t>& words, std::string* error) {
    return Validate(words, 2, error);
}

bool Validate(const std::vector<uint32_t>& words, uint32_t vulkanMinorVersion, std::string* error) {
    const spv_target_env environments[] = {SPV_ENV_VULKAN_1_0, SPV_ENV_VULKAN_1_1,
                                           SPV_ENV_VULKAN_1_2, SPV_ENV_VULKAN_1_3};
    spvtools::SpirvTools tools(environments[vulkanMinorVersion < 3 ? vulkanMinorVersion : 3]);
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
