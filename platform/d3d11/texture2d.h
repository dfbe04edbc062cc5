// ID3D11Texture2D. Default and dynamic textures are Vulkan images kept in the general layout;
// a dynamic texture's WRITE_DISCARD map hands out a fresh upload buffer whose contents are
// copied into the image at Unmap, after the work already recorded (which still sees the old
// texels). Staging textures live in a host-visible buffer, row after row at RowPitch, so
// CopyResource into one and a READ map give the CPU the texels.
#pragma once

#include "d3d11/resource.h"
#include "vulkan/vk_memory.h"

#include <d3d11.h>

#include <string>

namespace gw::d3d11 {

class Texture2D final : public Resource<Texture2D, ID3D11Texture2D, IID_ID3D11Texture2D,
                                        D3D11_TEXTURE2D_DESC, D3D11_RESOURCE_DIMENSION_TEXTURE2D> {
  public:
    // E_INVALIDARG for a description Direct3D rejects (zero or oversized extent, a format or
    // usage we do not have, CPU access the usage does not allow); E_FAIL when the back end
    // fails (one line to stderr).
    static HRESULT Create(Device* device, const D3D11_TEXTURE2D_DESC& desc,
                          const D3D11_SUBRESOURCE_DATA* initialData, Texture2D** out);

    bool isStaging() const { return desc_.Usage == D3D11_USAGE_STAGING; }
    VkImage image() const { return image_.get(); }
    VkFormat vkFormat() const { return format_; }
    VkExtent2D extent() const { return {desc_.Width, desc_.Height}; }
    uint32_t mipLevels() const { return mipLevels_; }

    // Context::Map / Unmap for textures.
    HRESULT Map(UINT subresource, D3D11_MAP type, UINT flags, D3D11_MAPPED_SUBRESOURCE* mapped);
    void Unmap(UINT subresource);
    // CopyResource: same size, level count and texel size, else nothing is copied (false).
    static bool RecordCopy(Texture2D& dst, Texture2D& src, std::string* error);
    // UpdateSubresource of a default texture: `box` (or the whole level) from `data`.
    bool RecordUpdate(UINT subresource, const D3D11_BOX* box, const void* data, UINT rowPitch,
                      std::string* error);

    // Bytes per row in a staging texture's buffer and in a dynamic texture's upload buffer.
    static uint32_t RowPitchFor(uint32_t width, uint32_t texelBytes);

  private:
    Texture2D(Device* device, const D3D11_TEXTURE2D_DESC& desc) : Resource(device, desc) {}
    ~Texture2D() override;
    bool Init(const D3D11_SUBRESOURCE_DATA* initialData, std::string* error);
    bool InitImage(const D3D11_SUBRESOURCE_DATA* initialData, std::string* error);
    bool InitStaging(const D3D11_SUBRESOURCE_DATA* initialData, std::string* error);
    // Records a copy of rows from `upload` (at `pitch` bytes per row) into level `level`.
    void RecordUploadCopy(VkBuffer upload, uint32_t pitch, uint32_t level, VkOffset3D offset,
                          VkExtent3D extent);
    uint32_t LevelWidth(uint32_t level) const;
    uint32_t LevelHeight(uint32_t level) const;

    VkFormat format_ = VK_FORMAT_UNDEFINED;
    uint32_t texelBytes_ = 0;
    uint32_t mipLevels_ = 1;
    vk::UniqueMemory memory_;  // declared before the image so that it is freed after it
    vk::UniqueImage image_;
    vk::BufferAllocation staging_;  // staging textures only
    uint32_t stagingPitch_ = 0;
    vk::BufferAllocation upload_;  // a dynamic texture between Map and Unmap
    uint32_t uploadPitch_ = 0;
    bool mapped_ = false;
};

// The Texture2D behind a resource, or null when it is not a texture of ours.
inline Texture2D* AsTexture2D(ID3D11Resource* resource) { return Texture2D::From(resource); }

}  // namespace gw::d3d11
