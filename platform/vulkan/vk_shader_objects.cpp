// Compute shader objects: the extension's calls, creation from words or the driver's binary,
// and the binary.
#include "vulkan/vk_shader_objects.h"

#include "spirv/group_packing.h"
#include "vulkan/vk_descriptors.h"
#include "vulkan/vk_info.h"

namespace gw::vk {

// Fetches the extension's four entry points for a device, makes one compute shader object with
// them, and reads a made object's binary back. The table of calls must be filled first and must
// outlive each UniqueShaderObject, which keeps its address for the destroy call. Creation tries a
// binary saved earlier and falls back to the SPIR-V words; ShaderObjectBinary supplies the bytes
// for a later attempt of that kind. Loading answers false if any of the four pointers is null.
bool LoadShaderObjectCalls(VkDevice device, ShaderObjectCalls* calls) {
    calls->create =
        reinterpret_cast<PFN_vkCreateShadersEXT>(vkGetDeviceProcAddr(device, "vkCreateShadersEXT"));
    calls->destroy =
        reinterpret_cast<PFN_vkDestroyShaderEXT>(vkGetDeviceProcAddr(device, "vkDestroyShaderEXT"));
    calls->binary = reinterpret_cast<PFN_vkGetShaderBinaryDataEXT>(
        vkGetDeviceProcAddr(device, "vkGetShaderBinaryDataEXT"));
    calls->bind = reinterpret_cast<PFN_vkCmdBindShadersEXT>(
        vkGetDeviceProcAddr(device, "vkCmdBindShadersEXT"));
    return calls->create && calls->destroy && calls->binary && calls->bind;
}

// Both attempts share one create info and change only its code type, size and pointer, so the
// layout, push constants and subgroup size agree whichever one succeeds. *out is written only on
// success, *error only when the words fail too.
bool CreateComputeShaderObject(VkDevice device, const ShaderObjectCalls& calls,
                               const std::vector<uint32_t>& spirv,
                               const std::vector<uint8_t>& binary, const char* entryPoint,
                               const PipelineLayout& layout, uint32_t requiredSubgroupSize,
                               UniqueShaderObject* out, bool* fromBinary, std::string* error) {
    *fromBinary = false;
    VkPipelineShaderStageRequiredSubgroupSizeCreateInfoEXT subgroup{};
    subgroup.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_REQUIRED_SUBGROUP_SIZE_CREATE_INFO_EXT;
    subgroup.requiredSubgroupSize = requiredSubgroupSize;
    // The same push constants as the pipeline layout: a packed kernel's group counts.
    const VkPushConstantRange groupCounts{VK_SHADER_STAGE_COMPUTE_BIT, 0,
                                          spirv::kPackedGroupCountBytes};
    const VkDescriptorSetLayout setLayout = layout.setLayout.get();
    VkShaderCreateInfoEXT info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_CREATE_INFO_EXT;
    info.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.pName = entryPoint;
    info.setLayoutCount = 1;
    info.pSetLayouts = &setLayout;
    info.pushConstantRangeCount = 1;
    info.pPushConstantRanges = &groupCounts;
    // Zero leaves the subgroup size to the driver, with nothing chained. The chained struct is a
    // local, so it has to live until the last create call below.
    if (requiredSubgroupSize != 0) {
        info.pNext = &subgroup;
        info.flags = VK_SHADER_CREATE_REQUIRE_FULL_SUBGROUPS_BIT_EXT;
    }
    VkShaderEXT shader = VK_NULL_HANDLE;
    if (!binary.empty()) {
        info.codeType = VK_SHADER_CODE_TYPE_BINARY_EXT;
        info.codeSize = binary.size();
        info.pCode = binary.data();
        // Anything but success (a binary of another driver build, say) leaves the words.
        if (calls.create(device, 1, &info, nullptr, &shader) == VK_SUCCESS && shader) {
            *out = UniqueShaderObject(device, shader, &calls);
            *fromBinary = true;
            return true;
        }
        // The second attempt starts from a null handle, so its check sees only its own result.
        shader = VK_NULL_HANDLE;
    }
    info.codeType = VK_SHADER_CODE_TYPE_SPIRV_EXT;
    // The size is in bytes, not words: 100 words give 400.
    info.codeSize = spirv.size() * sizeof(uint32_t);
    info.pCode = spirv.data();
    if (VkResult r = calls.create(device, 1, &info, nullptr, &shader); r != VK_SUCCESS || !shader) {
        *error = VkError("vkCreateShadersEXT", r);
        return false;
    }
    *out = UniqueShaderObject(device, shader, &calls);
    return true;
}

std::vector<uint8_t> ShaderObjectBinary(VkDevice device, const ShaderObjectCalls& calls,
                                        VkShaderEXT shader) {
    size_t size = 0;
    // With a null pointer the call only reports the size; the second call copies the bytes.
    if (calls.binary(device, shader, &size, nullptr) != VK_SUCCESS || size == 0) return {};
    std::vector<uint8_t> bytes(size);
    if (calls.binary(device, shader, &size, bytes.data()) != VK_SUCCESS) return {};
    // The second call writes back how many bytes it filled in, which may be fewer than were asked
    // for.
    bytes.resize(size);
    return bytes;
}

}  // namespace gw::vk
