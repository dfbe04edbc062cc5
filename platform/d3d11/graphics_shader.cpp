// Vertex and pixel shaders: blob parsing, shader modules, stage linking by semantic.
#include "d3d11/graphics_shader.h"

#include "d3d11/graphics_bindings.h"
#include "d3d11/drawing_calls.h"
#include "d3d11/shader_bindings.h"
#include "vulkan/vk_backend.h"
#include "vulkan/vk_descriptor_sources.h"
#include "vulkan/vk_pipeline.h"
#include "vulkan/vk_spirv_patch.h"

#include <cstdio>

namespace gw::d3d11 {

template <typename Interface, const IID& Iid>
HRESULT GraphicsShader<Interface, Iid>::Init(const void* bytecode, SIZE_T length,
                                             shader::Stage stage) {
    if (!bytecode || length == 0) return E_INVALIDARG;
    if (!shader::ParseShaderBlob(bytecode, length, &info_) || info_.stage != stage) {
        return E_INVALIDARG;
    }
    // The compiler has already dropped the semantic decorations; reflection carries them.
    std::string error;
    if (!vk::CreateShaderModule(this->backend().device(), info_.spirv, &module_, &error)) {
        std::fprintf(stderr, "glintwork: %s\n", error.c_str());
        return E_FAIL;
    }
    const VkShaderStageFlags flags =
        stage == shader::Stage::Vertex ? VK_SHADER_STAGE_VERTEX_BIT : VK_SHADER_STAGE_FRAGMENT_BIT;
    layoutBindings_ = vk::LayoutBindingsOf(info_.bindings, flags);
    return S_OK;
}

template <typename Interface, const IID& Iid>
void GraphicsShader<Interface, Iid>::RetireModule(vk::UniqueShaderModule& module) {
    if (!module) return;
    if (DrawState* state = DrawStateOf(this->device())) state->ForgetShaderModule(module.get());
    this->backend().submission().RetireValue(std::move(module));
}

// ---- Vertex shaders ----

HRESULT VertexShader::Create(Device* device, const void* bytecode, SIZE_T length,
                             ID3D11VertexShader** out) {
    auto* shader = new VertexShader(device);
    HRESULT hr = shader->Init(bytecode, length, shader::Stage::Vertex);
    if (FAILED(hr)) {
        shader->Release();
        return hr;
    }
    *out = shader;
    return S_OK;
}

VertexShader::~VertexShader() { RetireModule(module_); }

// ---- Pixel shaders ----

HRESULT PixelShader::Create(Device* device, const void* bytecode, SIZE_T length,
                            ID3D11PixelShader** out) {
    auto* shader = new PixelShader(device);
    HRESULT hr = shader->Init(bytecode, length, shader::Stage::Pixel);
    if (FAILED(hr)) {
        shader->Release();
        return hr;
    }
    *out = shader;
    return S_OK;
}

PixelShader::~PixelShader() {
    for (auto& [map, module] : linked_) RetireModule(module);
    RetireModule(module_);
}

std::vector<std::pair<uint32_t, uint32_t>> LinkLocations(const shader::ShaderInfo& vertex,
                                                         const shader::ShaderInfo& pixel) {
    std::vector<std::pair<uint32_t, uint32_t>> moves;
    for (const shader::SignatureElement& in : pixel.inputs) {
        if (in.systemValue) continue;
        for (const shader::SignatureElement& out : vertex.outputs) {
            if (!out.systemValue && out.semantic == in.semantic &&
                out.semanticIndex == in.semanticIndex) {
                if (out.location != in.location) moves.emplace_back(in.location, out.location);
                break;
            }
        }
    }
    return moves;
}

VkShaderModule PixelShader::ModuleFor(const shader::ShaderInfo& vertex, std::string* error) {
    LocationMap moves = LinkLocations(vertex, info_);
    if (moves.empty()) return module_.get();
    auto found = linked_.find(moves);
    if (found != linked_.end()) return found->second.get();
    std::vector<uint32_t> spirv = info_.spirv;
    if (!vk::RemapInputLocations(spirv, moves)) {
        *error = "pixel shader SPIR-V could not be relinked";
        return VK_NULL_HANDLE;
    }
    vk::UniqueShaderModule module;
    if (!vk::CreateShaderModule(backend().device(), spirv, &module, error)) return VK_NULL_HANDLE;
    VkShaderModule handle = module.get();
    linked_.emplace(std::move(moves), std::move(module));
    return handle;
}

// ---- Entry points from the device ----

HRESULT CreateVertexShader(Device* device, const void* bytecode, SIZE_T length,
                           ID3D11VertexShader** out) {
    return VertexShader::Create(device, bytecode, length, out);
}

HRESULT CreatePixelShader(Device* device, const void* bytecode, SIZE_T length,
                          ID3D11PixelShader** out) {
    return PixelShader::Create(device, bytecode, length, out);
}

}  // namespace gw::d3d11
