// Unordered-access views. Every ID3D11UnorderedAccessView of the stand-in derives from
// UnorderedAccessView, which puts the view into a u slot of a stage's resources.
// BufferUnorderedAccessView covers D3D11_UAV_DIMENSION_BUFFER: structured, raw
// (RWByteAddressBuffer) and typed (RWBuffer<T>) views, by the rules of d3d11/view_formats.h;
// texture views are in d3d11/texture_unordered_access_view.h.
#pragma once

#include "d3d11/buffer.h"
#include "d3d11/device_child.h"
#include "d3d11/view_formats.h"
#include "gpu/buffer_views.h"
#include "gpu/commands.h"

#include <d3d11.h>

#include <memory>

namespace gw::d3d11 {

class UnorderedAccessView
    : public DeviceChild<ID3D11UnorderedAccessView, IID_ID3D11View, IID_ID3D11UnorderedAccessView> {
  public:
    // Puts the view into u slot `slot` of a stage's resources, and nothing else there.
    virtual void BindTo(gpu::StageResources& stage, uint32_t slot) const = 0;

  protected:
    using DeviceChild::DeviceChild;
};

class BufferUnorderedAccessView final : public UnorderedAccessView {
  public:
    static HRESULT Create(Device* device, Buffer* buffer,
                          const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                          ID3D11UnorderedAccessView** out);

    void STDMETHODCALLTYPE GetResource(ID3D11Resource** ppResource) override {
        buffer_.CopyTo(ppResource);
    }
    void STDMETHODCALLTYPE GetDesc(D3D11_UNORDERED_ACCESS_VIEW_DESC* pDesc) override {
        if (pDesc) *pDesc = desc_;
    }
    void BindTo(gpu::StageResources& stage, uint32_t slot) const override;

  private:
    BufferUnorderedAccessView(Device* device, Buffer* buffer,
                              const D3D11_UNORDERED_ACCESS_VIEW_DESC& desc,
                              const BufferViewLayout& layout,
                              std::unique_ptr<gpu::BufferView> texels)
        : UnorderedAccessView(device),
          buffer_(buffer),
          desc_(desc),
          layout_(layout),
          texels_(std::move(texels)) {}

    ComPtr<Buffer> buffer_;
    D3D11_UNORDERED_ACCESS_VIEW_DESC desc_;
    BufferViewLayout layout_;
    std::unique_ptr<gpu::BufferView> texels_;  // typed views only
};

inline UnorderedAccessView* AsUnorderedAccessView(ID3D11UnorderedAccessView* view) {
    return static_cast<UnorderedAccessView*>(view);
}

// Clears u slot `slot` of `stage`: no view of any kind is bound there.
inline void ClearUnorderedSlot(gpu::StageResources& stage, uint32_t slot) {
    stage.unordered[slot] = {};
    stage.unorderedTexels[slot] = nullptr;
    stage.unorderedImages[slot] = nullptr;
}

}  // namespace gw::d3d11
