// Reading what the window shows: the swap chain's back buffer, copied through a staging
// texture into tightly packed RGBA8 rows.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <d3d11.h>

struct BackBufferImage {
    uint32_t width = 0;
    uint32_t height = 0;
    std::vector<uint8_t> rgba;  // width * height * 4 bytes, top row first
};

// Copies back buffer 0 of `swapChain`; on failure returns false and names the step in `error`.
bool ReadBackBuffer(ID3D11Device* device, ID3D11DeviceContext* context, IDXGISwapChain* swapChain,
                    BackBufferImage* image, std::string* error);
