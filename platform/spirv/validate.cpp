// SPIRV-Tools' validator with the rules the device runs modules under. The modules that passed
// lately are remembered, word for word: the compiler validates each module it makes and the
// device validates the same words again when the program creates the shader, which took
// 4.7 ms of the ray kernel's creation. The compiler's shader cache adds the modules it reads
// back, which passed before they were written.
#include "spirv/validate.h"

#include <spirv-tools/libspirv.hpp>

#include <algorithm>
#include <atomic>
#include <deque>
#include <mutex>

namespace gw::spirv {
namespace {

// The latest modules that passed, with the rules they passed under; at most kPassedModules
// of them and kPassedWords words in all.
constexpr size_t kPassedModules = 32;
constexpr size_t kPassedWords = 1 << 20;

struct Passed {
    uint32_t vulkanMinorVersion;
    std::vector<uint32_t> words;
};

std::mutex passedLock;
std::deque<Passed> passed;
size_t passedWords = 0;
std::atomic<uint64_t> runs{0};

bool PassedBefore(const std::vector<uint32_t>& words, uint32_t vulkanMinorVersion) {
    std::lock_guard<std::mutex> hold(passedLock);
    for (const Passed& p : passed)
        if (p.vulkanMinorVersion == vulkanMinorVersion && p.words == words) return true;
    return false;
}

// Puts the module first, once: the latest ones stay.
void RememberPassed(const std::vector<uint32_t>& words, uint32_t vulkanMinorVersion) {
    if (words.size() > kPassedWords) return;
    std::lock_guard<std::mutex> hold(passedLock);
    for (auto p = passed.begin(); p != passed.end(); ++p) {
        if (p->vulkanMinorVersion == vulkanMinorVersion && p->words == words) {
            std::rotate(passed.begin(), p, p + 1);
            return;
        }
    }
    passed.push_front({vulkanMinorVersion, words});
    passedWords += words.size();
    while (passed.size() > kPassedModules || passedWords > kPassedWords) {
        passedWords -= passed.back().words.size();
        passed.pop_back();
    }
}

}  // namespace

bool Validate(const std::vector<uint32_t>& words, std::string* error) {
    return Validate(words, kCompilerVulkanMinorVersion, error);
}

void RememberValid(const std::vector<uint32_t>& words) {
    RememberPassed(words, kCompilerVulkanMinorVersion);
}

uint64_t ValidatorRuns() { return runs.load(); }

void ForgetPassedModules() {
    std::lock_guard<std::mutex> hold(passedLock);
    passed.clear();
    passedWords = 0;
}

bool Validate(const std::vector<uint32_t>& words, uint32_t vulkanMinorVersion, std::string* error) {
    vulkanMinorVersion = std::min<uint32_t>(vulkanMinorVersion, 3);
    if (PassedBefore(words, vulkanMinorVersion)) return true;
    const spv_target_env environments[] = {SPV_ENV_VULKAN_1_0, SPV_ENV_VULKAN_1_1,
                                           SPV_ENV_VULKAN_1_2, SPV_ENV_VULKAN_1_3};
    ++runs;
    spvtools::SpirvTools tools(environments[vulkanMinorVersion]);
    std::string text;
    tools.SetMessageConsumer(
        [&text](spv_message_level_t, const char*, const spv_position_t&, const char* message) {
            text += message;
            text += '\n';
        });
    spvtools::ValidatorOptions options;
    options.SetScalarBlockLayout(true);
    if (tools.Validate(words.data(), words.size(), options)) {
        RememberPassed(words, vulkanMinorVersion);
        return true;
    }
    *error = text.empty() ? "the generated SPIR-V is not valid" : text;
    return false;
}

}  // namespace gw::spirv
