// Shader modules and compute pipelines.
#include "vulkan/vk_pipeline.h"

namespace gw::vk {

bool CreateShaderModule(VkDevice device, const std::vector<uint32_t>& spirv,
                        UniqueShaderModule* out, std::string* error) {
    if (spirv.empty()) {
        *error = "empty SPIR-V module";
        return false;
    }
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = spirv.size() * sizeof(uint32_t);
    info.pCode = spirv.data();
    VkShaderModule module = VK_NULL_HANDLE;
    if (VkResult r = vkCreateShaderModule(device, &info, nullptr, &module); r != VK_SUCCESS) {
        *error = "vkCreateShaderModule failed (" + std::to_string(r) + ")";
        return false;
    }
    *out = UniqueShaderModule(device, module);
    return true;
}

bool CreateComputePipeline(VkDevice device, VkShaderModule module, const char* entryPoint,
                           const PipelineLayout& layout, UniquePipeline* out, std::string* error) {
    VkComputePipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    info.stage = {};
    info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = module;
    info.stage.pName = entryPoint;
    info.layout = layout.layout.get();
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (VkResult r = vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
        r != VK_SUCCESS) {
        *error = "vkCreateComputePipelines failed (" + std::to_string(r) + ")";
        return false;
    }
    *out = UniquePipeline(device, pipeline);
    return true;
}

}  // namespace gw::vk
