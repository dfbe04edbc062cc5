// Shared by the drawing tests: on top of the device fixture, shaders compiled from HLSL text
// with D3DX11CompileFromFileW, textures, render targets, the program's full-screen quad, and
// read-back of a texture through a staging texture (rows taken at the reported pitch).
#pragma once

#include "tests/d3d11/d3d11_test_support.h"

#include <d3d11.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace gw::test {

// The textured quad of the program: position then texture coordinate, 20 bytes a vertex,
// drawn as a strip; texture coordinate (0, 0) at the top left of the viewport.
struct QuadVertex {
    float position[3];
    float texcoord[2];
};
extern const QuadVertex kFullScreenQuad[4];
extern const D3D11_INPUT_ELEMENT_DESC kQuadLayout[2];
// Shaders for it: VS passes position and texcoord through, PS samples t0 with s0.
extern const char kQuadShaders[];

struct Shaders {
    ComPtr<ID3D11VertexShader> vs;
    ComPtr<ID3D11PixelShader> ps;
    ComPtr<ID3D10Blob> vsCode;  // for input layouts
};

// An image read back from the GPU: tightly packed RGBA8 rows, top row first.
struct Image {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> rgba;
    std::array<int, 4> At(uint32_t x, uint32_t y) const {
        const uint8_t* p = &rgba[(size_t(y) * width + x) * 4];
        return {p[0], p[1], p[2], p[3]};
    }
};

class DrawingTest : public DeviceTest {
  protected:
    // Writes `source` to a file and compiles "VS" (vs_5_0) and "PS" (ps_5_0) from it.
    Shaders Compile(const std::string& source, const std::string& name = "draw.hlsl");
    ComPtr<ID3D10Blob> CompileBlob(const std::string& source, const char* entry,
                                   const char* profile, const std::string& name = "draw.hlsl");
    ComPtr<ID3D11Texture2D> MakeTexture(UINT width, UINT height, D3D11_USAGE usage, UINT bind,
                                        UINT cpuAccess = 0, const void* rgba = nullptr,
                                        DXGI_FORMAT format = DXGI_FORMAT_R8G8B8A8_UNORM);
    ComPtr<ID3D11ShaderResourceView> ViewOf(ID3D11Texture2D* texture);
    ComPtr<ID3D11RenderTargetView> TargetOf(ID3D11Texture2D* texture);
    ComPtr<ID3D11SamplerState> LinearWrapSampler();
    ComPtr<ID3D11RasterizerState> NoCullState();
    // A 300 x 300 RGBA8 render target bound with the given viewport (default: all of it).
    void BindTarget(UINT width = 300, UINT height = 300);
    // Binds the quad, its layout, shaders, `view` at t0 and a linear wrapping sampler at s0.
    void BindQuad(ID3D11ShaderResourceView* view);
    // Writes rows into a dynamic texture through a WRITE_DISCARD map, at the reported pitch.
    void WriteDynamic(ID3D11Texture2D* texture, const std::vector<uint8_t>& rgba);
    // The texels of an RGBA8 texture, through a staging copy and a READ map.
    Image Read(ID3D11Texture2D* texture);

    ComPtr<ID3D11Texture2D> target;
    ComPtr<ID3D11RenderTargetView> targetView;
    Shaders quad;
    ComPtr<ID3D11InputLayout> quadLayout;
    ComPtr<ID3D11Buffer> quadBuffer;
    ComPtr<ID3D11SamplerState> sampler;
};

}  // namespace gw::test
