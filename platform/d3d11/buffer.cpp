// Buffers: creation with initial data, WRITE_DISCARD renaming, waiting maps for reading.
#include "d3d11/buffer.h"

#include "d3d11/report.h"
#include "d3d11/buffer_rules.h"

#include <cstring>

namespace gw::d3d11 {

// Turns a checked description into back-end memory, fills it, and later lends the CPU a pointer to
// it. Create runs the description check, then the allocation, then Upload, and sets the out
// pointer only after all three succeed; on failure it stays null and the ComPtr releases the
// half-built object. Map chooses by map type between fresh memory, the present memory and a wait
// for the GPU through WaitForCpuAccess. It then sets mapped_, which refuses a second Map until
// Unmap clears it.
HRESULT Buffer::Create(Device* device, const D3D11_BUFFER_DESC& desc,
                       const D3D11_SUBRESOURCE_DATA* initialData, Buffer** out) {
    *out = nullptr;
    if (!IsValidBufferDesc(desc, initialData != nullptr, device->gpu().limits().maxResourceBytes))
        return E_INVALIDARG;
    D3D11_BUFFER_DESC kept = desc;
    // The check above reads the stride only for structured buffers, so any other buffer could
    // carry an unchecked number here; zero keeps it out of the stored description.
    if (!(kept.MiscFlags & D3D11_RESOURCE_MISC_BUFFER_STRUCTURED)) kept.StructureByteStride = 0;

    // A new object starts with a count of one. Adopt takes over that reference without adding
    // another, and detach below passes the same one to the caller.
    ComPtr<Buffer> buffer = ComPtr<Buffer>::Adopt(new Buffer(device, kept));
    std::string error;
    buffer->buffer_ =
        device->gpu().CreateBuffer({desc.ByteWidth, desc.BindFlags, MemoryUseOf(desc)}, &error);
    if (!buffer->buffer_) {
        ReportFailure("CreateBuffer", error);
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
    if (void* mapped = buffer_->mapped()) {
        const uint64_t size = buffer_->size();
        if (data) {
            std::memcpy(mapped, data, desc_.ByteWidth);
            // The back end's size may be larger than ByteWidth. With ByteWidth 20 and a size of
            // 32, the last 12 bytes are cleared, so they hold no leftovers.
            std::memset(static_cast<char*>(mapped) + desc_.ByteWidth, 0, size - desc_.ByteWidth);
        } else {
            std::memset(mapped, 0, size);
        }
        return S_OK;
    }
    // Memory the CPU cannot see: cleared or written on the GPU, in order with other work.
    gpu::CommandContext& commands = device()->commands();
    if (!data) {
        commands.ZeroBuffer(*buffer_);
        return S_OK;
    }
    std::string error;
    if (!commands.WriteBuffer(*buffer_, 0, data, desc_.ByteWidth, &error)) {
        ReportFailure("CreateBuffer upload", error);
        return E_OUTOFMEMORY;
    }
    return S_OK;
}

HRESULT Buffer::Map(D3D11_MAP mapType, UINT mapFlags, D3D11_MAPPED_SUBRESOURCE* mapped) {
    if (mapped_) return E_INVALIDARG;
    std::string error;
    switch (mapType) {
        case D3D11_MAP_WRITE_DISCARD:
            if (desc_.Usage != D3D11_USAGE_DYNAMIC) return E_INVALIDARG;
            // Work already recorded keeps reading the old contents.
            if (!buffer_->Rename(&error)) {
                ReportFailure("Map WRITE_DISCARD", error);
                return E_OUTOFMEMORY;
            }
            break;
        // Neither a wait nor fresh memory: the caller must keep off the bytes that recorded work
        // still reads.
        case D3D11_MAP_WRITE_NO_OVERWRITE:
            if (desc_.Usage != D3D11_USAGE_DYNAMIC) return E_INVALIDARG;
            break;
        case D3D11_MAP_READ:
        case D3D11_MAP_WRITE:
        case D3D11_MAP_READ_WRITE: {
            if (desc_.Usage != D3D11_USAGE_STAGING) return E_INVALIDARG;
            // READ_WRITE sets both, so it needs both CPU access flags; READ and WRITE need just
            // their own.
            const bool reads = mapType != D3D11_MAP_WRITE, writes = mapType != D3D11_MAP_READ;
            if ((reads && !(desc_.CPUAccessFlags & D3D11_CPU_ACCESS_READ)) ||
                (writes && !(desc_.CPUAccessFlags & D3D11_CPU_ACCESS_WRITE)))
                return E_INVALIDARG;
            // Runs before mapped_ is set, so after a refused or failed wait the caller can simply
            // try Map again.
            if (HRESULT hr = WaitForCpuAccess(*device(), *buffer_, mapFlags); FAILED(hr)) return hr;
            break;
        }
        default:
            return E_INVALIDARG;
    }
    // Asked for only after the switch, because Rename may have given the buffer other memory.
    if (!buffer_->mapped()) return E_FAIL;
    mapped->pData = buffer_->mapped();
    mapped->RowPitch = desc_.ByteWidth;
    mapped->DepthPitch = desc_.ByteWidth;
    mapped_ = true;
    return S_OK;
}

void Buffer::Unmap() { mapped_ = false; }

// With DO_NOT_WAIT, a busy GPU is an ordinary answer and goes back without a report; only a failed
// wait is reported, and the caller sees it as a removed device.
HRESULT WaitForCpuAccess(Device& device, const gpu::Buffer& memory, UINT mapFlags) {
    std::string error;
    const bool mayWait = !(mapFlags & D3D11_MAP_FLAG_DO_NOT_WAIT);
    switch (device.commands().WaitForCpu(memory, mayWait, &error)) {
        case gpu::CpuAccess::Ready:
            return S_OK;
        case gpu::CpuAccess::StillDrawing:
            return DXGI_ERROR_WAS_STILL_DRAWING;
        case gpu::CpuAccess::Failed:
            break;
    }
    ReportFailure("Map", error);
    return DXGI_ERROR_DEVICE_REMOVED;
}

}  // namespace gw::d3d11
