// Unordered-access views of 2D textures (RWTexture2D<T>): one level of a texture made with
// D3D11_BIND_UNORDERED_ACCESS, in the texture's own format, written (and, for one 32-bit
// component, read) by compute programs. Writes outside the level are dropped and reads outside
// it give zero.
#pragma once

#include "d3d11/texture2d.h"
#include "d3d11/unordered_access_view.h"
#include "gpu/resources.h"

#include <d3d11.h>

#include <memory>

namespace gw::d3d11 {

class TextureUnorderedAccessView final : public UnorderedAccessView {
  public:
    // E_INVALIDARG unless the texture may be bound for unordered access and the description
    // (null: level 0 in the texture's format) names one of its levels in its format.
    static HRESULT Create(Device* device, Texture2D* texture,
                          const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                          ID3D11UnorderedAccessView** out);

    void STDMETHODCALLTYPE GetResource(ID3D11Resource** ppResource) override {
        texture_.CopyTo(ppResource);
    }
    void STDMETHODCALLTYPE GetDesc(D3D11_UNORDERED_ACCESS_VIEW_DESC* pDesc) override {
        if (pDesc) *pDesc = desc_;
    }
    void BindTo(gpu::StageResources& stage, uint32_t slot) const override;

  private:
    TextureUnorderedAccessView(Device* device, Texture2D* texture,
                               const D3D11_UNORDERED_ACCESS_VIEW_DESC& desc)
        : UnorderedAccessView(device), texture_(texture), desc_(desc) {}

    ComPtr<Texture2D> texture_;
    D3D11_UNORDERED_ACCESS_VIEW_DESC desc_;
    std::unique_ptr<gpu::ImageView> view_;
};

}  // namespace gw::d3d11
