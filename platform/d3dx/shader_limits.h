// What the platform's compiler refuses in a module that compiled: a compute group's size and
// group-shared memory past the profile's limits, a vertex shader writing SV_Target, typed
// unordered-access views under cs_4_x. Each refusal is one message in the platform's form, at
// the line of what it is about.
#pragma once

#include <string>

#include "d3dx/compile_messages.h"
#include "shader/shader_blob.h"
#include "spirv/module.h"

namespace gw::d3dx {

// The limits of a profile ("cs_5_0", "cs_4_0", "vs_4_0_level_9_1", ...) that this checks.
struct ProfileLimits {
    uint32_t maxThreadsXY = 0;    // compute only: X and Y at most this
    uint32_t maxThreadsZ = 0;     // and Z
    uint32_t maxThreads = 0;      // and X * Y * Z
    uint32_t maxGroupShared = 0;  // bytes of groupshared memory in all
    bool typedUnorderedViews = true;
};
ProfileLimits LimitsOf(const std::string& profile);

// The group-shared memory the module's entry point uses, in bytes: every Workgroup variable
// its functions use, sized as the platform lays them out (tightly, four bytes a scalar).
uint64_t GroupSharedBytes(const spirv::Module& module);

// "" when the module is within the profile's limits; else the errors, one line each, at the
// line of the attribute, declaration or semantic concerned (found in sources).
std::string CheckShaderLimits(const spirv::Module& module, const shader::ShaderInfo& info,
                              const std::string& profile, const std::string& entryPoint,
                              const std::string& fileName, const MessageSources& sources);

}  // namespace gw::d3dx
