// Compute shaders: parse the compiled container, make module, layout and pipeline once.
#include "d3d11/compute_shader.h"
#include "vulkan/vk_backend.h"

#include "d3d11/shader_bindings.h"
#include "vulkan/vk_pipeline.h"

#include <cstdio>

namespace gw::d3d11 {

HRESULT ComputeShader::Create(Device* device, const void* bytecode, SIZE_T length,
                              ID3D11ComputeShader** out) {
    shader::ShaderInfo info;
    if (!shader::ParseShaderBlob(bytecode, length, &info) || info.stage != shader::Stage::Compute)
        return E_INVALIDARG;
    ComPtr<ComputeShader> cs = ComPtr<ComputeShader>::Adopt(new ComputeShader(device));
    vk::Backend& b = device->backend();
    std::string error;
    cs->layout_ =
        b.layouts().Get(LayoutBindingsOf(info.bindings, VK_SHADER_STAGE_COMPUTE_BIT), &error);
    const vk::ComputeModuleWords words = vk::PrepareComputeModule(info.spirv, b.capabilities());
    if (!cs->layout_ || !vk::CreateShaderModule(b.device(), words.spirv, &cs->module_, &error) ||
        !vk::CreateComputePipeline(b.device(), cs->module_.get(), info.entryPoint.c_str(),
                                   *cs->layout_, &cs->pipeline_, &error,
                                   words.requiredSubgroupSize)) {
        std::fprintf(stderr, "glintwork: CreateComputeShader: %s\n", error.c_str());
        return E_FAIL;
    }
    // The uniform-buffer variants start from the words as compiled and relax their barriers
    // themselves.
    cs->promoted_.Init(*device, info);
    cs->bindings_ = std::move(info.bindings);
    if (!out) return S_FALSE;
    *out = cs.detach();
    return S_OK;
}

ComputeShader::~ComputeShader() {
    // A dispatch still in flight may use the pipeline.
    vk::Submission& s = backend().submission();
    s.RetireValue(std::move(pipeline_));
    s.RetireValue(std::move(module_));
    promoted_.Retire(s);
}

}  // namespace gw::d3d11
