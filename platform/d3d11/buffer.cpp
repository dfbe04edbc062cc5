// Buffers: creation with initial data, WRITE_DISCARD renaming, waiting maps for reading.
#include "d3d11/buffer.h"

#include "d3d11/resource_mapping.h"

#include <cstdio>
#include <cstring>
#include <utility>

namespace gw::d3d11 {

namespace {
// Vulkan sizes are rounded to whole 32-bit words so that fills and copies stay legal.
VkDeviceSize AllocationSizeOf(UINT byteWidth) {
    return (VkDeviceSize(byteWidth) + 3) & ~VkDeviceSize(3);
}
}  // namespace

HRESULT Buffer::Create(Device* device, const D3D11_BUFFER_DESC& desc,
                       const D3D11_SUBRESOURCE_DATA* initialData, Buffer** out) {
    *out = nullptr;
    if (!IsValidBufferDesc(desc, initialData != nullptr)) return E_INVALIDARG;
    D3D11_BUFFER_DESC kept = desc;
    if (!(kept.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED)) kept.StructureByteStride = 0;

    ComPtr<Buffer> buffer = ComPtr<Buffer>::Adopt(new Buffer(device, kept));
    std::string error;
    if (!device->backend().AcquireBuffer(AllocationSizeOf(desc.ByteWidth), BufferUsageOf(desc),
                                         MemoryUseOf(desc), &buffer->allocation_, &error)) {
        std::fprintf(stderr, "glintwork: CreateBuffer: %s\n", error.c_str());
        return E_OUTOFMEMORY;
    }
    // Contents without initial data are undefined in Direct3D; we give zeros, except for
    // staging buffers, which are written by copies before anyone reads them.
    if (initialData || desc.Usage != D3D11_USAGE_STAGING) {
        if (HRESULT hr = buffer->Upload(initialData ? initialData->pSysMem : nullptr); FAILED(hr))
            return hr;
    }
    *out = buffer.detach();
    return S_OK;
}

HRESULT Buffer::Upload(const void* data) {
    const VkDeviceSize size = allocation_.size;
    if (allocation_.mapped) {
        if (data) {
            std::memcpy(allocation_.mapped, data, desc_.ByteWidth);
            std::memset(static_cast<char*>(allocation_.mapped) + desc_.ByteWidth, 0,
                        size - desc_.ByteWidth);
        } else {
            std::memset(allocation_.mapped, 0, size);
        }
        return S_OK;
    }
    vk::Backend& b = backend();
    VkCommandBuffer cmd = b.submission().Commands();
    if (!cmd) return E_FAIL;
    b.submission().RecordBarrier();
    if (!data) {
        vkCmdFillBuffer(cmd, allocation_.buffer.get(), 0, size, 0);
    } else {
        // Device-local memory the CPU cannot see: go through an upload buffer.
        vk::BufferAllocation upload;
        std::string error;
        if (!b.AcquireBuffer(size, VK_BUFFER_USAGE_TRANSFER_SRC_BIT, vk::MemoryUse::CpuToGpu,
                             &upload, &error)) {
            std::fprintf(stderr, "glintwork: CreateBuffer upload: %s\n", error.c_str());
            return E_OUTOFMEMORY;
        }
        std::memcpy(upload.mapped, data, desc_.ByteWidth);
        VkBufferCopy region{0, 0, size};
        vkCmdCopyBuffer(cmd, upload.buffer.get(), allocation_.buffer.get(), 1, &region);
        b.RecycleBuffer(std::move(upload), b.submission().RecordingSerial());
    }
    MarkUsed();
    return S_OK;
}

Buffer::~Buffer() { backend().RecycleBuffer(std::move(allocation_), lastUse_); }

HRESULT Buffer::Map(D3D11_MAP mapType, UINT mapFlags, D3D11_MAPPED_SUBRESOURCE* mapped) {
    if (mapped_) return E_INVALIDARG;
    vk::Backend& b = backend();
    vk::Submission& submission = b.submission();
    switch (mapType) {
        case D3D11_MAP_WRITE_DISCARD:
            if (desc_.Usage != D3D11_USAGE_DYNAMIC) return E_INVALIDARG;
            // Work already recorded keeps reading the old contents: give the CPU a fresh
            // allocation and let the old one go back to the pool when that work is done.
            if (lastUse_ != 0 && !submission.IsComplete(lastUse_)) {
                vk::BufferAllocation fresh;
                std::string error;
                if (!b.AcquireBuffer(allocation_.size, allocation_.usage, allocation_.use, &fresh,
                                     &error)) {
                    std::fprintf(stderr, "glintwork: Map WRITE_DISCARD: %s\n", error.c_str());
                    return E_OUTOFMEMORY;
                }
                b.RecycleBuffer(std::exchange(allocation_, std::move(fresh)), lastUse_);
                lastUse_ = 0;
            }
            break;
        case D3D11_MAP_WRITE_NO_OVERWRITE:
            if (desc_.Usage != D3D11_USAGE_DYNAMIC) return E_INVALIDARG;
            break;
        case D3D11_MAP_READ:
        case D3D11_MAP_WRITE:
        case D3D11_MAP_READ_WRITE: {
            if (desc_.Usage != D3D11_USAGE_STAGING) return E_INVALIDARG;
            const bool reads = mapType != D3D11_MAP_WRITE, writes = mapType != D3D11_MAP_READ;
            if ((reads && !(desc_.CPUAccessFlags & D3D11_CPU_ACCESS_READ)) ||
                (writes && !(desc_.CPUAccessFlags & D3D11_CPU_ACCESS_WRITE)))
                return E_INVALIDARG;
            // Wait for every earlier command that touches the buffer.
            if (lastUse_ != 0 && !submission.IsComplete(lastUse_)) {
                if (mapFlags & D3D11_MAP_FLAG_DO_NOT_WAIT) {
                    std::string error;
                    if (!submission.Submit(&error)) return E_FAIL;
                    if (!submission.IsComplete(lastUse_)) return DXGI_ERROR_WAS_STILL_DRAWING;
                } else {
                    std::string error;
                    if (!submission.WaitForSerial(lastUse_, &error)) {
                        std::fprintf(stderr, "glintwork: Map READ: %s\n", error.c_str());
                        return DXGI_ERROR_DEVICE_REMOVED;
                    }
                }
            }
            break;
        }
        default:
            return E_INVALIDARG;
    }
    if (!allocation_.mapped) return E_FAIL;
    mapped->pData = allocation_.mapped;
    mapped->RowPitch = desc_.ByteWidth;
    mapped->DepthPitch = desc_.ByteWidth;
    mapped_ = true;
    return S_OK;
}

void Buffer::Unmap() { mapped_ = false; }

}  // namespace gw::d3d11
