// ID3D11SamplerState: the description and the back end's sampler made from it.
#pragma once

#include "d3d11/device_child.h"
#include "gpu/resources.h"

#include <d3d11.h>

#include <memory>

namespace gw::d3d11 {

class SamplerState final : public DeviceChild<ID3D11SamplerState, IID_ID3D11SamplerState> {
  public:
    // E_INVALIDARG for a description Direct3D rejects (unknown filter or address mode).
    static HRESULT Create(Device* device, const D3D11_SAMPLER_DESC& desc, ID3D11SamplerState** out);

    void STDMETHODCALLTYPE GetDesc(D3D11_SAMPLER_DESC* pDesc) override {
        if (pDesc) *pDesc = desc_;
    }
    const gpu::Sampler& gpu() const { return *sampler_; }

  private:
    SamplerState(Device* device, const D3D11_SAMPLER_DESC& desc)
        : DeviceChild(device), desc_(desc) {}
    ~SamplerState() override = default;

    D3D11_SAMPLER_DESC desc_;
    std::unique_ptr<gpu::Sampler> sampler_;
};

inline SamplerState* AsSamplerState(ID3D11SamplerState* sampler) {
    return static_cast<SamplerState*>(sampler);
}

}  // namespace gw::d3d11
