// Vertex and pixel shaders: modules, stage linking by semantic, and the pipelines that go with
// a shader when it goes.
#include "vulkan/vk_graphics_shader.h"

#include "spirv/input_locations.h"
#include "spirv/loop_bound.h"
#include "spirv/unread_outputs.h"
#include "vulkan/vk_backend.h"
#include "vulkan/vk_descriptor_sources.h"
#include "vulkan/vk_draw_commands.h"
#include "vulkan/vk_pipeline.h"
#include "vulkan/vk_resources.h"

#include <algorithm>

namespace gw::vk {

// Fits a pixel shader to the vertex shader it is drawn with, and manages the modules that result.
// LinkLocations lists the inputs that must move; PixelModuleFor applies a non-empty list to a copy
// of the SPIR-V and keeps the new module in the shader's State under that list.
// CreateGraphicsShader fills the State, and the destructor retires the original and linked modules
// after dropping the pipelines built from them.
std::vector<std::pair<uint32_t, uint32_t>> LinkLocations(const shader::ShaderInfo& vertex,
                                                         const shader::ShaderInfo& pixel) {
    std::vector<std::pair<uint32_t, uint32_t>> moves;
    for (const shader::SignatureElement& in : pixel.inputs) {
        if (in.systemValue) continue;
        for (const shader::SignatureElement& out : vertex.outputs) {
            if (!out.systemValue && out.semantic == in.semantic &&
                out.semanticIndex == in.semanticIndex) {
                // If the pixel shader reads a semantic at location 0 and the vertex shader writes
                // it at 2, this adds {0, 2}; if both use 1, it adds nothing. The first match ends
                // the search.
                if (out.location != in.location) moves.emplace_back(in.location, out.location);
                break;
            }
        }
    }
    return moves;
}

namespace {

// The first input of the pixel shader that the vertex shader does not write, or writes as
// another type or with fewer components; empty when every one is written. The driver would
// link such an input to whatever sits at its location (a Vulkan error), where Direct3D calls
// the stages' signatures incompatible.
std::string UnwrittenInput(const shader::ShaderInfo& vertex, const shader::ShaderInfo& pixel) {
    for (const shader::SignatureElement& in : pixel.inputs) {
        if (in.systemValue) continue;
        const auto out = std::find_if(vertex.outputs.begin(), vertex.outputs.end(), [&](auto& o) {
            return !o.systemValue && o.semantic == in.semantic &&
                   o.semanticIndex == in.semanticIndex;
        });
        if (out == vertex.outputs.end() || out->componentType != in.componentType ||
            out->componentCount < in.componentCount)
            return in.semantic + std::to_string(in.semanticIndex);
    }
    return {};
}

}  // namespace

VkShaderModule PixelModuleFor(gpu::GraphicsShader::State& pixel, const shader::ShaderInfo& vertex,
                              std::string* error) {
    const std::string unwritten = UnwrittenInput(vertex, pixel.info);
    if (!unwritten.empty()) {
        *error = "the pixel shader reads " + unwritten +
                 ", which the vertex shader does not write as it is read: nothing drawn";
        return VK_NULL_HANDLE;
    }
    gpu::GraphicsShader::State::LocationMap moves = LinkLocations(vertex, pixel.info);
    if (moves.empty()) return pixel.module.get();
    auto found = pixel.linked.find(moves);
    if (found != pixel.linked.end()) return found->second.get();
    std::vector<uint32_t> spirv = pixel.info.spirv;
    if (!spirv::RemapInputLocations(spirv, moves)) {
        // The module was read when the shader was made: what is left is a matrix or an array
        // whose rows the vertex shader writes apart.
        *error =
            "the pixel shader reads a matrix or an array whose rows the vertex shader does "
            "not write one after another: nothing drawn";
        return VK_NULL_HANDLE;
    }
    UniqueShaderModule module;
    if (!CreateShaderModule(pixel.backend->device(), spirv, &module, error)) return VK_NULL_HANDLE;
    VkShaderModule handle = module.get();
    pixel.linked.emplace(std::move(moves), std::move(module));
    return handle;
}

VkShaderModule VertexModuleFor(gpu::GraphicsShader::State& vertex, const shader::ShaderInfo* pixel,
                               std::string* error) {
    if (!pixel) return vertex.module.get();
    // What the pixel shader reads of each output, by semantic: nothing, or fewer components
    // than are written (an input it reads with more is refused before this). System values
    // stay as they are.
    gpu::GraphicsShader::State::OutputReads reads;
    for (const shader::SignatureElement& out : vertex.info.outputs) {
        if (out.systemValue) continue;
        const auto in = std::find_if(pixel->inputs.begin(), pixel->inputs.end(), [&](auto& i) {
            return !i.systemValue && i.semantic == out.semantic &&
                   i.semanticIndex == out.semanticIndex;
        });
        const uint32_t components = in == pixel->inputs.end() ? 0 : in->componentCount;
        if (components < out.componentCount) reads.emplace_back(out.location, components);
    }
    if (reads.empty()) return vertex.module.get();
    std::sort(reads.begin(), reads.end());
    auto found = vertex.trimmed.find(reads);
    if (found != vertex.trimmed.end()) return found->second.get();
    std::vector<spirv::OutputRead> outputs;
    for (const auto& [location, components] : reads) outputs.push_back({location, components});
    std::vector<uint32_t> spirv = vertex.info.spirv;
    if (!spirv::TrimUnreadOutputs(spirv, outputs)) {
        *error = "vertex shader SPIR-V could not be relinked";
        return VK_NULL_HANDLE;
    }
    UniqueShaderModule module;
    if (!CreateShaderModule(vertex.backend->device(), spirv, &module, error)) return VK_NULL_HANDLE;
    VkShaderModule handle = module.get();
    vertex.trimmed.emplace(std::move(reads), std::move(module));
    return handle;
}

namespace {

// Drops the pipelines made with `module` and retires it.
void RetireModule(Backend& backend, UniqueShaderModule& module) {
    if (!module) return;
    // Has to run before the move below, since pipelines are found by the module's handle value.
    // The caches are null until the first draw, when there are no pipelines to drop.
    if (DrawCaches* caches = backend.drawCaches()) caches->ForgetModule(module.get());
    backend.submission().RetireValue(std::move(module));
}

}  // namespace

}  // namespace gw::vk

namespace gw::gpu {

GraphicsShader::GraphicsShader(std::unique_ptr<State> state) : state_(std::move(state)) {}

GraphicsShader::~GraphicsShader() {
    for (auto& [map, module] : state_->linked) vk::RetireModule(*state_->backend, module);
    for (auto& [reads, module] : state_->trimmed) vk::RetireModule(*state_->backend, module);
    vk::RetireModule(*state_->backend, state_->module);
}

const shader::ShaderInfo& GraphicsShader::info() const { return state_->info; }

std::unique_ptr<GraphicsShader> Device::CreateGraphicsShader(const shader::ShaderInfo& info,
                                                             std::string* error) {
    auto state = std::make_unique<GraphicsShader::State>();
    state->backend = state_->backend.get();
    state->info = info;
    // Its loops look at the abort word, as a kernel's do (relinked pixel shaders start from
    // these words too).
    const size_t loops = spirv::BoundLoops(state->info.spirv);
    // The compiler has already dropped the semantic decorations; reflection carries them.
    if (!vk::CreateShaderModule(state->backend->device(), state->info.spirv, &state->module, error))
        return nullptr;
    const VkShaderStageFlags flags = info.stage == shader::Stage::Vertex
                                         ? VK_SHADER_STAGE_VERTEX_BIT
                                         : VK_SHADER_STAGE_FRAGMENT_BIT;
    state->layoutBindings = vk::LayoutBindingsOf(info.bindings, info.spirv, flags);
    vk::AddAbortBinding(loops, flags, &state->layoutBindings);
    return std::make_unique<GraphicsShader>(std::move(state));
}

}  // namespace gw::gpu
