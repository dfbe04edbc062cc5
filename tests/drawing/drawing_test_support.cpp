// Helpers for the drawing tests.
#include "drawing_test_support.h"

#include <d3dx11.h>

#include <cstring>
#include <fstream>

namespace gw::test {

// Builds what a drawing test needs and brings the result back to the CPU: HLSL is compiled into
// shaders, textures and views are created, a target and a textured quad are bound, and after the
// draw Read copies the texels out. BindTarget and BindQuad keep their objects in the fixture, so a
// test can draw and then read target. The creating helpers take over the reference Direct3D hands
// out through Adopt and record a failed call without stopping, so an empty result can reach the
// caller. BindQuad and WriteDynamic return early on failure instead.
const QuadVertex kFullScreenQuad[4] = {
    {{-1.0f, -1.0f, 0.0f}, {0.0f, 1.0f}},  // bottom left
    {{-1.0f, 1.0f, 0.0f}, {0.0f, 0.0f}},   // top left
    {{1.0f, -1.0f, 0.0f}, {1.0f, 1.0f}},   // bottom right
    {{1.0f, 1.0f, 0.0f}, {1.0f, 0.0f}},    // top right
};

// The second offset, 12, is the size of the three position floats; with the two texcoord floats
// that makes 20 bytes, which must stay equal to sizeof(QuadVertex), the stride BindQuad passes.
const D3D11_INPUT_ELEMENT_DESC kQuadLayout[2] = {
    {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
    {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
};

const char kQuadShaders[] = R"(
Texture2D image : register(t0);
SamplerState imageSampler : register(s0);
struct VIn { float3 position : POSITION; float2 texcoord : TEXCOORD0; };
struct VOut { float4 position : SV_POSITION; float2 texcoord : TEXCOORD0; };
VOut VS(VIn v) {
    VOut o;
    o.position = float4(v.position, 1.0);
    o.texcoord = v.texcoord;
    return o;
}
float4 PS(VOut v) : SV_TARGET { return image.Sample(imageSampler, v.texcoord); }
)";

ComPtr<ID3D10Blob> DrawingTest::CompileBlob(const std::string& source, const char* entry,
                                            const char* profile, const std::string& name) {
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the compiler opens it. A later call with the same name overwrites the file, as
    // Compile does for its second stage.
    std::ofstream(name, std::ios::binary) << source;
    const std::wstring wide(name.begin(), name.end());
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    HRESULT hr = D3DX11CompileFromFileW(wide.c_str(), nullptr, nullptr, entry, profile,
                                        D3DCOMPILE_DEBUG | D3DCOMPILE_SKIP_OPTIMIZATION, 0, nullptr,
                                        &code, &errors, nullptr);
    std::string text = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
    if (errors) errors->Release();
    EXPECT_EQ(hr, S_OK) << entry << ": " << text;
    return ComPtr<ID3D10Blob>::Adopt(code);
}

Shaders DrawingTest::Compile(const std::string& source, const std::string& name) {
    Shaders out;
    out.vsCode = CompileBlob(source, "VS", "vs_5_0", name);
    ComPtr<ID3D10Blob> psCode = CompileBlob(source, "PS", "ps_5_0", name);
    // With either stage missing no shader object is created: vs and ps stay empty even if vsCode
    // is set, so those two are what a caller has to test.
    if (!out.vsCode || !psCode) return out;
    ID3D11VertexShader* vs = nullptr;
    EXPECT_EQ(device->CreateVertexShader(out.vsCode->GetBufferPointer(),
                                         out.vsCode->GetBufferSize(), nullptr, &vs),
              S_OK);
    out.vs = ComPtr<ID3D11VertexShader>::Adopt(vs);
    ID3D11PixelShader* ps = nullptr;
    EXPECT_EQ(device->CreatePixelShader(psCode->GetBufferPointer(), psCode->GetBufferSize(),
                                        nullptr, &ps),
              S_OK);
    out.ps = ComPtr<ID3D11PixelShader>::Adopt(ps);
    return out;
}

ComPtr<ID3D11Texture2D> DrawingTest::MakeTexture(UINT width, UINT height, D3D11_USAGE usage,
                                                 UINT bind, UINT cpuAccess, const void* rgba,
                                                 DXGI_FORMAT format) {
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = width;
    desc.Height = height;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = format;
    desc.SampleDesc.Count = 1;
    desc.Usage = usage;
    desc.BindFlags = bind;
    desc.CPUAccessFlags = cpuAccess;
    // The row pitch assumes four bytes per texel, so 300 texels give 1200 bytes; initial data in a
    // format of another size would need another pitch.
    D3D11_SUBRESOURCE_DATA data{rgba, width * 4, 0};
    ID3D11Texture2D* texture = nullptr;
    // Without pixels the description itself has to be null, since Direct3D rejects one whose
    // memory pointer is null.
    EXPECT_EQ(device->CreateTexture2D(&desc, rgba ? &data : nullptr, &texture), S_OK);
    return ComPtr<ID3D11Texture2D>::Adopt(texture);
}

ComPtr<ID3D11ShaderResourceView> DrawingTest::ViewOf(ID3D11Texture2D* texture) {
    ID3D11ShaderResourceView* view = nullptr;
    EXPECT_EQ(device->CreateShaderResourceView(texture, nullptr, &view), S_OK);
    return ComPtr<ID3D11ShaderResourceView>::Adopt(view);
}

ComPtr<ID3D11RenderTargetView> DrawingTest::TargetOf(ID3D11Texture2D* texture) {
    ID3D11RenderTargetView* view = nullptr;
    EXPECT_EQ(device->CreateRenderTargetView(texture, nullptr, &view), S_OK);
    return ComPtr<ID3D11RenderTargetView>::Adopt(view);
}

ComPtr<ID3D11SamplerState> DrawingTest::LinearWrapSampler() {
    D3D11_SAMPLER_DESC desc{};
    desc.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    desc.AddressU = desc.AddressV = desc.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
    ID3D11SamplerState* state = nullptr;
    EXPECT_EQ(device->CreateSamplerState(&desc, &state), S_OK);
    return ComPtr<ID3D11SamplerState>::Adopt(state);
}

ComPtr<ID3D11RasterizerState> DrawingTest::NoCullState() {
    D3D11_RASTERIZER_DESC desc{};
    desc.FillMode = D3D11_FILL_SOLID;
    desc.CullMode = D3D11_CULL_NONE;
    desc.DepthClipEnable = FALSE;
    ID3D11RasterizerState* state = nullptr;
    EXPECT_EQ(device->CreateRasterizerState(&desc, &state), S_OK);
    return ComPtr<ID3D11RasterizerState>::Adopt(state);
}

void DrawingTest::BindTarget(UINT width, UINT height) {
    target = MakeTexture(width, height, D3D11_USAGE_DEFAULT, D3D11_BIND_RENDER_TARGET);
    targetView = TargetOf(target.get());
    ID3D11RenderTargetView* views[] = {targetView.get()};
    context->OMSetRenderTargets(1, views, nullptr);
    // After a ClearState no viewport is set and nothing would be rasterized, so the target and its
    // viewport are bound together.
    const D3D11_VIEWPORT viewport{0.0f, 0.0f, float(width), float(height), 0.0f, 1.0f};
    context->RSSetViewports(1, &viewport);
}

void DrawingTest::BindQuad(ID3D11ShaderResourceView* view) {
    // Shaders, layout, buffer and sampler are built on the first call and reused; later calls just
    // bind them again, which a test needs after ClearState.
    if (!quad.vs) quad = Compile(kQuadShaders, "quad.hlsl");
    ASSERT_TRUE(quad.vs && quad.ps);
    if (!quadLayout) {
        ID3D11InputLayout* layout = nullptr;
        ASSERT_EQ(device->CreateInputLayout(kQuadLayout, 2, quad.vsCode->GetBufferPointer(),
                                            quad.vsCode->GetBufferSize(), &layout),
                  S_OK);
        quadLayout = ComPtr<ID3D11InputLayout>::Adopt(layout);
        quadBuffer = MakeBuffer(sizeof(kFullScreenQuad), D3D11_USAGE_DEFAULT,
                                D3D11_BIND_VERTEX_BUFFER, 0, 0, 0, kFullScreenQuad);
        sampler = LinearWrapSampler();
    }
    ID3D11Buffer* buffers[] = {quadBuffer.get()};
    const UINT stride = sizeof(QuadVertex), offset = 0;
    context->IASetVertexBuffers(0, 1, buffers, &stride, &offset);
    context->IASetInputLayout(quadLayout.get());
    // The strip's two triangles, bottom left, top left, bottom right and then the top right corner
    // with the last two, both run clockwise, so default back-face culling keeps them.
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    context->VSSetShader(quad.vs.get(), nullptr, 0);
    context->PSSetShader(quad.ps.get(), nullptr, 0);
    ID3D11SamplerState* samplers[] = {sampler.get()};
    context->PSSetSamplers(0, 1, samplers);
    ID3D11ShaderResourceView* views[] = {view};
    context->PSSetShaderResources(0, 1, views);
}

void DrawingTest::WriteDynamic(ID3D11Texture2D* texture, const std::vector<uint8_t>& rgba) {
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // Discarding gives up the old contents, so the loop has to rewrite every row; rgba must hold
    // Width * Height * 4 bytes.
    ASSERT_EQ(context->Map(texture, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped), S_OK);
    ASSERT_GE(mapped.RowPitch, desc.Width * 4);
    for (UINT y = 0; y < desc.Height; ++y) {
        std::memcpy(static_cast<uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch,
                    &rgba[size_t(y) * desc.Width * 4], desc.Width * 4);
    }
    context->Unmap(texture, 0);
}

Image DrawingTest::Read(ID3D11Texture2D* texture) {
    D3D11_TEXTURE2D_DESC desc{};
    texture->GetDesc(&desc);
    // A default-usage texture cannot be mapped for reading; the staging copy has the same size and
    // format because CopyResource requires it.
    ComPtr<ID3D11Texture2D> staging = MakeTexture(desc.Width, desc.Height, D3D11_USAGE_STAGING, 0,
                                                  D3D11_CPU_ACCESS_READ, nullptr, desc.Format);
    Image image;
    if (!staging) return image;
    context->CopyResource(staging.get(), texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // This map blocks until the GPU has finished the copy. On failure the zeroed pData stays null
    // and an empty image is returned.
    EXPECT_EQ(context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    if (!mapped.pData) return image;
    EXPECT_GE(mapped.RowPitch, desc.Width * 4);
    image.width = desc.Width;
    image.height = desc.Height;
    image.rgba.resize(size_t(desc.Width) * desc.Height * 4);
    // Drops the padding that may end a mapped row: for a width of 4 the packed rows start at 0, 16
    // and 32, while the mapped ones start at multiples of RowPitch.
    for (UINT y = 0; y < desc.Height; ++y) {
        std::memcpy(&image.rgba[size_t(y) * desc.Width * 4],
                    static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch,
                    desc.Width * 4);
    }
    context->Unmap(staging.get(), 0);
    return image;
}

}  // namespace gw::test
