// The last check of a finished module, so that a fault in a pass shows up as a compile error
// rather than as a driver crash.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gw::spirv {

// The rules the compiler checks its modules with: Vulkan 1.2's.
constexpr uint32_t kCompilerVulkanMinorVersion = 2;

// Checks the module with the Vulkan 1.2 rules and scalar block layout. False with the
// validator's text when the module is not valid.
bool Validate(const std::vector<uint32_t>& words, std::string* error);
// The same with the rules of Vulkan 1.`vulkanMinorVersion` (0 to 3), as a device made for that
// version runs modules.
bool Validate(const std::vector<uint32_t>& words, uint32_t vulkanMinorVersion, std::string* error);

// Takes the module as passed under the compiler's rules without running the validator: for a
// module the compiler hands out from its own cache, which it validated before writing it. A
// later Validate of exactly these words under those rules then passes at once; any other words,
// or other rules, are validated as ever.
void RememberValid(const std::vector<uint32_t>& words);

// For tests and benchmarks: how many times the validator itself ran in this process, and
// forgetting the modules that passed.
uint64_t ValidatorRuns();
void ForgetPassedModules();

}  // namespace gw::spirv
