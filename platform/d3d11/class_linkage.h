// ID3D11ClassLinkage: class instances for interface variables chosen at run time. The
// layer's compiler binds every interface variable to its class at compile time and refuses
// the others, so no shader made here has an instance for a linkage to hand out: asking for
// one answers E_INVALIDARG, as it does for a name no shader of the linkage declares.
#pragma once

#include "d3d11/device_child.h"

#include <d3d11.h>

namespace gw::d3d11 {

class ClassLinkage final : public DeviceChild<ID3D11ClassLinkage, IID_ID3D11ClassLinkage> {
  public:
    static HRESULT Create(Device* device, ID3D11ClassLinkage** out);

    HRESULT STDMETHODCALLTYPE GetClassInstance(LPCSTR pClassInstanceName, UINT InstanceIndex,
                                               ID3D11ClassInstance** ppInstance) override;
    HRESULT STDMETHODCALLTYPE CreateClassInstance(LPCSTR pClassTypeName, UINT ConstantBufferOffset,
                                                  UINT ConstantVectorOffset, UINT TextureOffset,
                                                  UINT SamplerOffset,
                                                  ID3D11ClassInstance** ppInstance) override;

  private:
    explicit ClassLinkage(Device* device) : DeviceChild(device) {}
    ~ClassLinkage() override = default;
};

}  // namespace gw::d3d11
