// Resources bound to one shader stage, and the descriptor set built from them for a
// pipeline layout. Shared by compute (Dispatch) and graphics (Draw): the binding numbers of
// the layout say which register class and slot each descriptor comes from; an unbound slot
// gets the back end's zero buffer (reads give 0) or, for a UAV, a descriptor whose writes go
// nowhere.
#pragma once

#include "d3d11/buffer.h"
#include "d3d11/com_object.h"
#include "d3d11/shader_resource_view.h"
#include "d3d11/unordered_access_view.h"
#include "shader/shader_blob.h"
#include "vulkan/vk_descriptors.h"

#include <d3d11.h>

#include <string>
#include <vector>

namespace gw::d3d11 {

// Every ID3D11SamplerState of the stand-in derives from this (made by the drawing side).
class SamplerStateBase : public DeviceChild<ID3D11SamplerState, IID_ID3D11SamplerState> {
  public:
    virtual VkSampler vkSampler() const = 0;

  protected:
    using DeviceChild::DeviceChild;
};

struct StageBindings {
    ComPtr<ID3D11Buffer> constantBuffers[shader::kMaxConstantBufferSlots];
    ComPtr<ID3D11ShaderResourceView> shaderResources[shader::kMaxShaderResourceSlots];
    ComPtr<ID3D11SamplerState> samplers[shader::kMaxSamplerSlots];

    void Clear() { *this = StageBindings(); }
};

// Builds the descriptor set for `layout` from `stage` (and `uavs`, indexed by u slot; may
// be null), marks every bound resource as used by the batch being recorded, and returns the
// set, or VK_NULL_HANDLE with *error.
VkDescriptorSet BuildDescriptorSet(Device& device, const vk::PipelineLayout& layout,
                                   const StageBindings& stage,
                                   const ComPtr<ID3D11UnorderedAccessView>* uavs,
                                   std::string* error);

}  // namespace gw::d3d11
