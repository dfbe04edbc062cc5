// ID3D11SamplerState: a Vulkan sampler made from the description.
#pragma once

#include "d3d11/shader_bindings.h"
#include "gpu/resources.h"

#include <memory>

#include <d3d11.h>

namespace gw::d3d11 {

class SamplerState final : public SamplerStateBase {
  public:
    // E_INVALIDARG for a description Direct3D rejects (unknown filter or address mode).
    static HRESULT Create(Device* device, const D3D11_SAMPLER_DESC& desc, ID3D11SamplerState** out);

    void STDMETHODCALLTYPE GetDesc(D3D11_SAMPLER_DESC* pDesc) override {
        if (pDesc) *pDesc = desc_;
    }
    VkSampler vkSampler() const override;
    const gpu::Sampler& gpu() const { return *sampler_; }

  private:
    SamplerState(Device* device, const D3D11_SAMPLER_DESC& desc)
        : SamplerStateBase(device), desc_(desc) {}
    ~SamplerState() override = default;

    D3D11_SAMPLER_DESC desc_;
    std::unique_ptr<gpu::Sampler> sampler_;
};

}  // namespace gw::d3d11
