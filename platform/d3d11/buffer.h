// ID3D11Buffer: a Vulkan buffer (its current allocation) plus the Direct3D description.
// Dynamic buffers are renamed on WRITE_DISCARD: the allocation the GPU may still read goes
// back to the pool once that work is done, and the CPU writes into a fresh one.
#pragma once

#include "d3d11/device_child.h"
#include "vulkan/vk_memory.h"

#include <d3d11.h>

namespace gw::d3d11 {

class Buffer final : public DeviceChild<ID3D11Buffer, IID_ID3D11Resource, IID_ID3D11Buffer> {
  public:
    // Validates, allocates and fills. E_INVALIDARG for a description Direct3D rejects,
    // E_OUTOFMEMORY / E_FAIL when the back end fails (one line to stderr).
    static HRESULT Create(Device* device, const D3D11_BUFFER_DESC& desc,
                          const D3D11_SUBRESOURCE_DATA* initialData, Buffer** out);

    void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* pResourceDimension) override {
        if (pResourceDimension) *pResourceDimension = D3D11_RESOURCE_DIMENSION_BUFFER;
    }
    void STDMETHODCALLTYPE GetDesc(D3D11_BUFFER_DESC* pDesc) override {
        if (pDesc) *pDesc = desc_;
    }

    const D3D11_BUFFER_DESC& desc() const { return desc_; }
    VkBuffer vkBuffer() const { return allocation_.buffer.get(); }
    VkDeviceSize size() const { return allocation_.size; }

    // Marks the buffer as used by the batch being recorded (a dispatch, draw or copy).
    void MarkUsed();
    uint64_t lastUse() const { return lastUse_; }

    // Context::Map / Unmap for buffers; type and flags already checked by the caller.
    HRESULT Map(D3D11_MAP mapType, UINT mapFlags, D3D11_MAPPED_SUBRESOURCE* mapped);
    void Unmap();

  private:
    Buffer(Device* device, const D3D11_BUFFER_DESC& desc) : DeviceChild(device), desc_(desc) {}
    ~Buffer() override;
    HRESULT Upload(const void* data);  // initial data

    D3D11_BUFFER_DESC desc_;
    vk::BufferAllocation allocation_;
    uint64_t lastUse_ = 0;  // serial of the last batch that used it, 0 = never
    bool mapped_ = false;
};

// The Buffer behind an interface pointer, or null when the resource is not a buffer.
Buffer* AsBuffer(ID3D11Resource* resource);
inline Buffer* AsBuffer(ID3D11Buffer* buffer) { return static_cast<Buffer*>(buffer); }

}  // namespace gw::d3d11
