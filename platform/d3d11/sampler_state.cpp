// ID3D11SamplerState: description check, Vulkan sampler, deferred destruction.
#include "d3d11/sampler_state.h"

#include "d3d11/drawing_calls.h"
#include "vulkan/vk_backend.h"
#include "vulkan/vk_state_mapping.h"

#include <cstdio>

namespace gw::d3d11 {

HRESULT SamplerState::Create(Device* device, const D3D11_SAMPLER_DESC& desc,
                             ID3D11SamplerState** out) {
    const auto info = vk::SamplerInfoFromDesc(desc);
    if (!info) return E_INVALIDARG;
    VkDevice vkDevice = device->backend().device();
    VkSampler sampler = VK_NULL_HANDLE;
    VkResult result = vkCreateSampler(vkDevice, &*info, nullptr, &sampler);
    if (result != VK_SUCCESS) {
        std::fprintf(stderr, "d3d11: vkCreateSampler failed (VkResult %d)\n", int(result));
        return E_FAIL;
    }
    auto* state = new SamplerState(device, desc);
    state->sampler_ = vk::UniqueSampler(vkDevice, sampler);
    *out = state;
    return S_OK;
}

SamplerState::~SamplerState() {
    // A sampler is used by whatever was recorded while it was bound.
    if (sampler_) backend().submission().RetireValue(std::move(sampler_));
}

HRESULT CreateSamplerState(Device* device, const D3D11_SAMPLER_DESC& desc,
                           ID3D11SamplerState** out) {
    return SamplerState::Create(device, desc, out);
}

}  // namespace gw::d3d11
