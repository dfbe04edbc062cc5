// Questions the front end asks about formats and state descriptions before it creates
// anything, answered from the back end's one table of mappings.
#pragma once

#include <d3d11.h>

#include <cstdint>

namespace gw::gpu {

// Bytes of one texel (textures) or one attribute (vertex formats); 0 when unknown.
uint32_t TexelBytes(DXGI_FORMAT format);
bool IsDepthFormat(DXGI_FORMAT format);
// Formats a texture and its views may have.
bool IsTextureFormat(DXGI_FORMAT format);
// Formats a vertex attribute of an input layout may have.
bool IsVertexFormat(DXGI_FORMAT format);

// Bytes per row of a level in the buffers that carry texels to and from images (staging
// textures, uploads): the tight row rounded up to the copy alignment.
uint32_t StagingRowPitch(uint32_t width, uint32_t texelBytes);

// Descriptions the device can make (unknown filters, address, fill or cull modes are not).
bool IsSupportedSampler(const D3D11_SAMPLER_DESC& desc);
bool IsSupportedRasterizer(const D3D11_RASTERIZER_DESC& desc);

}  // namespace gw::gpu
