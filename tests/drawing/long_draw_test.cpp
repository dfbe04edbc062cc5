// Draws of many vertices are drawn in parts: a strip whose one visible quad straddles the
// first part's end still shows it, front-facing under the default culling; and a draw of
// 2^31 - 1 vertices removes the device once its parts run past the time bound, instead of
// holding the process for minutes. A pixel shader whose loop never ends removes the device
// at the first wait, and its loops stop, as a kernel's do.
#include "drawing_test_support.h"

#include "gpu/commands.h"

#include <cstdlib>

namespace gw::test {
namespace {

// Vertex `first` to `first + 3` of the strip are the corners of the viewport (clockwise, as
// Direct3D's front faces go); every other vertex is the same point, drawing nothing.
constexpr char kStripShaders[] = R"(
cbuffer Strip : register(b0) { uint first; };
float4 VS(uint id : SV_VertexID) : SV_Position {
    const float2 corners[4] = { float2(-1, 1), float2(1, 1), float2(-1, -1), float2(1, -1) };
    uint k = id - first;
    return k < 4 ? float4(corners[k], 0.5, 1) : float4(0, 0, 0.5, 1);
}
float4 PS() : SV_Target { return float4(0, 1, 0, 1); }
)";

class LongDrawTest : public DrawingTest {
  protected:
    void BindStrip(uint32_t first) {
        strip_ = Compile(kStripShaders, "strip.hlsl");
        ASSERT_TRUE(strip_.vs && strip_.ps);
        BindTarget(64, 64);
        const uint32_t words[4] = {first, 0, 0, 0};
        constants_ = MakeBuffer(16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0, words);
        ID3D11Buffer* cb = constants_.get();
        context->VSSetConstantBuffers(0, 1, &cb);
        context->VSSetShader(strip_.vs.get(), nullptr, 0);
        context->PSSetShader(strip_.ps.get(), nullptr, 0);
        context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
        // The shader reads only the vertex's number: a layout of no elements.
        ID3D11InputLayout* layout = nullptr;
        ASSERT_EQ(device->CreateInputLayout(nullptr, 0, strip_.vsCode->GetBufferPointer(),
                                            strip_.vsCode->GetBufferSize(), &layout),
                  S_OK);
        layout_ = ComPtr<ID3D11InputLayout>::Adopt(layout);
        context->IASetInputLayout(layout);
    }
    Shaders strip_;
    ComPtr<ID3D11InputLayout> layout_;
    ComPtr<ID3D11Buffer> constants_;
};

TEST_F(LongDrawTest, AStripDrawnInPartsKeepsItsTrianglesAcrossTheCut) {
    const uint32_t first = gpu::kDrawPartVertices - 2;  // two triangles across the cut
    BindStrip(first);
    context->Draw(gpu::kDrawPartVertices + 10, 0);
    const Image image = Read(target.get());
    ASSERT_EQ(image.width, 64u);
    int green = 0;
    for (uint32_t y = 0; y < 64; ++y)
        for (uint32_t x = 0; x < 64; ++x) green += image.At(x, y) == std::array<int, 4>{0, 255, 0, 255};
    EXPECT_EQ(green, 64 * 64);
    EXPECT_EQ(device->GetDeviceRemovedReason(), S_OK);
}

class EndlessDrawTest : public LongDrawTest {
  protected:
    void SetUp() override {
        setenv("GLINTWORK_GPU_TIMEOUT_MS", "300", 1);
        LongDrawTest::SetUp();
        unsetenv("GLINTWORK_GPU_TIMEOUT_MS");
    }
};

TEST_F(EndlessDrawTest, TheLargestDrawRemovesTheDeviceAfterTheBound) {
    BindStrip(0);
    context->Draw(0x7FFFFFFF, 0);
    EXPECT_EQ(device->GetDeviceRemovedReason(), DXGI_ERROR_DEVICE_HUNG);
}

TEST_F(EndlessDrawTest, APixelShaderThatNeverEndsIsStopped) {
    BindStrip(0);
    const Shaders endless = Compile(R"(
cbuffer Strip : register(b0) { uint first; };
float4 VS(uint id : SV_VertexID) : SV_Position {
    return float4(id & 1 ? 1 : -1, id & 2 ? -1 : 1, 0.5, 1);
}
float4 PS() : SV_Target {
    uint spin = 1;
    // Always odd, so never the constant 0.
    [loop] while (spin != first) spin = (spin * 1664525u + 1013904223u) | 1u;
    return float4(0, float(spin >> 8) / 16777216.0, 0, 1);
}
)", "endless.hlsl");
    ASSERT_TRUE(endless.vs && endless.ps);
    context->VSSetShader(endless.vs.get(), nullptr, 0);
    context->PSSetShader(endless.ps.get(), nullptr, 0);
    context->Draw(4, 0);
    ComPtr<ID3D11Texture2D> staging = MakeTexture(64, 64, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
    context->CopyResource(staging.get(), target.get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    const HRESULT hr = context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped);
    // Mesa 22's lavapipe ends this draw by itself (with the loop bound or without it).
    if (hr == S_OK) GTEST_SKIP() << "the driver does not run this pixel shader's loop for ever";
    EXPECT_EQ(hr, DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(device->GetDeviceRemovedReason(), DXGI_ERROR_DEVICE_HUNG);
    // The device's release ends: the shader's loop was stopped.
}

}  // namespace
}  // namespace gw::test
