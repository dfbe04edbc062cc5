// Shader modules and compute pipelines. Graphics pipelines (the drawing side) use the same
// shader modules and the cached layouts of vk_descriptors.h.
#pragma once

#include "vulkan/vk_descriptors.h"
#include "vulkan/vk_handles.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gw::vk {

bool CreateShaderModule(VkDevice device, const std::vector<uint32_t>& spirv,
                        UniqueShaderModule* out, std::string* error);

bool CreateComputePipeline(VkDevice device, VkShaderModule module, const char* entryPoint,
                           const PipelineLayout& layout, UniquePipeline* out, std::string* error);

}  // namespace gw::vk
