// ID3D11Buffer: the back end's buffer plus the Direct3D description. Dynamic buffers are
// renamed on WRITE_DISCARD: the memory the GPU may still read goes back to the pool once that
// work is done, and the CPU writes into fresh memory of the same buffer object.
#pragma once

#include "d3d11/resource.h"
#include "gpu/resources.h"

#include <d3d11.h>

#include <memory>

namespace gw::d3d11 {

class Buffer final : public Resource<Buffer, ID3D11Buffer, IID_ID3D11Buffer, D3D11_BUFFER_DESC,
                                     D3D11_RESOURCE_DIMENSION_BUFFER> {
  public:
    // Validates, allocates and fills. E_INVALIDARG for a description Direct3D rejects,
    // E_OUTOFMEMORY when the back end fails (one line to stderr).
    static HRESULT Create(Device* device, const D3D11_BUFFER_DESC& desc,
                          const D3D11_SUBRESOURCE_DATA* initialData, Buffer** out);

    gpu::Buffer& gpu() const { return *buffer_; }
    uint64_t size() const { return buffer_->size(); }

    // Context::Map / Unmap for buffers; type and flags already checked by the caller.
    HRESULT Map(D3D11_MAP mapType, UINT mapFlags, D3D11_MAPPED_SUBRESOURCE* mapped);
    void Unmap();

  private:
    Buffer(Device* device, const D3D11_BUFFER_DESC& desc) : Resource(device, desc) {}
    ~Buffer() override = default;
    HRESULT Upload(const void* data);  // initial data

    std::unique_ptr<gpu::Buffer> buffer_;
    bool mapped_ = false;
};

// The Buffer behind an interface pointer, or null when the resource is not a buffer.
inline Buffer* AsBuffer(ID3D11Resource* resource) { return Buffer::From(resource); }
inline Buffer* AsBuffer(ID3D11Buffer* buffer) { return static_cast<Buffer*>(buffer); }

}  // namespace gw::d3d11
