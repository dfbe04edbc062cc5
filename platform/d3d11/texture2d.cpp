// ID3D11Texture2D: validation, image or staging-buffer creation, initial data, maps and copies.
#include "d3d11/texture2d.h"

#include "d3d11/drawing_calls.h"

#include "vulkan/vk_backend.h"
#include "vulkan/vk_image_layout.h"
#include "vulkan/vk_info.h"
#include "vulkan/vk_state_mapping.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace gw::d3d11 {

namespace {

constexpr UINT kMaxTextureSide = 16384;  // Direct3D 11's limit for 2D textures
constexpr uint32_t kRowAlignment = 256;  // rows of staging and upload buffers start here

// An image and its memory retired together; the image goes first.
struct ImageWithMemory {
    vk::UniqueMemory memory;
    vk::UniqueImage image;
};

uint32_t FullMipCount(UINT width, UINT height) {
    uint32_t levels = 1;
    for (UINT side = std::max(width, height); side > 1; side >>= 1) ++levels;
    return levels;
}

bool ValidUsage(const D3D11_TEXTURE2D_DESC& d, const D3D11_SUBRESOURCE_DATA* initialData) {
    const UINT cpu = d.CPUAccessFlags;
    if (cpu & ~(D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE)) return false;
    const UINT gpuOutput =
        D3D11_BIND_RENDER_TARGET | D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_UNORDERED_ACCESS;
    switch (d.Usage) {
        case D3D11_USAGE_DEFAULT:
            return cpu == 0;
        case D3D11_USAGE_IMMUTABLE:
            return cpu == 0 && initialData != nullptr && (d.BindFlags & gpuOutput) == 0;
        case D3D11_USAGE_DYNAMIC:
            return cpu == D3D11_CPU_ACCESS_WRITE && (d.BindFlags & gpuOutput) == 0 &&
                   d.MipLevels == 1;
        case D3D11_USAGE_STAGING:
            return cpu != 0 && d.BindFlags == 0 && d.MipLevels == 1;
    }
    return false;
}

bool ValidDesc(const D3D11_TEXTURE2D_DESC& d, const D3D11_SUBRESOURCE_DATA* initialData) {
    if (d.Width == 0 || d.Height == 0 || d.Width > kMaxTextureSide || d.Height > kMaxTextureSide) {
        return false;
    }
    if (d.ArraySize != 1 || d.SampleDesc.Count != 1 || d.SampleDesc.Quality != 0) return false;
    if (d.MipLevels > FullMipCount(d.Width, d.Height)) return false;
    if (vk::TextureFormatToVk(d.Format) == VK_FORMAT_UNDEFINED) return false;
    const UINT known = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET |
                       D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_UNORDERED_ACCESS;
    if (d.BindFlags & ~known) return false;
    const bool depth = vk::IsDepthFormat(d.Format);
    // A depth format is only a depth buffer here (sampling it needs a typeless format).
    if (depth && (d.BindFlags & ~D3D11_BIND_DEPTH_STENCIL) != 0) return false;
    if (!depth && (d.BindFlags & D3D11_BIND_DEPTH_STENCIL) != 0) return false;
    if (initialData) {
        const uint32_t levels = d.MipLevels == 0 ? FullMipCount(d.Width, d.Height) : d.MipLevels;
        for (uint32_t i = 0; i < levels; ++i) {
            if (!initialData[i].pSysMem) return false;
        }
    }
    return ValidUsage(d, initialData);
}

void Complain(const std::string& what) { std::fprintf(stderr, "d3d11: %s\n", what.c_str()); }

}  // namespace

uint32_t Texture2D::RowPitchFor(uint32_t width, uint32_t texelBytes) {
    const uint32_t tight = width * texelBytes;
    return (tight + kRowAlignment - 1) / kRowAlignment * kRowAlignment;
}

HRESULT Texture2D::Create(Device* device, const D3D11_TEXTURE2D_DESC& desc,
                          const D3D11_SUBRESOURCE_DATA* initialData, Texture2D** out) {
    if (!ValidDesc(desc, initialData)) return E_INVALIDARG;
    auto* texture = new Texture2D(device, desc);
    std::string error;
    if (!texture->Init(initialData, &error)) {
        Complain("CreateTexture2D: " + error);
        texture->Release();
        return E_FAIL;
    }
    *out = texture;
    return S_OK;
}

Texture2D::~Texture2D() {
    vk::Submission& submission = backend().submission();
    if (image_) {
        ImageWithMemory held{std::move(memory_), std::move(image_)};
        submission.RetireValue(std::move(held), lastUse_);
    }
    if (staging_) submission.RetireValue(std::move(staging_), lastUse_);
    if (upload_) submission.RetireValue(std::move(upload_), lastUse_);
}

bool Texture2D::Init(const D3D11_SUBRESOURCE_DATA* initialData, std::string* error) {
    format_ = vk::TextureFormatToVk(desc_.Format);
    texelBytes_ = vk::FormatByteSize(desc_.Format);
    mipLevels_ = desc_.MipLevels == 0 ? FullMipCount(desc_.Width, desc_.Height) : desc_.MipLevels;
    desc_.MipLevels = mipLevels_;
    return isStaging() ? InitStaging(initialData, error) : InitImage(initialData, error);
}

uint32_t Texture2D::LevelWidth(uint32_t level) const { return std::max(desc_.Width >> level, 1u); }
uint32_t Texture2D::LevelHeight(uint32_t level) const {
    return std::max(desc_.Height >> level, 1u);
}

bool Texture2D::InitStaging(const D3D11_SUBRESOURCE_DATA* initialData, std::string* error) {
    stagingPitch_ = RowPitchFor(desc_.Width, texelBytes_);
    const VkDeviceSize size = VkDeviceSize(stagingPitch_) * desc_.Height;
    if (!backend().memory().CreateBuffer(
            size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT | VK_BUFFER_USAGE_TRANSFER_DST_BIT,
            vk::MemoryUse::GpuToCpu, &staging_, error)) {
        return false;
    }
    if (!staging_.mapped) {
        *error = "staging memory is not host-visible";
        return false;
    }
    auto* bytes = static_cast<uint8_t*>(staging_.mapped);
    std::memset(bytes, 0, size);
    if (initialData) {
        const uint32_t rowBytes = desc_.Width * texelBytes_;
        const auto* src = static_cast<const uint8_t*>(initialData->pSysMem);
        const UINT srcPitch = initialData->SysMemPitch ? initialData->SysMemPitch : rowBytes;
        for (uint32_t y = 0; y < desc_.Height; ++y) {
            std::memcpy(bytes + size_t(y) * stagingPitch_, src + size_t(y) * srcPitch, rowBytes);
        }
    }
    return true;
}

bool Texture2D::InitImage(const D3D11_SUBRESOURCE_DATA* initialData, std::string* error) {
    VkDevice device = backend().device();
    VkImageCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_IMAGE_CREATE_INFO;
    info.imageType = VK_IMAGE_TYPE_2D;
    info.format = format_;
    info.extent = {desc_.Width, desc_.Height, 1};
    info.mipLevels = mipLevels_;
    info.arrayLayers = 1;
    info.samples = VK_SAMPLE_COUNT_1_BIT;
    info.tiling = VK_IMAGE_TILING_OPTIMAL;
    info.usage = vk::ImageUsageFromBindFlags(desc_.BindFlags, desc_.Format);
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    info.initialLayout = VK_IMAGE_LAYOUT_UNDEFINED;
    VkImage image = VK_NULL_HANDLE;
    VkResult result = vkCreateImage(device, &info, nullptr, &image);
    if (result != VK_SUCCESS) {
        *error = vk::VkError("vkCreateImage", result);
        return false;
    }
    image_ = vk::UniqueImage(device, image);
    VkMemoryRequirements requirements{};
    vkGetImageMemoryRequirements(device, image, &requirements);
    if (!backend().memory().AllocateMemory(requirements, 0, VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT,
                                           &memory_, error)) {
        return false;
    }
    result = vkBindImageMemory(device, image, memory_.get(), 0);
    if (result != VK_SUCCESS) {
        *error = vk::VkError("vkBindImageMemory", result);
        return false;
    }

    // Into the general layout, where the image stays for good, with defined contents:
    // zero colour, or depth 1 (the far plane), where no initial data is given.
    vk::Submission& submission = backend().submission();
    submission.RecordBarrier();
    VkCommandBuffer cmd = submission.Commands();
    const VkImageSubresourceRange range{vk::AspectOf(desc_.Format), 0, mipLevels_, 0, 1};
    const VkImageMemoryBarrier toGeneral =
        vk::ImageBarrier(image, range, 0, VK_ACCESS_MEMORY_READ_BIT | VK_ACCESS_MEMORY_WRITE_BIT,
                         VK_IMAGE_LAYOUT_UNDEFINED, VK_IMAGE_LAYOUT_GENERAL);
    vkCmdPipelineBarrier(cmd, VK_PIPELINE_STAGE_TOP_OF_PIPE_BIT, VK_PIPELINE_STAGE_ALL_COMMANDS_BIT,
                         0, 0, nullptr, 0, nullptr, 1, &toGeneral);
    MarkUsed();
    if (!initialData) {
        if (vk::IsDepthFormat(desc_.Format)) {
            VkClearDepthStencilValue far{1.0f, 0};
            vkCmdClearDepthStencilImage(cmd, image, VK_IMAGE_LAYOUT_GENERAL, &far, 1, &range);
        } else {
            VkClearColorValue zero{};
            vkCmdClearColorImage(cmd, image, VK_IMAGE_LAYOUT_GENERAL, &zero, 1, &range);
        }
        return true;
    }
    for (uint32_t level = 0; level < mipLevels_; ++level) {
        D3D11_BOX box{0, 0, 0, LevelWidth(level), LevelHeight(level), 1};
        if (!RecordUpdate(level, &box, initialData[level].pSysMem, initialData[level].SysMemPitch,
                          error)) {
            return false;
        }
    }
    return true;
}

void Texture2D::RecordUploadCopy(VkBuffer upload, uint32_t pitch, uint32_t level, VkOffset3D offset,
                                 VkExtent3D extent) {
    vk::Submission& submission = backend().submission();
    submission.RecordBarrier();
    VkBufferImageCopy region{};
    region.bufferRowLength = pitch / texelBytes_;
    region.imageSubresource = {vk::AspectOf(desc_.Format), level, 0, 1};
    region.imageOffset = offset;
    region.imageExtent = extent;
    VkCommandBuffer cmd = submission.Commands();
    const VkImageAspectFlags aspect = vk::AspectOf(desc_.Format);
    vk::RecordLayoutChange(cmd, image_.get(), aspect, mipLevels_, VK_IMAGE_LAYOUT_GENERAL,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
    vkCmdCopyBufferToImage(cmd, upload, image_.get(), VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, 1,
                           &region);
    vk::RecordLayoutChange(cmd, image_.get(), aspect, mipLevels_,
                           VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL);
    MarkUsed();
}

bool Texture2D::RecordUpdate(UINT subresource, const D3D11_BOX* box, const void* data,
                             UINT rowPitch, std::string* error) {
    if (isStaging() || subresource >= mipLevels_ || !data) {
        *error = "UpdateSubresource needs a default texture, a level it has and data";
        return false;
    }
    D3D11_BOX whole{0, 0, 0, LevelWidth(subresource), LevelHeight(subresource), 1};
    const D3D11_BOX& b = box ? *box : whole;
    if (b.right <= b.left || b.bottom <= b.top) return true;  // empty: nothing to do
    if (b.right > whole.right || b.bottom > whole.bottom) {
        *error = "UpdateSubresource box outside the texture";
        return false;
    }
    const uint32_t width = b.right - b.left;
    const uint32_t height = b.bottom - b.top;
    const uint32_t rowBytes = width * texelBytes_;
    const uint32_t pitch = RowPitchFor(width, texelBytes_);
    vk::BufferAllocation upload;
    if (!backend().AcquireBuffer(VkDeviceSize(pitch) * height, VK_BUFFER_USAGE_TRANSFER_SRC_BIT,
                                 vk::MemoryUse::CpuToGpu, &upload, error)) {
        return false;
    }
    const auto* src = static_cast<const uint8_t*>(data);
    const UINT srcPitch = rowPitch ? rowPitch : rowBytes;
    auto* dst = static_cast<uint8_t*>(upload.mapped);
    for (uint32_t y = 0; y < height; ++y) {
        std::memcpy(dst + size_t(y) * pitch, src + size_t(y) * srcPitch, rowBytes);
    }
    RecordUploadCopy(upload.buffer.get(), pitch, subresource, {int32_t(b.left), int32_t(b.top), 0},
                     {width, height, 1});
    backend().RecycleBuffer(std::move(upload), backend().submission().RecordingSerial());
    return true;
}

HRESULT Texture2D::Map(UINT subresource, D3D11_MAP type, UINT flags,
                       D3D11_MAPPED_SUBRESOURCE* mapped) {
    if (!mapped || subresource != 0 || mapped_) return E_INVALIDARG;
    std::string error;
    if (desc_.Usage == D3D11_USAGE_DYNAMIC) {
        if (type != D3D11_MAP_WRITE_DISCARD) return E_INVALIDARG;
        // A fresh buffer every time: what is already recorded keeps reading the image as it
        // was, and the new texels reach the image at Unmap.
        uploadPitch_ = RowPitchFor(desc_.Width, texelBytes_);
        if (!backend().AcquireBuffer(VkDeviceSize(uploadPitch_) * desc_.Height,
                                     VK_BUFFER_USAGE_TRANSFER_SRC_BIT, vk::MemoryUse::CpuToGpu,
                                     &upload_, &error)) {
            Complain("Map: " + error);
            return E_OUTOFMEMORY;
        }
        mapped->pData = upload_.mapped;
        mapped->RowPitch = uploadPitch_;
        mapped->DepthPitch = uploadPitch_ * desc_.Height;
        mapped_ = true;
        return S_OK;
    }
    if (desc_.Usage == D3D11_USAGE_STAGING) {
        const bool wantsRead = type == D3D11_MAP_READ || type == D3D11_MAP_READ_WRITE;
        const bool wantsWrite = type == D3D11_MAP_WRITE || type == D3D11_MAP_READ_WRITE;
        if (!wantsRead && !wantsWrite) return E_INVALIDARG;
        if ((wantsRead && !(desc_.CPUAccessFlags & D3D11_CPU_ACCESS_READ)) ||
            (wantsWrite && !(desc_.CPUAccessFlags & D3D11_CPU_ACCESS_WRITE))) {
            return E_INVALIDARG;
        }
        vk::Submission& submission = backend().submission();
        if (!submission.IsComplete(lastUse_)) {
            if (flags & D3D11_MAP_FLAG_DO_NOT_WAIT) {
                std::string ignored;
                submission.Submit(&ignored);
                submission.Poll();
                if (!submission.IsComplete(lastUse_)) return DXGI_ERROR_WAS_STILL_DRAWING;
            } else if (!submission.WaitForSerial(lastUse_, &error)) {
                Complain("Map: " + error);
                return E_FAIL;
            }
        }
        mapped->pData = staging_.mapped;
        mapped->RowPitch = stagingPitch_;
        mapped->DepthPitch = stagingPitch_ * desc_.Height;
        mapped_ = true;
        return S_OK;
    }
    return E_INVALIDARG;  // default and immutable textures have no CPU access
}

void Texture2D::Unmap(UINT subresource) {
    if (!mapped_ || subresource != 0) return;
    mapped_ = false;
    if (desc_.Usage != D3D11_USAGE_DYNAMIC) return;  // staging memory is coherent
    RecordUploadCopy(upload_.buffer.get(), uploadPitch_, 0, {0, 0, 0},
                     {desc_.Width, desc_.Height, 1});
    backend().RecycleBuffer(std::move(upload_), backend().submission().RecordingSerial());
    upload_ = vk::BufferAllocation();
}

bool Texture2D::RecordCopy(Texture2D& dst, Texture2D& src, std::string* error) {
    if (&dst == &src || dst.desc_.Width != src.desc_.Width ||
        dst.desc_.Height != src.desc_.Height || dst.mipLevels_ != src.mipLevels_ ||
        dst.texelBytes_ != src.texelBytes_ ||
        vk::IsDepthFormat(dst.desc_.Format) != vk::IsDepthFormat(src.desc_.Format)) {
        *error = "CopyResource needs two different textures of the same size and format";
        return false;
    }
    if (dst.desc_.Usage == D3D11_USAGE_IMMUTABLE) {
        *error = "CopyResource into an immutable texture";
        return false;
    }
    vk::Submission& submission = dst.backend().submission();
    submission.RecordBarrier();
    VkCommandBuffer cmd = submission.Commands();
    const VkImageAspectFlags aspect = vk::AspectOf(src.desc_.Format);
    if (dst.isStaging() && src.isStaging()) {
        VkBufferCopy region{0, 0, src.staging_.size};
        vkCmdCopyBuffer(cmd, src.staging_.buffer.get(), dst.staging_.buffer.get(), 1, &region);
    } else if (dst.isStaging() || src.isStaging()) {
        Texture2D& staging = dst.isStaging() ? dst : src;
        Texture2D& imaged = dst.isStaging() ? src : dst;
        VkBufferImageCopy region{};
        region.bufferRowLength = staging.stagingPitch_ / staging.texelBytes_;
        region.imageSubresource = {aspect, 0, 0, 1};
        region.imageExtent = {src.desc_.Width, src.desc_.Height, 1};
        const VkImageLayout layout = dst.isStaging() ? VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL
                                                     : VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL;
        vk::RecordLayoutChange(cmd, imaged.image(), aspect, imaged.mipLevels_,
                               VK_IMAGE_LAYOUT_GENERAL, layout);
        if (dst.isStaging()) {
            vkCmdCopyImageToBuffer(cmd, imaged.image(), layout, staging.staging_.buffer.get(), 1,
                                   &region);
        } else {
            vkCmdCopyBufferToImage(cmd, staging.staging_.buffer.get(), imaged.image(), layout, 1,
                                   &region);
        }
        vk::RecordLayoutChange(cmd, imaged.image(), aspect, imaged.mipLevels_, layout,
                               VK_IMAGE_LAYOUT_GENERAL);
    } else {
        std::vector<VkImageCopy> regions(src.mipLevels_);
        for (uint32_t level = 0; level < src.mipLevels_; ++level) {
            VkImageCopy& r = regions[level];
            r = VkImageCopy{};
            r.srcSubresource = {aspect, level, 0, 1};
            r.dstSubresource = {aspect, level, 0, 1};
            r.extent = {src.LevelWidth(level), src.LevelHeight(level), 1};
        }
        const uint32_t levels = src.mipLevels_;
        vk::RecordLayoutChange(cmd, src.image(), aspect, levels, VK_IMAGE_LAYOUT_GENERAL,
                               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL);
        vk::RecordLayoutChange(cmd, dst.image(), aspect, levels, VK_IMAGE_LAYOUT_GENERAL,
                               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL);
        vkCmdCopyImage(cmd, src.image(), VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, dst.image(),
                       VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, uint32_t(regions.size()),
                       regions.data());
        vk::RecordLayoutChange(cmd, src.image(), aspect, levels,
                               VK_IMAGE_LAYOUT_TRANSFER_SRC_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL);
        vk::RecordLayoutChange(cmd, dst.image(), aspect, levels,
                               VK_IMAGE_LAYOUT_TRANSFER_DST_OPTIMAL, VK_IMAGE_LAYOUT_GENERAL);
    }
    dst.MarkUsed();
    src.MarkUsed();
    return true;
}

}  // namespace gw::d3d11

namespace gw::d3d11 {

HRESULT CreateTexture2D(Device* device, const D3D11_TEXTURE2D_DESC& desc,
                        const D3D11_SUBRESOURCE_DATA* initialData, ID3D11Texture2D** out) {
    Texture2D* texture = nullptr;
    HRESULT hr = Texture2D::Create(device, desc, initialData, &texture);
    if (SUCCEEDED(hr)) *out = texture;
    return hr;
}

}  // namespace gw::d3d11
