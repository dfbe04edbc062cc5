// What buffers and textures share: the Direct3D description they were made with, their
// resource dimension, and the serial of the last batch that used them, which decides when a
// map has to wait and when their Vulkan objects may go.
#pragma once

#include "d3d11/device_child.h"

#include <d3d11.h>

#include <cstdint>

namespace gw::d3d11 {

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

    // Marks the resource as used by the batch being recorded (a dispatch, draw or copy).
    void MarkUsed() { lastUse_ = this->backend().submission().RecordingSerial(); }
    uint64_t lastUse() const { return lastUse_; }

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
    uint64_t lastUse_ = 0;  // serial of the last batch that used it, 0 = never
};

}  // namespace gw::d3d11
