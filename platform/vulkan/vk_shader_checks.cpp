// What a compiled shader may ask of this device: the validator's environment, the limits of
// its groups, interfaces and group-shared memory, and the SPIR-V capabilities that the
// features it was made with allow. The checks themselves are in spirv/shader_checks.
#include "spirv/shader_checks.h"
#include "vulkan/vk_backend.h"
#include "vulkan/vk_info.h"
#include "vulkan/vk_resources.h"

#include <algorithm>

namespace gw::vk {
namespace {

// Starts from the defaults in ShaderLimits and lowers each numeric limit to the device's where
// that is smaller, so a more capable device does not raise them. The Vulkan minor version is
// capped likewise: a 1.3 device gives min(3, 2) = 2, a 1.1 device gives 1.
spirv::ShaderLimits ShaderLimitsOf(const Backend& b, shader::Stage stage) {
    const VkPhysicalDeviceLimits& l = b.properties().limits;
    spirv::ShaderLimits out;
    // The instance asks for Vulkan 1.2, so the device runs 1.2's rules at most.
    out.vulkanMinorVersion = std::min<uint32_t>(VK_API_VERSION_MINOR(b.properties().apiVersion), 2);
    for (int i = 0; i < 3; ++i)
        out.maxComputeGroupSize[i] =
            std::min(out.maxComputeGroupSize[i], l.maxComputeWorkGroupSize[i]);
    out.maxComputeGroupInvocations =
        std::min(out.maxComputeGroupInvocations, l.maxComputeWorkGroupInvocations);
    out.maxComputeSharedBytes = std::min(out.maxComputeSharedBytes, l.maxComputeSharedMemorySize);
    out.maxVertexInputs = std::min(out.maxVertexInputs, l.maxVertexInputAttributes);
    // Vulkan counts these interfaces in components, while the limits here count four-component
    // vectors: 128 components make 32 outputs. The division rounds down, so a partial vector does
    // not count.
    out.maxVertexOutputs = std::min(out.maxVertexOutputs, l.maxVertexOutputComponents / 4);
    out.maxPixelInputs = std::min(out.maxPixelInputs, l.maxFragmentInputComponents / 4);
    out.maxPixelOutputs = std::min(out.maxPixelOutputs, l.maxFragmentOutputAttachments);

    // Capabilities that need no feature, then those of the features the device has enabled.
    out.capabilities = {spv::CapabilityShader,
                        spv::CapabilityMatrix,
                        spv::CapabilitySampled1D,
                        spv::CapabilityImage1D,
                        spv::CapabilitySampledBuffer,
                        spv::CapabilityImageBuffer,
                        spv::CapabilityImageQuery,
                        spv::CapabilityDerivativeControl,
                        spv::CapabilityStorageImageExtendedFormats};
    // A shader that declares one of the following capabilities needs the matching device feature,
    // so each is listed only when its flag is set. One flag admits both reading and writing
    // storage images without a format.
    const DeviceCapabilities& caps = b.capabilities();
    if (caps.shaderFloat64) out.capabilities.push_back(spv::CapabilityFloat64);
    if (caps.imageGatherExtended) out.capabilities.push_back(spv::CapabilityImageGatherExtended);
    if (caps.storageWithoutFormat) {
        out.capabilities.push_back(spv::CapabilityStorageImageReadWithoutFormat);
        out.capabilities.push_back(spv::CapabilityStorageImageWriteWithoutFormat);
    }
    VkPhysicalDeviceSubgroupProperties subgroups = Info<VkPhysicalDeviceSubgroupProperties>(
        VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SUBGROUP_PROPERTIES);
    VkPhysicalDeviceProperties2 properties =
        Info<VkPhysicalDeviceProperties2>(VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_PROPERTIES_2);
    // Subgroup properties are not part of the basic device properties; the query fills them in
    // only when their structure is chained through pNext, so the link has to be made before the
    // call.
    properties.pNext = &subgroups;
    vkGetPhysicalDeviceProperties2(b.physicalDevice(), &properties);
    // Any stage other than vertex or pixel is treated as compute.
    const VkShaderStageFlags stageBit = stage == shader::Stage::Vertex ? VK_SHADER_STAGE_VERTEX_BIT
                                        : stage == shader::Stage::Pixel
                                            ? VK_SHADER_STAGE_FRAGMENT_BIT
                                            : VK_SHADER_STAGE_COMPUTE_BIT;
    // Subgroup support is reported per stage as well as per operation. If the stage's bit is
    // missing, no subgroup capability is added, whatever operations the device lists.
    if (subgroups.supportedStages & stageBit) {
        const struct {
            VkSubgroupFeatureFlagBits operation;
            spv::Capability capability;
        } kSubgroupCapabilities[] = {
            {VK_SUBGROUP_FEATURE_BASIC_BIT, spv::CapabilityGroupNonUniform},
            {VK_SUBGROUP_FEATURE_VOTE_BIT, spv::CapabilityGroupNonUniformVote},
            {VK_SUBGROUP_FEATURE_ARITHMETIC_BIT, spv::CapabilityGroupNonUniformArithmetic},
            {VK_SUBGROUP_FEATURE_BALLOT_BIT, spv::CapabilityGroupNonUniformBallot},
            {VK_SUBGROUP_FEATURE_SHUFFLE_BIT, spv::CapabilityGroupNonUniformShuffle},
            {VK_SUBGROUP_FEATURE_SHUFFLE_RELATIVE_BIT,
             spv::CapabilityGroupNonUniformShuffleRelative},
            {VK_SUBGROUP_FEATURE_CLUSTERED_BIT, spv::CapabilityGroupNonUniformClustered},
            {VK_SUBGROUP_FEATURE_QUAD_BIT, spv::CapabilityGroupNonUniformQuad},
        };
        // Each operation bit admits its own capability independently: a device reporting only
        // basic and vote adds GroupNonUniform and GroupNonUniformVote, and a shader declaring the
        // ballot capability finds it absent from the list.
        for (const auto& [operation, capability] : kSubgroupCapabilities)
            if (subgroups.supportedOperations & operation) out.capabilities.push_back(capability);
    }
    return out;
}

}  // namespace
}  // namespace gw::vk

namespace gw::gpu {

// The limits are built anew on each call for the shader's own stage, so the same device can allow
// subgroup operations in a compute shader and not in a vertex shader.
bool Device::CheckShader(const shader::ShaderInfo& info, std::string* why) const {
    return spirv::CheckShaderModule(info, vk::ShaderLimitsOf(*state_->backend, info.stage), why);
}

}  // namespace gw::gpu
