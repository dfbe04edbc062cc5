// Back buffer -> staging texture -> Map READ -> packed rows.
#include "tools/back_buffer_capture.h"

#include <cstring>

// Fills `image` only once the mapping has succeeded, so a failed call leaves its old contents
// alone. Both texture references taken here are released on every path out; the device, context
// and swap chain stay the caller's.
bool ReadBackBuffer(ID3D11Device* device, ID3D11DeviceContext* context, IDXGISwapChain* swapChain,
                    BackBufferImage* image, std::string* error) {
    ID3D11Texture2D* backBuffer = nullptr;
    if (FAILED(swapChain->GetBuffer(0, __uuidof(ID3D11Texture2D),
                                    reinterpret_cast<void**>(&backBuffer)))) {
        *error = "GetBuffer(0) failed";
        return false;
    }
    D3D11_TEXTURE2D_DESC desc{};
    backBuffer->GetDesc(&desc);
    D3D11_TEXTURE2D_DESC stagingDesc = desc;
    // Size and format stay as they are because CopyResource needs them to match; a staging texture
    // may have no bind flags.
    stagingDesc.Usage = D3D11_USAGE_STAGING;
    stagingDesc.BindFlags = 0;
    stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    stagingDesc.MiscFlags = 0;
    ID3D11Texture2D* staging = nullptr;
    if (FAILED(device->CreateTexture2D(&stagingDesc, nullptr, &staging))) {
        backBuffer->Release();
        *error = "staging texture for the back buffer could not be created";
        return false;
    }
    context->CopyResource(staging, backBuffer);
    backBuffer->Release();

    D3D11_MAPPED_SUBRESOURCE mapped{};
    // With no flags, Map waits until the GPU has finished the copy.
    if (FAILED(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
        staging->Release();
        *error = "back buffer copy could not be mapped";
        return false;
    }
    image->width = desc.Width;
    image->height = desc.Height;
    const size_t rowBytes = static_cast<size_t>(desc.Width) * 4;
    image->rgba.resize(rowBytes * desc.Height);
    const auto* source = static_cast<const uint8_t*>(mapped.pData);
    for (uint32_t y = 0; y < desc.Height; ++y) {
        // RowPitch may exceed rowBytes: at width 300 and a pitch of 1280, row 2 is read from byte
        // 2560 and written at 2400.
        std::memcpy(image->rgba.data() + y * rowBytes,
                    source + static_cast<size_t>(y) * mapped.RowPitch, rowBytes);
    }
    context->Unmap(staging, 0);
    staging->Release();
    return true;
}
