// What is bound to one shader stage: the references that keep the bound objects alive, and
// the back end's table of them, updated in the same calls so that a dispatch or draw reads a
// table that is already built. Every range of slots follows the one rule of slot_ranges.h.
#pragma once

#include "d3d11/com_object.h"
#include "gpu/commands.h"
#include "shader/shader_blob.h"

#include <d3d11.h>

namespace gw::d3d11 {

class StageBindings {
  public:
    void SetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers);
    void SetShaderResources(UINT start, UINT count, ID3D11ShaderResourceView* const* views);
    void SetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers);
    // References to the samplers of `count` slots from `start` (null where none is bound or
    // the slot does not exist).
    void GetSamplers(UINT start, UINT count, ID3D11SamplerState** samplers) const;
    void SetUnorderedAccessViews(UINT start, UINT count, ID3D11UnorderedAccessView* const* views);
    void Clear();

    const gpu::StageResources& resources() const { return resources_; }

  private:
    ComPtr<ID3D11Buffer> constantBuffers_[shader::kMaxConstantBufferSlots];
    ComPtr<ID3D11ShaderResourceView> shaderResources_[shader::kMaxShaderResourceSlots];
    ComPtr<ID3D11SamplerState> samplers_[shader::kMaxSamplerSlots];
    ComPtr<ID3D11UnorderedAccessView> unordered_[shader::kMaxUnorderedAccessSlots];
    gpu::StageResources resources_;
};

}  // namespace gw::d3d11
