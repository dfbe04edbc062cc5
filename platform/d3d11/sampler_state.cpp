// ID3D11SamplerState: description check and the back end's sampler.
#include "d3d11/sampler_state.h"

#include "d3d11/report.h"
#include "gpu/descriptions.h"


namespace gw::d3d11 {

HRESULT SamplerState::Create(Device* device, const D3D11_SAMPLER_DESC& desc,
                             ID3D11SamplerState** out) {
    if (!gpu::IsSupportedSampler(desc)) return E_INVALIDARG;
    std::string error;
    std::unique_ptr<gpu::Sampler> sampler = device->gpu().CreateSampler(desc, &error);
    if (!sampler) {
        ReportFailure("CreateSamplerState", error);
        return E_FAIL;
    }
    auto* state = new SamplerState(device, desc);
    state->sampler_ = std::move(sampler);
    *out = state;
    return S_OK;
}

}  // namespace gw::d3d11
