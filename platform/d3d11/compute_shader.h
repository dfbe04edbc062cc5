// ID3D11ComputeShader: the shader module, its cached pipeline layout and the compute
// pipeline, all made at creation so that a dispatch only binds.
#pragma once

#include "d3d11/device_child.h"
#include "vulkan/vk_compute_program.h"
#include "shader/shader_blob.h"
#include "vulkan/vk_descriptors.h"
#include "vulkan/vk_handles.h"

#include <d3d11.h>

namespace gw::d3d11 {

class ComputeShader final : public DeviceChild<ID3D11ComputeShader, IID_ID3D11ComputeShader> {
  public:
    static HRESULT Create(Device* device, const void* bytecode, SIZE_T length,
                          ID3D11ComputeShader** out);

    VkPipeline pipeline() const { return pipeline_.get(); }
    const vk::PipelineLayout& layout() const { return *layout_; }
    // Reflection, in the order of layout().bindings.
    const std::vector<shader::ResourceBinding>& bindings() const { return bindings_; }
    // Variants that read small read-only structured buffers through uniform buffers.
    PromotedComputeVariants& promoted() { return promoted_; }

  private:
    explicit ComputeShader(Device* device) : DeviceChild(device) {}
    ~ComputeShader() override;

    std::vector<shader::ResourceBinding> bindings_;
    const vk::PipelineLayout* layout_ = nullptr;  // owned by the back end's cache
    vk::UniqueShaderModule module_;
    vk::UniquePipeline pipeline_;
    PromotedComputeVariants promoted_;
};

inline ComputeShader* AsComputeShader(ID3D11ComputeShader* shader) {
    return static_cast<ComputeShader*>(shader);
}

}  // namespace gw::d3d11
