// A user's kernel faults, kept in the device: a group-shared index out of range reads and
// writes inside the group's memory; loops count and look at the abort word yet compute what
// they computed; a kernel that never ends removes the device once a submission runs past the
// time bound (Map, creation and later calls then say so, the reason is "hung") and neither a
// wait nor the device's release waits for it; a compute program that declares a sampler reads
// the runtime's default sampler until one is bound.
#include "d3d11_test_support.h"

#include <cfloat>
#include <cstdlib>

namespace gw::test {
namespace {

class DeviceFaultsTest : public DeviceTest {
  protected:
    ComPtr<ID3D11Buffer> MakeStaging(UINT bytes) {
        return MakeBuffer(bytes, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
    }
};

TEST_F(DeviceFaultsTest, GroupSharedIndexOutOfRangeStaysInTheGroupsMemory) {
    // Every slot holds its index; then thread 0 writes and reads one slot by an index from a
    // constant buffer. Out of range, that is the last slot: the others keep their values.
    ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
cbuffer Params : register(b0) { uint bad; };
RWStructuredBuffer<uint> words : register(u0);
groupshared uint slots[64];
[numthreads(64, 1, 1)]
void CS(uint lane : SV_GroupIndex) {
    slots[lane] = lane;
    GroupMemoryBarrierWithGroupSync();
    if (lane == 0) { slots[bad] = 1234; words[64] = slots[bad]; }
    GroupMemoryBarrierWithGroupSync();
    words[lane] = slots[lane];
}
)");
    ASSERT_TRUE(cs);
    ComPtr<ID3D11Buffer> params = MakeDynamicConstants(16);
    ComPtr<ID3D11Buffer> out = MakeStructured(4, 65);
    auto view = MakeUav(out.get(), 0, 65);
    context->CSSetShader(cs.get(), nullptr, 0);
    ID3D11Buffer* cb = params.get();
    context->CSSetConstantBuffers(0, 1, &cb);
    ID3D11UnorderedAccessView* uav = view.get();
    context->CSSetUnorderedAccessViews(0, 1, &uav, nullptr);
    for (uint32_t bad : {64u, 1000u, 0x7FFFFFFFu, 0xFFFFFFFFu, 5u}) {
        const uint32_t words[4] = {bad, 0, 0, 0};
        WriteDynamic(params.get(), words, sizeof(words));
        context->Dispatch(1, 1, 1);
        const std::vector<uint32_t> got = ReadBackAs<uint32_t>(out.get());
        ASSERT_EQ(got.size(), 65u);
        const uint32_t slot = bad < 64 ? bad : 63;
        EXPECT_EQ(got[64], 1234u) << bad;
        for (uint32_t i = 0; i < 64; ++i) EXPECT_EQ(got[i], i == slot ? 1234u : i) << bad << " " << i;
    }
}

TEST_F(DeviceFaultsTest, LoopsStillComputeWhatTheyDid) {
    // Trip counts far past the look's interval, nested, with a break, and in a function.
    ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
StructuredBuffer<uint> input : register(t0);
RWStructuredBuffer<uint> words : register(u0);
uint Digits(uint n) { uint d = 0; do { n /= 10; ++d; } while (n != 0); return d; }
[numthreads(8, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID) {
    uint s = 0;
    for (uint i = 0; i < input[0] + id.x; ++i) s += i ^ id.x;
    for (uint j = 0; j < 70; ++j)
        for (uint k = 0; k < 70; ++k) { if (k > j + id.x) break; s += Digits(j * k); }
    words[id.x] = s;
}
)");
    ASSERT_TRUE(cs);
    const uint32_t trips = 5000;
    const std::vector<uint32_t> got = RunKernelOnWords(cs.get(), {trips}, 8);
    ASSERT_EQ(got.size(), 8u);
    auto digits = [](uint32_t n) { uint32_t d = 0; do { n /= 10; ++d; } while (n != 0); return d; };
    for (uint32_t x = 0; x < 8; ++x) {
        uint32_t s = 0;
        for (uint32_t i = 0; i < trips + x; ++i) s += i ^ x;
        for (uint32_t j = 0; j < 70; ++j)
            for (uint32_t k = 0; k < 70 && k <= j + x; ++k) s += digits(j * k);
        EXPECT_EQ(got[x], s) << x;
    }
    EXPECT_EQ(device->GetDeviceRemovedReason(), S_OK);
}

// A short time bound for these tests; the device reads it when it is made.
class RunawayKernelTest : public DeviceFaultsTest {
  protected:
    void SetUp() override {
        setenv("GLINTWORK_GPU_TIMEOUT_MS", "300", 1);
        DeviceFaultsTest::SetUp();
        unsetenv("GLINTWORK_GPU_TIMEOUT_MS");
    }
    // A kernel whose loop waits for a word nobody writes, over many groups; an atomic add in
    // the loop, which no compiler may move out of it.
    void DispatchRunaway() {
        kernel_ = CompileKernel(R"(
StructuredBuffer<uint> input : register(t0);
RWStructuredBuffer<uint> words : register(u0);
[numthreads(8, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID) {
    uint i = 0;
    [loop] while (input[0] != 7) { ++i; InterlockedAdd(words[id.x], i); }
}
)");
        ASSERT_TRUE(kernel_);
        const uint32_t zero = 0;
        in_ = MakeStructured(4, 1, &zero);
        out_ = MakeStructured(4, 8 * 512);
        inView_ = MakeSrv(in_.get(), 0, 1);
        outView_ = MakeUav(out_.get(), 0, 8 * 512);
        context->CSSetShader(kernel_.get(), nullptr, 0);
        ID3D11ShaderResourceView* srv = inView_.get();
        context->CSSetShaderResources(0, 1, &srv);
        ID3D11UnorderedAccessView* uav = outView_.get();
        context->CSSetUnorderedAccessViews(0, 1, &uav, nullptr);
        context->Dispatch(512, 1, 1);
    }
    ComPtr<ID3D11ComputeShader> kernel_;
    ComPtr<ID3D11Buffer> in_, out_;
    ComPtr<ID3D11ShaderResourceView> inView_;
    ComPtr<ID3D11UnorderedAccessView> outView_;
};

TEST_F(RunawayKernelTest, RemovesTheDeviceAndLaterCallsSaySo) {
    ComPtr<ID3D11Buffer> fresh = MakeStaging(16);
    ComPtr<ID3D11Buffer> constants = MakeDynamicConstants(16);
    DispatchRunaway();
    ComPtr<ID3D11Buffer> staging = MakeStaging(4 * 8 * 512);
    context->CopyResource(staging.get(), out_.get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped), DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(mapped.pData, nullptr);
    EXPECT_EQ(device->GetDeviceRemovedReason(), DXGI_ERROR_DEVICE_HUNG);

    // Work recorded afterwards is dropped, every map says the device is gone, a wait or not,
    // even of a buffer no work touched, and so does every creation.
    context->Dispatch(512, 1, 1);
    context->CopyResource(staging.get(), out_.get());
    for (ID3D11Buffer* buffer : {staging.get(), fresh.get()})
        for (UINT flags : {0u, UINT(D3D11_MAP_FLAG_DO_NOT_WAIT)})
            EXPECT_EQ(context->Map(buffer, 0, D3D11_MAP_READ, flags, &mapped),
                      DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(context->Map(constants.get(), 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped),
              DXGI_ERROR_DEVICE_REMOVED);
    D3D11_BUFFER_DESC desc{16, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS, 0, 0, 0};
    ID3D11Buffer* made = reinterpret_cast<ID3D11Buffer*>(&desc);
    EXPECT_EQ(device->CreateBuffer(&desc, nullptr, &made), DXGI_ERROR_DEVICE_REMOVED);
    EXPECT_EQ(made, nullptr);
    context->Flush();
    EXPECT_EQ(device->GetDeviceRemovedReason(), DXGI_ERROR_DEVICE_HUNG);
    // The fixture's release of the device ends here too: the kernel was stopped.
}

TEST_F(RunawayKernelTest, ReleasingTheDeviceDoesNotWaitForIt) {
    // Nobody waits: the device's release gives the work one time bound, stops it and goes.
    DispatchRunaway();
    context->Flush();
}

TEST_F(DeviceFaultsTest, UnboundSamplerReadsTheDefaultState) {
    // Two texels, 0 and 1, sampled between their centres and outside the texture on both
    // sides: linear and clamped by default, as the bound point/wrap sampler is not.
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = 2;
    desc.Height = 1;
    desc.MipLevels = 1;
    desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    const uint32_t texels[2] = {0x00000000u, 0xFFFFFFFFu};
    D3D11_SUBRESOURCE_DATA data{texels, sizeof(texels), 0};
    ID3D11Texture2D* t = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, &data, &t), S_OK);
    ComPtr<ID3D11Texture2D> texture = ComPtr<ID3D11Texture2D>::Adopt(t);
    ID3D11ShaderResourceView* v = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(texture.get(), nullptr, &v), S_OK);
    ComPtr<ID3D11ShaderResourceView> textureView = ComPtr<ID3D11ShaderResourceView>::Adopt(v);

    ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
Texture2D<float4> image : register(t0);
SamplerState pick : register(s0);
RWStructuredBuffer<float> values : register(u0);
[numthreads(1, 1, 1)]
void CS() {
    values[0] = image.SampleLevel(pick, float2(0.5, 0.5), 0).r;
    values[1] = image.SampleLevel(pick, float2(-0.75, 0.5), 0).r;
    values[2] = image.SampleLevel(pick, float2(1.25, 0.5), 0).r;
}
)");
    ASSERT_TRUE(cs);
    ComPtr<ID3D11Buffer> out = MakeStructured(4, 3);
    auto outView = MakeUav(out.get(), 0, 3);
    context->CSSetShader(cs.get(), nullptr, 0);
    ID3D11ShaderResourceView* srv = textureView.get();
    context->CSSetShaderResources(0, 1, &srv);
    ID3D11UnorderedAccessView* uav = outView.get();
    context->CSSetUnorderedAccessViews(0, 1, &uav, nullptr);

    D3D11_SAMPLER_DESC pointWrap{};
    pointWrap.Filter = D3D11_FILTER_MIN_MAG_MIP_POINT;
    pointWrap.AddressU = pointWrap.AddressV = pointWrap.AddressW = D3D11_TEXTURE_ADDRESS_WRAP;
    pointWrap.MaxLOD = FLT_MAX;
    ID3D11SamplerState* s = nullptr;
    ASSERT_EQ(device->CreateSamplerState(&pointWrap, &s), S_OK);
    ComPtr<ID3D11SamplerState> sampler = ComPtr<ID3D11SamplerState>::Adopt(s);

    struct Step {
        ID3D11SamplerState* bound;
        float expected[3];
    };
    ID3D11SamplerState* none = nullptr;
    for (const Step& step : {Step{nullptr, {0.5f, 0.0f, 1.0f}}, Step{s, {1.0f, 0.0f, 0.0f}},
                             Step{none, {0.5f, 0.0f, 1.0f}}}) {
        context->CSSetSamplers(0, 1, &step.bound);
        context->Dispatch(1, 1, 1);
        const std::vector<float> got = ReadBackAs<float>(out.get());
        ASSERT_EQ(got.size(), 3u);
        for (int i = 0; i < 3; ++i)
            EXPECT_NEAR(got[i], step.expected[i], 0.01f) << (step.bound ? "point/wrap" : "none") << i;
    }

    // CSGetSamplers: the bound sampler with a reference added, null for an empty slot and
    // for slots past the last.
    context->CSSetSamplers(0, 1, &s);
    ID3D11SamplerState* got[3] = {none, s, s};
    context->CSGetSamplers(0, 2, got);
    EXPECT_EQ(got[0], s);
    EXPECT_EQ(got[1], nullptr);
    if (got[0]) got[0]->Release();
    context->CSGetSamplers(15, 2, got);
    EXPECT_EQ(got[0], nullptr);
    EXPECT_EQ(got[1], nullptr);
    context->CSSetSamplers(0, 1, &none);
}

}  // namespace
}  // namespace gw::test
