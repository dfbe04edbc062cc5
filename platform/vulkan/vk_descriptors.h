// Pipeline layouts from shader reflection, cached, and descriptor sets built for them.
// Every pipeline uses one descriptor set (set 0); a binding number encodes the register
// class and slot (see platform/shader/shader_blob.h), so the same layout serves any
// shader with the same bindings, compute or graphics.
#pragma once

#include "vulkan/vk_handles.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gw::vk {

class Submission;

struct LayoutBinding {
    uint32_t binding = 0;
    VkDescriptorType type = VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER;
    VkShaderStageFlags stages = 0;
    bool arrayedImage = false;  // an image the shader sees as an array of slices

    auto operator<=>(const LayoutBinding&) const = default;
};

// A cached set layout + pipeline layout. Lives as long as the Backend.
struct PipelineLayout {
    std::vector<LayoutBinding> bindings;  // sorted by binding number
    UniqueDescriptorSetLayout setLayout;
    UniquePipelineLayout layout;
};

class PipelineLayoutCache {
  public:
    void Init(VkDevice device) { device_ = device; }
    // The layout for these bindings (any order; the same binding from two stages may appear
    // twice with different stage flags and is merged). Null with *error on failure.
    const PipelineLayout* Get(std::vector<LayoutBinding> bindings, std::string* error);
    void Clear() { layouts_.clear(); }

  private:
    VkDevice device_ = VK_NULL_HANDLE;
    std::map<std::vector<LayoutBinding>, std::unique_ptr<PipelineLayout>> layouts_;
};

// What one binding of a set refers to. Buffers: buffer/offset/range; images and samplers:
// the image info. A null buffer handle is legal only where the device has null descriptors.
struct DescriptorSource {
    VkDescriptorBufferInfo buffer{VK_NULL_HANDLE, 0, VK_WHOLE_SIZE};
    VkDescriptorImageInfo image{VK_NULL_HANDLE, VK_NULL_HANDLE, VK_IMAGE_LAYOUT_UNDEFINED};
    VkBufferView texel = VK_NULL_HANDLE;  // uniform and storage texel buffers
};

// Allocates a set of `layout` for the batch being recorded and fills binding i of
// layout.bindings from sources[i]. Returns VK_NULL_HANDLE with *error on failure.
VkDescriptorSet WriteDescriptorSet(VkDevice device, Submission& submission,
                                   const PipelineLayout& layout,
                                   const std::vector<DescriptorSource>& sources,
                                   std::string* error);

}  // namespace gw::vk
