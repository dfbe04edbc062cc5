// A READ map of staging memory waits for the copy that fills it, and that copy for the work
// before it: with D3D11_MAP_FLAG_DO_NOT_WAIT the map says DXGI_ERROR_WAS_STILL_DRAWING while
// a slow kernel or pixel shader is still running, and the blocking map then gives what it
// wrote. A copy that did not mark its staging destination as used would map at once.
#include "drawing_test_support.h"

#include <functional>

namespace gw::test {
namespace {

// Steps of the generator the slow shaders run in all; long enough that the work is still
// running when the map looks, whatever the machine (about a tenth of a second on the CPU
// driver). They are spread over 4096 threads or pixels, since Mesa 22's CPU driver ends a
// shader invocation's loops after 65535 trips in all.
constexpr uint32_t kSteps = 1u << 26;
constexpr uint32_t kInvocations = 4096;
constexpr uint32_t kStepsEach = kSteps / kInvocations;

uint32_t Generated(uint32_t seed, uint32_t steps) {
    for (uint32_t i = 0; i < steps; ++i) seed = seed * 1664525u + 1013904223u;
    return seed;
}

class MapWaitTest : public DrawingTest {
  protected:
    ComPtr<ID3D11Buffer> Steps(uint32_t steps) {
        const uint32_t words[4] = {steps, 0, 0, 0};
        return MakeBuffer(16, D3D11_USAGE_DEFAULT, D3D11_BIND_CONSTANT_BUFFER, 0, 0, 0, words);
    }

    // Maps `staging` first without waiting, then waiting; the bytes the second map gives.
    std::vector<uint8_t> MapTwice(ID3D11Resource* staging, size_t bytes) {
        D3D11_MAPPED_SUBRESOURCE mapped{};
        EXPECT_EQ(context->Map(staging, 0, D3D11_MAP_READ, D3D11_MAP_FLAG_DO_NOT_WAIT, &mapped),
                  DXGI_ERROR_WAS_STILL_DRAWING);
        EXPECT_EQ(mapped.pData, nullptr);
        EXPECT_EQ(context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        if (!mapped.pData) return {};
        std::vector<uint8_t> out(static_cast<const uint8_t*>(mapped.pData),
                                 static_cast<const uint8_t*>(mapped.pData) + bytes);
        context->Unmap(staging, 0);
        return out;
    }
};

TEST_F(MapWaitTest, AReadMapWaitsForTheWorkBehindTheCopy) {
    struct Case {
        const char* name;
        std::function<void()> run;
    };
    const Case cases[] = {
        {"a buffer a kernel wrote, copied to a staging buffer",
         [&] {
             ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
cbuffer C : register(b0) { uint steps; };
RWStructuredBuffer<uint> words : register(u0);
[numthreads(64, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID) {
    uint x = 7;
    for (uint i = 0; i < steps; ++i) x = x * 1664525u + 1013904223u;
    words[id.x] = x;
}
)");
             ASSERT_TRUE(cs);
             ComPtr<ID3D11Buffer> out = MakeStructured(4, kInvocations);
             ComPtr<ID3D11Buffer> constants = Steps(kStepsEach);
             ComPtr<ID3D11UnorderedAccessView> view = MakeUav(out.get(), 0, kInvocations);
             ID3D11UnorderedAccessView* views[] = {view.get()};
             ID3D11Buffer* buffers[] = {constants.get()};
             context->CSSetShader(cs.get(), nullptr, 0);
             context->CSSetConstantBuffers(0, 1, buffers);
             context->CSSetUnorderedAccessViews(0, 1, views, nullptr);
             context->Dispatch(kInvocations / 64, 1, 1);
             ComPtr<ID3D11Buffer> staging =
                 MakeBuffer(4 * kInvocations, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
             context->CopyResource(staging.get(), out.get());
             const std::vector<uint8_t> bytes = MapTwice(staging.get(), 4);
             ASSERT_EQ(bytes.size(), 4u);
             uint32_t word = 0;
             std::memcpy(&word, bytes.data(), 4);
             EXPECT_EQ(word, Generated(7, kStepsEach));
         }},
        {"a target a pixel shader drew, copied to a staging texture",
         [&] {
             Shaders shaders = Compile(R"(
cbuffer C : register(b0) { uint steps; };
float4 VS(uint id : SV_VertexID) : SV_POSITION {
    return float4(float2((id << 1) & 2, id & 2) * 2.0 - 1.0, 0.0, 1.0);
}
float4 PS() : SV_TARGET {
    uint x = 7;
    for (uint i = 0; i < steps; ++i) x = x * 1664525u + 1013904223u;
    return float4((x & 255u) / 255.0, 0, 0, 1);
}
)");
             ASSERT_TRUE(shaders.vs && shaders.ps);
             ID3D11InputLayout* layout = nullptr;
             ASSERT_EQ(device->CreateInputLayout(nullptr, 0, shaders.vsCode->GetBufferPointer(),
                                                 shaders.vsCode->GetBufferSize(), &layout),
                       S_OK);
             ComPtr<ID3D11InputLayout> layoutHeld = ComPtr<ID3D11InputLayout>::Adopt(layout);
             ComPtr<ID3D11Buffer> constants = Steps(kStepsEach);  // per pixel, 64 x 64 of them
             ID3D11Buffer* buffers[] = {constants.get()};
             ComPtr<ID3D11RasterizerState> noCull = NoCullState();
             context->IASetInputLayout(layout);
             context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
             context->VSSetShader(shaders.vs.get(), nullptr, 0);
             context->PSSetShader(shaders.ps.get(), nullptr, 0);
             context->PSSetConstantBuffers(0, 1, buffers);
             context->RSSetState(noCull.get());
             BindTarget(64, 64);
             context->Draw(3, 0);
             ComPtr<ID3D11Texture2D> staging =
                 MakeTexture(64, 64, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
             context->CopyResource(staging.get(), target.get());
             const std::vector<uint8_t> bytes = MapTwice(staging.get(), 4);
             ASSERT_EQ(bytes.size(), 4u);
             EXPECT_EQ(bytes[0], Generated(7, kStepsEach) & 255u);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.run();
        context->ClearState();
    }
}

}  // namespace
}  // namespace gw::test
