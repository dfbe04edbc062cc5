// Compute shader objects (VK_EXT_shader_object), where the device has them: a compute program is
// then a shader object instead of a pipeline, made the same way from its words, and the driver
// can hand out what it made as a binary that it takes back in a later process. On the CPU
// driver that binary is the compiled intermediate form: a shader object made from it takes
// about 3.5 ms where one made from the ray kernel's words takes about 40, so the program's
// first-dispatch record keeps it (vk_first_dispatch.h).
//
// The system's Vulkan headers (1.3.239) predate the extension; its few declarations are here
// when they lack them.
#pragma once

#include "vulkan/vk_handles.h"

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#ifndef VK_EXT_shader_object
#define VK_EXT_shader_object 1
VK_DEFINE_NON_DISPATCHABLE_HANDLE(VkShaderEXT)
constexpr VkStructureType VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_OBJECT_FEATURES_EXT =
    VkStructureType(1000482000);
constexpr VkStructureType VK_STRUCTURE_TYPE_PHYSICAL_DEVICE_SHADER_OBJECT_PROPERTIES_EXT =
    VkStructureType(1000482001);
constexpr VkStructureType VK_STRUCTURE_TYPE_SHADER_CREATE_INFO_EXT = VkStructureType(1000482002);
#define VK_EXT_SHADER_OBJECT_EXTENSION_NAME "VK_EXT_shader_object"
typedef VkFlags VkShaderCreateFlagsEXT;
constexpr VkShaderCreateFlagsEXT VK_SHADER_CREATE_REQUIRE_FULL_SUBGROUPS_BIT_EXT = 0x4;
typedef enum VkShaderCodeTypeEXT {
    VK_SHADER_CODE_TYPE_BINARY_EXT = 0,
    VK_SHADER_CODE_TYPE_SPIRV_EXT = 1,
} VkShaderCodeTypeEXT;
typedef struct VkPhysicalDeviceShaderObjectFeaturesEXT {
    VkStructureType sType;
    void* pNext;
    VkBool32 shaderObject;
} VkPhysicalDeviceShaderObjectFeaturesEXT;
typedef struct VkPhysicalDeviceShaderObjectPropertiesEXT {
    VkStructureType sType;
    void* pNext;
    uint8_t shaderBinaryUUID[VK_UUID_SIZE];
    uint32_t shaderBinaryVersion;
} VkPhysicalDeviceShaderObjectPropertiesEXT;
typedef struct VkShaderCreateInfoEXT {
    VkStructureType sType;
    const void* pNext;
    VkShaderCreateFlagsEXT flags;
    VkShaderStageFlagBits stage;
    VkShaderStageFlags nextStage;
    VkShaderCodeTypeEXT codeType;
    size_t codeSize;
    const void* pCode;
    const char* pName;
    uint32_t setLayoutCount;
    const VkDescriptorSetLayout* pSetLayouts;
    uint32_t pushConstantRangeCount;
    const VkPushConstantRange* pPushConstantRanges;
    const VkSpecializationInfo* pSpecializationInfo;
} VkShaderCreateInfoEXT;
typedef VkResult(VKAPI_PTR* PFN_vkCreateShadersEXT)(VkDevice, uint32_t,
                                                    const VkShaderCreateInfoEXT*,
                                                    const VkAllocationCallbacks*, VkShaderEXT*);
typedef void(VKAPI_PTR* PFN_vkDestroyShaderEXT)(VkDevice, VkShaderEXT,
                                                const VkAllocationCallbacks*);
typedef VkResult(VKAPI_PTR* PFN_vkGetShaderBinaryDataEXT)(VkDevice, VkShaderEXT, size_t*, void*);
typedef void(VKAPI_PTR* PFN_vkCmdBindShadersEXT)(VkCommandBuffer, uint32_t,
                                                 const VkShaderStageFlagBits*, const VkShaderEXT*);
#endif

namespace gw::vk {

struct PipelineLayout;

// The extension's calls on one device; all of them, or the device does not use shader objects.
struct ShaderObjectCalls {
    PFN_vkCreateShadersEXT create = nullptr;
    PFN_vkDestroyShaderEXT destroy = nullptr;
    PFN_vkGetShaderBinaryDataEXT binary = nullptr;
    PFN_vkCmdBindShadersEXT bind = nullptr;
};
bool LoadShaderObjectCalls(VkDevice device, ShaderObjectCalls* calls);

// Owns one shader object; moved, not copied.
class UniqueShaderObject {
  public:
    UniqueShaderObject() = default;
    UniqueShaderObject(VkDevice device, VkShaderEXT shader, const ShaderObjectCalls* calls)
        : device_(device), shader_(shader), calls_(calls) {}
    UniqueShaderObject(UniqueShaderObject&& other) noexcept
        : device_(other.device_),
          shader_(std::exchange(other.shader_, VK_NULL_HANDLE)),
          calls_(other.calls_) {}
    UniqueShaderObject& operator=(UniqueShaderObject&& other) noexcept {
        if (this != &other) {
            reset();
            device_ = other.device_;
            shader_ = std::exchange(other.shader_, VK_NULL_HANDLE);
            calls_ = other.calls_;
        }
        return *this;
    }
    UniqueShaderObject(const UniqueShaderObject&) = delete;
    UniqueShaderObject& operator=(const UniqueShaderObject&) = delete;
    ~UniqueShaderObject() { reset(); }
    void reset() {
        if (shader_ != VK_NULL_HANDLE) calls_->destroy(device_, shader_, nullptr);
        shader_ = VK_NULL_HANDLE;
    }
    VkShaderEXT get() const { return shader_; }
    explicit operator bool() const { return shader_ != VK_NULL_HANDLE; }

  private:
    VkDevice device_ = VK_NULL_HANDLE;
    VkShaderEXT shader_ = VK_NULL_HANDLE;
    const ShaderObjectCalls* calls_ = nullptr;
};

// A compute shader object with `layout`'s set and push constants, from the driver's `binary`
// when one is given and the driver takes it (*fromBinary then true), else from `spirv`.
bool CreateComputeShaderObject(VkDevice device, const ShaderObjectCalls& calls,
                               const std::vector<uint32_t>& spirv,
                               const std::vector<uint8_t>& binary, const char* entryPoint,
                               const PipelineLayout& layout, uint32_t requiredSubgroupSize,
                               UniqueShaderObject* out, bool* fromBinary, std::string* error);

// What the driver made of `shader`, to be given back to CreateComputeShaderObject; empty when
// it hands out nothing.
std::vector<uint8_t> ShaderObjectBinary(VkDevice device, const ShaderObjectCalls& calls,
                                        VkShaderEXT shader);

}  // namespace gw::vk
