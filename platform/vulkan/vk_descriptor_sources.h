// From what is bound to a stage to what each descriptor of a pipeline layout refers to: the
// binding number says the register class and slot (platform/shader/shader_blob.h); an unbound
// buffer slot reads the back end's zero buffer, an unbound unordered-access slot writes
// nowhere.
#pragma once

#include "gpu/commands.h"
#include "shader/shader_blob.h"
#include "vulkan/vk_descriptors.h"

#include <string>
#include <vector>

namespace gw::vk {

class Backend;

// Descriptor type of a reflected resource.
VkDescriptorType DescriptorTypeOf(shader::DescriptorKind kind);

// Layout bindings for a shader's reflection, visible to `stages`; spirv says which images are
// arrays.
std::vector<LayoutBinding> LayoutBindingsOf(const std::vector<shader::ResourceBinding>& bindings,
                                            const std::vector<uint32_t>& spirv,
                                            VkShaderStageFlags stages);

// The descriptor set for `layout` from `bound`, for the batch being recorded; marks every
// resource it refers to as used by that batch. VK_NULL_HANDLE with *error on failure.
VkDescriptorSet WriteStageDescriptors(Backend& backend, const PipelineLayout& layout,
                                      const gpu::StageResources& bound, std::string* error);

}  // namespace gw::vk
