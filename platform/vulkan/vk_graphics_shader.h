// The Vulkan state of a vertex or pixel shader: its module, the layout bindings its resources
// need, and the per-pipeline copies that link it to the other stage: for a pixel shader one
// relinked module per vertex-output arrangement it is drawn with, for a vertex shader one per
// set of outputs a pixel shader leaves unread.
#pragma once

#include "gpu/programs.h"
#include "shader/shader_blob.h"
#include "vulkan/vk_descriptors.h"
#include "vulkan/vk_handles.h"

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace gw::vk {
class Backend;
}

namespace gw::gpu {

struct GraphicsShader::State {
    vk::Backend* backend = nullptr;
    shader::ShaderInfo info;
    vk::UniqueShaderModule module;
    std::vector<vk::LayoutBinding> layoutBindings;
    using LocationMap = std::vector<std::pair<uint32_t, uint32_t>>;
    std::map<LocationMap, vk::UniqueShaderModule> linked;  // pixel shaders only
    // Vertex shaders only: the module cut to what a pixel shader reads of the outputs at
    // these locations (location, components read; 0 for none).
    using OutputReads = std::vector<std::pair<uint32_t, uint32_t>>;
    std::map<OutputReads, vk::UniqueShaderModule> trimmed;
};

}  // namespace gw::gpu

namespace gw::vk {

// Location moves (pixel input -> vertex output) that link `pixel` to `vertex` by semantic
// name and index; inputs already in place and inputs the vertex shader lacks are not listed.
std::vector<std::pair<uint32_t, uint32_t>> LinkLocations(const shader::ShaderInfo& vertex,
                                                         const shader::ShaderInfo& pixel);

// The vertex shader's module whose interface holds only what `pixel` reads of its outputs (its
// own module when it reads all of them, or when there is no pixel shader); VK_NULL_HANDLE with
// *error on failure.
VkShaderModule VertexModuleFor(gpu::GraphicsShader::State& vertex, const shader::ShaderInfo* pixel,
                               std::string* error);

// The pixel shader's module whose inputs sit where `vertex` writes the same semantics;
// VK_NULL_HANDLE with *error on failure.
VkShaderModule PixelModuleFor(gpu::GraphicsShader::State& pixel, const shader::ShaderInfo& vertex,
                              std::string* error);

}  // namespace gw::vk
