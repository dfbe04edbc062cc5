// Base of every object a device makes (buffers, views, shaders, states, textures): the COM
// counts of ComObject, GetDevice, and a private reference that keeps the device (and with it
// the GPU back end) alive while the object exists.
#pragma once

#include "d3d11/com_object.h"
#include "d3d11/device.h"

#include <d3d11.h>

namespace gw::d3d11 {

template <typename Interface, const IID&... Iids>
class DeviceChild : public ComObject<Interface, IID_ID3D11DeviceChild, Iids...> {
  public:
    void STDMETHODCALLTYPE GetDevice(ID3D11Device** ppDevice) override {
        if (!ppDevice) return;
        device_->AddRef();
        *ppDevice = device_;
    }
    Device* device() const { return device_; }
    gpu::Device& gpu() const { return device_->gpu(); }

  protected:
    explicit DeviceChild(Device* device) : device_(device) { device_->AddPrivateRef(); }
    ~DeviceChild() override { device_->ReleasePrivateRef(); }

  private:
    Device* device_;
};

}  // namespace gw::d3d11
