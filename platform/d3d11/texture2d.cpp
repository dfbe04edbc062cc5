// ID3D11Texture2D: validation, image or staging-buffer creation, initial data, maps and copies.
#include "d3d11/texture2d.h"

#include "d3d11/format_groups.h"
#include "d3d11/report.h"
#include "gpu/descriptions.h"
#include "gpu/format_support.h"

#include <algorithm>
#include <cstring>

namespace gw::d3d11 {

namespace {

constexpr UINT kMaxTextureSide = 16384;  // Direct3D 11's limit for 2D textures
constexpr UINT kMaxArraySize = 2048;     // and for the slices of a 2D texture array

// Counts the halvings of the longer side down to 1: for 256x64 the side goes from 256 to 1 in 8
// steps, giving 9 levels.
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
            // One slice: a WRITE_DISCARD map hands out the memory of the whole texture.
            return cpu == D3D11_CPU_ACCESS_WRITE && (d.BindFlags & gpuOutput) == 0 &&
                   d.MipLevels == 1 && d.ArraySize == 1;
        case D3D11_USAGE_STAGING:
            return cpu != 0 && d.BindFlags == 0 && d.MipLevels == 1;
    }
    return false;
}

// Bytes of every level of a texture, as the resource-size limit counts them.
uint64_t TextureBytes(const D3D11_TEXTURE2D_DESC& d) {
    const uint32_t levels = d.MipLevels == 0 ? FullMipCount(d.Width, d.Height) : d.MipLevels;
    uint64_t bytes = 0;
    for (uint32_t level = 0; level < levels; ++level)
        bytes += uint64_t(std::max(d.Width >> level, 1u)) * std::max(d.Height >> level, 1u) *
                 gpu::TexelBytes(d.Format);
    return bytes * d.ArraySize;
}

bool ValidDesc(const D3D11_TEXTURE2D_DESC& d, const D3D11_SUBRESOURCE_DATA* initialData,
               uint64_t maxBytes) {
    if (d.Width == 0 || d.Height == 0 || d.Width > kMaxTextureSide || d.Height > kMaxTextureSide) {
        return false;
    }
    // Up to 2048 slices, one sample, no misc flags: cubes, shared textures, mip generation and
    // clamps are not made here.
    if (d.ArraySize == 0 || d.ArraySize > kMaxArraySize || d.SampleDesc.Count != 1 ||
        d.SampleDesc.Quality != 0)
        return false;
    if (d.MiscFlags != 0) return false;
    if (d.MipLevels > FullMipCount(d.Width, d.Height)) return false;
    if (!gpu::IsTextureFormat(d.Format)) return false;
    if (TextureBytes(d) > maxBytes) return false;
    const UINT known = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_RENDER_TARGET |
                       D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_UNORDERED_ACCESS;
    if (d.BindFlags & ~known) return false;
    const bool depth = gpu::IsDepthFormat(d.Format);
    // A depth format is only a depth buffer here (sampling it needs a typeless format), of
    // one slice.
    if (depth && ((d.BindFlags & ~D3D11_BIND_DEPTH_STENCIL) != 0 || d.ArraySize != 1))
        return false;
    if (!depth && (d.BindFlags & D3D11_BIND_DEPTH_STENCIL) != 0) return false;
    if (initialData) {
        // One entry for each subresource: every level of the first slice, then of the next.
        const uint32_t levels = d.MipLevels == 0 ? FullMipCount(d.Width, d.Height) : d.MipLevels;
        for (uint32_t i = 0; i < levels * d.ArraySize; ++i) {
            if (!initialData[i].pSysMem) return false;
        }
    }
    return ValidUsage(d, initialData);
}

}  // namespace

HRESULT Texture2D::Create(Device* device, const D3D11_TEXTURE2D_DESC& desc,
                          const D3D11_SUBRESOURCE_DATA* initialData, Texture2D** out) {
    if (!ValidDesc(desc, initialData, device->gpu().limits().maxResourceBytes)) return E_INVALIDARG;
    // Unordered access needs a format the device stores to as an image.
    if ((desc.BindFlags & D3D11_BIND_UNORDERED_ACCESS) &&
        !gpu::FormatSupportOf(device->gpu(), desc.Format).storageImage)
        return E_INVALIDARG;
    if (!out) return S_FALSE;  // the description only
    auto* texture = new Texture2D(device, desc);
    std::string error;
    if (!texture->Init(initialData, &error)) {
        ReportFailure("CreateTexture2D", error);
        texture->Release();
        return E_FAIL;
    }
    *out = texture;
    return S_OK;
}

bool Texture2D::Init(const D3D11_SUBRESOURCE_DATA* initialData, std::string* error) {
    texelBytes_ = gpu::TexelBytes(desc_.Format);
    if (desc_.MipLevels == 0) desc_.MipLevels = FullMipCount(desc_.Width, desc_.Height);
    mapped_.assign(subresourceCount(), false);
    return isStaging() ? InitStaging(initialData, error) : InitImage(initialData, error);
}

gpu::Subresource Texture2D::SubresourceAt(UINT index) const {
    return {index % desc_.MipLevels, index / desc_.MipLevels};
}

bool Texture2D::InitStaging(const D3D11_SUBRESOURCE_DATA* initialData, std::string* error) {
    rowPitch_ = gpu::StagingRowPitch(desc_.Width, texelBytes_);
    const uint64_t size = slicePitch() * desc_.ArraySize;
    staging_ = device()->gpu().CreateBuffer({size, 0, gpu::MemoryUse::GpuToCpu}, error);
    if (!staging_) return false;
    if (!staging_->mapped()) {
        *error = "staging memory is not host-visible";
        return false;
    }
    auto* bytes = static_cast<uint8_t*>(staging_->mapped());
    std::memset(bytes, 0, size);
    if (initialData) {
        // A staging texture has one level: one entry per slice.
        const uint32_t rowBytes = desc_.Width * texelBytes_;
        for (uint32_t slice = 0; slice < desc_.ArraySize; ++slice) {
            const auto* src = static_cast<const uint8_t*>(initialData[slice].pSysMem);
            const UINT srcPitch =
                initialData[slice].SysMemPitch ? initialData[slice].SysMemPitch : rowBytes;
            uint8_t* dst = bytes + slice * slicePitch();
            for (uint32_t y = 0; y < desc_.Height; ++y)
                std::memcpy(dst + size_t(y) * rowPitch_, src + size_t(y) * srcPitch, rowBytes);
        }
    }
    return true;
}

bool Texture2D::InitImage(const D3D11_SUBRESOURCE_DATA* initialData, std::string* error) {
    const gpu::ImageDesc desc{desc_.Format,    desc_.Width,     desc_.Height,
                              desc_.MipLevels, desc_.BindFlags, initialData != nullptr,
                              desc_.ArraySize};
    image_ = device()->gpu().CreateImage(desc, error);
    if (!image_) return false;
    if (!initialData) return true;
    for (UINT index = 0; index < subresourceCount(); ++index) {
        const uint32_t level = SubresourceAt(index).level;
        D3D11_BOX box{0, 0, 0, image_->LevelWidth(level), image_->LevelHeight(level), 1};
        if (!RecordUpdate(index, &box, initialData[index].pSysMem, initialData[index].SysMemPitch,
                          error)) {
            return false;
        }
    }
    return true;
}

bool Texture2D::RecordUpdate(UINT subresource, const D3D11_BOX* box, const void* data,
                             UINT rowPitch, std::string* error) {
    if (isStaging() || subresource >= subresourceCount() || !data) {
        *error = "UpdateSubresource needs a default texture, a subresource it has and data";
        return false;
    }
    const gpu::Subresource at = SubresourceAt(subresource);
    D3D11_BOX whole{0, 0, 0, image_->LevelWidth(at.level), image_->LevelHeight(at.level), 1};
    const D3D11_BOX& b = box ? *box : whole;
    if (b.right <= b.left || b.bottom <= b.top || b.back <= b.front) return true;  // empty
    if (b.right > whole.right || b.bottom > whole.bottom || b.back > 1) {
        *error = "UpdateSubresource box outside the texture";
        return false;
    }
    return device()->commands().WriteImage(*image_, at, b, data, rowPitch, error);
}

HRESULT Texture2D::Map(UINT subresource, D3D11_MAP type, UINT flags,
                       D3D11_MAPPED_SUBRESOURCE* mapped) {
    if (!mapped || subresource >= subresourceCount() || mapped_[subresource]) return E_INVALIDARG;
    std::string error;
    if (desc_.Usage == D3D11_USAGE_DYNAMIC) {
        if (type != D3D11_MAP_WRITE_DISCARD) return E_INVALIDARG;
        // Fresh memory whenever recorded work still reads the last texels: that work keeps
        // the image as it was, and the new texels reach the image at Unmap.
        rowPitch_ = gpu::StagingRowPitch(desc_.Width, texelBytes_);
        if (!upload_) {
            upload_ = device()->gpu().CreateBuffer(
                {uint64_t(rowPitch_) * desc_.Height, 0, gpu::MemoryUse::CpuToGpu}, &error);
        }
        if (!upload_ || !upload_->Rename(&error)) {
            ReportFailure("Map", error);
            return E_OUTOFMEMORY;
        }
        mapped->pData = upload_->mapped();
        mapped->RowPitch = rowPitch_;
        mapped->DepthPitch = rowPitch_ * desc_.Height;
        mapped_[subresource] = true;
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
        if (HRESULT hr = WaitForCpuAccess(*device(), *staging_, flags); FAILED(hr)) return hr;
        // One level: the subresource is the slice.
        mapped->pData = static_cast<uint8_t*>(staging_->mapped()) + subresource * slicePitch();
        mapped->RowPitch = rowPitch_;
        mapped->DepthPitch = rowPitch_ * desc_.Height;
        mapped_[subresource] = true;
        return S_OK;
    }
    return E_INVALIDARG;  // default and immutable textures have no CPU access
}

void Texture2D::Unmap(UINT subresource) {
    if (subresource >= subresourceCount() || !mapped_[subresource]) return;
    mapped_[subresource] = false;
    if (desc_.Usage != D3D11_USAGE_DYNAMIC) return;  // staging memory is coherent
    device()->commands().CopyBufferToImage(*image_, *upload_, rowPitch_);
}

bool Texture2D::RecordCopy(Texture2D& dst, Texture2D& src, std::string* error) {
    // Formats of one typeless group hold the same bits in the same places; R8G8B8A8 and R32
    // have texels of one size but do not, so Direct3D drops that copy.
    if (&dst == &src || dst.desc_.Width != src.desc_.Width ||
        dst.desc_.Height != src.desc_.Height || dst.desc_.MipLevels != src.desc_.MipLevels ||
        dst.desc_.ArraySize != src.desc_.ArraySize ||
        TypelessGroupOf(dst.desc_.Format) != TypelessGroupOf(src.desc_.Format) ||
        gpu::IsDepthFormat(dst.desc_.Format) != gpu::IsDepthFormat(src.desc_.Format)) {
        *error = "CopyResource needs two different textures of the same size and format group";
        return false;
    }
    if (dst.desc_.Usage == D3D11_USAGE_IMMUTABLE) {
        *error = "CopyResource into an immutable texture";
        return false;
    }
    gpu::CommandContext& commands = dst.device()->commands();
    if (dst.isStaging() && src.isStaging()) {
        commands.CopyBuffer(*dst.staging_, 0, *src.staging_, 0, src.staging_->size());
    } else if (dst.isStaging()) {
        commands.CopyImageToBuffer(*dst.staging_, dst.rowPitch_, *src.image_);
    } else if (src.isStaging()) {
        commands.CopyBufferToImage(*dst.image_, *src.staging_, src.rowPitch_);
    } else {
        commands.CopyImage(*dst.image_, *src.image_);
    }
    return true;
}

}  // namespace gw::d3d11
