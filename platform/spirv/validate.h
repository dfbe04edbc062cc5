// The last check of a finished module, so that a fault in a pass shows up as a compile error
// rather than as a driver crash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gw::spirv {

// Checks the module with the Vulkan 1.2 rules and scalar block layout. False with the
// validator's text when the module is not valid.
bool Validate(const std::vector<uint32_t>& words, std::string* error);
// The same with the rules of Vulkan 1.`vulkanMinorVersion` (0 to 3), as a device made for that
// version runs modules.
bool Validate(const std::vector<uint32_t>& words, uint32_t vulkanMinorVersion, std::string* error);

}  // namespace gw::spirv
