// Shader modules and compute pipelines.
#include "vulkan/vk_pipeline.h"

#include "spirv/barrier_relaxation.h"
#include "spirv/group_shared_bounds.h"
#include "spirv/loop_bound.h"
#include "vulkan/vk_backend.h"
#include "vulkan/vk_info.h"
#include "spirv/image_formats.h"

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
        *error = VkError("vkCreateShaderModule", r);
        return false;
    }
    *out = UniqueShaderModule(device, module);
    return true;
}

ComputeModuleWords PrepareComputeModule(const std::vector<uint32_t>& spirv,
                                        const DeviceCapabilities& caps) {
    ComputeModuleWords words{spirv};
    spirv::ClearImageFormats(words.spirv, caps.storageWithoutFormat);
    spirv::ClampGroupSharedIndices(words.spirv);
    words.boundedLoops = spirv::BoundLoops(words.spirv, spirv::kLoopAbortBinding);
    uint32_t size[3];
    if (!caps.relaxBarriers || !caps.lockstepSubgroups ||
        !spirv::DeclaredWorkgroupSize(spirv, size))
        return words;
    // Full subgroups need the group's width to be a multiple of the subgroup size, so the
    // group is one subgroup only as (size, 1, 1) with a size the device can require.
    const uint32_t width = size[0];
    const bool powerOfTwo = width != 0 && (width & (width - 1)) == 0;
    if (size[1] != 1 || size[2] != 1 || !powerOfTwo || width < caps.minSubgroupSize ||
        width > caps.maxSubgroupSize)
        return words;
    words.relaxedBarriers =
        spirv::RelaxWorkgroupBarriers(words.spirv, spirv::RelaxedBarrier::MemoryOnly);
    if (words.relaxedBarriers > 0) words.requiredSubgroupSize = width;
    return words;
}

void AddAbortBinding(size_t boundedLoops, VkShaderStageFlags stages,
                     std::vector<LayoutBinding>* bindings) {
    if (boundedLoops > 0)
        bindings->push_back({spirv::kLoopAbortBinding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, stages});
}

bool CreateComputePipeline(VkDevice device, VkShaderModule module, const char* entryPoint,
                           const PipelineLayout& layout, UniquePipeline* out, std::string* error,
                           uint32_t requiredSubgroupSize) {
    VkPipelineShaderStageRequiredSubgroupSizeCreateInfoEXT subgroup{};
    subgroup.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_REQUIRED_SUBGROUP_SIZE_CREATE_INFO_EXT;
    subgroup.requiredSubgroupSize = requiredSubgroupSize;
    VkComputePipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    info.stage = {};
    info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = module;
    info.stage.pName = entryPoint;
    if (requiredSubgroupSize != 0) {
        info.stage.pNext = &subgroup;
        info.stage.flags = VK_PIPELINE_SHADER_STAGE_CREATE_REQUIRE_FULL_SUBGROUPS_BIT_EXT;
    }
    info.layout = layout.layout.get();
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (VkResult r = vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
        r != VK_SUCCESS) {
        *error = VkError("vkCreateComputePipelines", r);
        return false;
    }
    *out = UniquePipeline(device, pipeline);
    return true;
}

}  // namespace gw::vk
