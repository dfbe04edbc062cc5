// What buffers and textures share: the Direct3D description they were made with and their
// resource dimension. What the GPU last did with them is tracked by their back-end objects.
#pragma once

#include "d3d11/device_child.h"
#include "gpu/resources.h"

#include <d3d11.h>

#include <cstdint>

namespace gw::d3d11 {

// Before a map of staging memory lets the CPU at `memory`: waits until no recorded work uses
// it, or with D3D11_MAP_FLAG_DO_NOT_WAIT in `mapFlags` gives DXGI_ERROR_WAS_STILL_DRAWING
// while some does. A failed wait means the device is lost: DXGI_ERROR_DEVICE_REMOVED, as a
// map that reads reports it.
HRESULT WaitForCpuAccess(Device& device, const gpu::Buffer& memory, UINT mapFlags);

// `Derived` is the final class (Buffer, Texture2D); `Iid` its own interface's IID.
template <typename Derived, typename Interface, const IID& Iid, typename Desc,
          D3D11_RESOURCE_DIMENSION Dimension>
class Resource : public DeviceChild<Interface, IID_ID3D11Resource, Iid> {
  public:
    void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* pResourceDimension) override {
        if (pResourceDimension) *pResourceDimension = Dimension;
    }
    void STDMETHODCALLTYPE GetDesc(Desc* pDesc) override {
        if (pDesc) *pDesc = desc_;
    }

    const Desc& desc() const { return desc_; }

    // The object behind a resource pointer, or null when the resource is of another kind.
    static Derived* From(ID3D11Resource* resource) {
        if (!resource) return nullptr;
        D3D11_RESOURCE_DIMENSION dimension = D3D11_RESOURCE_DIMENSION_UNKNOWN;
        resource->GetType(&dimension);
        if (dimension != Dimension) return nullptr;
        return static_cast<Derived*>(static_cast<Interface*>(resource));
    }

  protected:
    Resource(Device* device, const Desc& desc)
        : DeviceChild<Interface, IID_ID3D11Resource, Iid>(device), desc_(desc) {}

    Desc desc_;
};

}  // namespace gw::d3d11
