// ID3D11SamplerState: description check and the back end's sampler.
#include "d3d11/sampler_state.h"

#include "d3d11/report.h"
#include "gpu/descriptions.h"

namespace gw::d3d11 {

namespace {

// What Direct3D itself refuses, before asking what the device can make: a comparison filter
// with no comparison to make, and a level range that is empty the wrong way round. A
// comparison function is read only by comparison filters, so any value passes for others.
bool IsValidSamplerDesc(const D3D11_SAMPLER_DESC& d) {
    const bool comparison = (static_cast<UINT>(d.Filter) & 0x80u) != 0;
    if (comparison &&
        (d.ComparisonFunc < D3D11_COMPARISON_NEVER || d.ComparisonFunc > D3D11_COMPARISON_ALWAYS))
        return false;
    return !(d.MinLOD > d.MaxLOD);
}

}  // namespace

HRESULT SamplerState::Create(Device* device, const D3D11_SAMPLER_DESC& desc,
                             ID3D11SamplerState** out) {
    if (!IsValidSamplerDesc(desc) || !gpu::IsSupportedSampler(desc)) return E_INVALIDARG;
    if (!out) return S_FALSE;  // the description only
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
