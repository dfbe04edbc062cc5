// A compiled-shader container's module against its reflection and the device, before the
// device makes anything of it: the validator for the device's environment, then what the
// device trusts the container for. Each used resource is at a binding the container lists,
// with the container's kind, in descriptor set 0; each interface location is one of the
// container's and within the device's limits; the group size is the container's and within
// the limits; capabilities and extensions are ones the device has enabled. The other way round
// the container may list more than the module has: it is reflected before the optimiser, which
// may drop unused inputs and resources, and an unused binding or vertex input reaches nothing.
// The compiler's own modules keep all of it; a module an application made or changed and
// signed again may not.
#pragma once

#include "shader/shader_blob.h"

#include <glslang/SPIRV/spirv.hpp>

#include <cstdint>
#include <string>
#include <vector>

namespace gw::spirv {

struct ShaderLimits {
    uint32_t vulkanMinorVersion = 2;  // the validator's environment: Vulkan 1.x
    uint32_t maxComputeGroupSize[3] = {1024, 1024, 64};
    uint32_t maxComputeGroupInvocations = 1024;
    uint32_t maxComputeSharedBytes = 32768;
    // Interface locations of each stage's inputs and outputs.
    uint32_t maxVertexInputs = 32;
    uint32_t maxVertexOutputs = 32;
    uint32_t maxPixelInputs = 32;
    uint32_t maxPixelOutputs = 8;
    // Capabilities the device runs modules with; any other one is refused.
    std::vector<spv::Capability> capabilities;
};

// True when the module of `info` may reach the driver; else false with one line in *why.
bool CheckShaderModule(const shader::ShaderInfo& info, const ShaderLimits& limits,
                       std::string* why);

}  // namespace gw::spirv
