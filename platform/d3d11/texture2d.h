// ID3D11Texture2D. Default and dynamic textures are back-end images; a dynamic texture's
// WRITE_DISCARD map hands out the memory of its upload buffer (fresh memory when recorded work
// still reads the last one), whose texels are copied into the image at Unmap, after the work
// already recorded (which still sees the old texels). Staging textures live in a CPU-visible
// buffer, row after row at RowPitch, so CopyResource into one and a READ map give the CPU the
// texels.
#pragma once

#include "d3d11/resource.h"
#include "gpu/resources.h"

#include <d3d11.h>

#include <memory>
#include <string>
#include <vector>

namespace gw::d3d11 {

class Texture2D final : public Resource<Texture2D, ID3D11Texture2D, IID_ID3D11Texture2D,
                                        D3D11_TEXTURE2D_DESC, D3D11_RESOURCE_DIMENSION_TEXTURE2D> {
  public:
    // E_INVALIDARG for a description Direct3D rejects (zero or oversized extent, past the
    // device's resource size, misc flags, a format or usage we do not have, CPU access the
    // usage does not allow); S_FALSE for a valid one when `out` is null (nothing is made);
    // E_FAIL when the back end fails (one reported line).
    static HRESULT Create(Device* device, const D3D11_TEXTURE2D_DESC& desc,
                          const D3D11_SUBRESOURCE_DATA* initialData, Texture2D** out);

    bool isStaging() const { return desc_.Usage == D3D11_USAGE_STAGING; }
    // The image of a texture that is not a staging texture (null for a staging one).
    gpu::Image* image() const { return image_.get(); }
    uint32_t mipLevels() const { return desc_.MipLevels; }
    uint32_t arraySize() const { return desc_.ArraySize; }
    // Subresource index -> level and slice (D3D11CalcSubresource reversed).
    UINT subresourceCount() const { return desc_.MipLevels * desc_.ArraySize; }
    gpu::Subresource SubresourceAt(UINT index) const;

    // Context::Map / Unmap for textures.
    HRESULT Map(UINT subresource, D3D11_MAP type, UINT flags, D3D11_MAPPED_SUBRESOURCE* mapped);
    void Unmap(UINT subresource);
    // CopyResource: same size, level count and texel size, else nothing is copied (false).
    static bool RecordCopy(Texture2D& dst, Texture2D& src, std::string* error);
    // CopySubresourceRegion: `box` of subresource `srcIndex` of `src` to (x, y) of subresource
    // `dstIndex` of `dst`; false (nothing copied) when the two cannot be copied between or the
    // box or its destination does not fit (d3d11/region_copies.cpp).
    static bool RecordRegionCopy(Texture2D& dst, UINT dstIndex, UINT x, UINT y, Texture2D& src,
                                 UINT srcIndex, const D3D11_BOX* box);
    // UpdateSubresource of a default texture: `box` (or the whole level) from `data`.
    bool RecordUpdate(UINT subresource, const D3D11_BOX* box, const void* data, UINT rowPitch,
                      std::string* error);

  private:
    Texture2D(Device* device, const D3D11_TEXTURE2D_DESC& desc) : Resource(device, desc) {}
    ~Texture2D() override = default;
    bool Init(const D3D11_SUBRESOURCE_DATA* initialData, std::string* error);
    bool InitImage(const D3D11_SUBRESOURCE_DATA* initialData, std::string* error);
    bool InitStaging(const D3D11_SUBRESOURCE_DATA* initialData, std::string* error);

    uint32_t texelBytes_ = 0;
    std::unique_ptr<gpu::Image> image_;     // every texture but a staging one
    std::unique_ptr<gpu::Buffer> staging_;  // staging textures only
    std::unique_ptr<gpu::Buffer> upload_;   // a dynamic texture's texels from the CPU
    uint32_t rowPitch_ = 0;                 // of the staging or upload buffer
    std::vector<bool> mapped_;              // by subresource
    // A staging buffer holds one slice after the other.
    uint64_t slicePitch() const { return uint64_t(rowPitch_) * desc_.Height; }
};

// The Texture2D behind a resource, or null when it is not a texture of ours.
inline Texture2D* AsTexture2D(ID3D11Resource* resource) { return Texture2D::From(resource); }

}  // namespace gw::d3d11
