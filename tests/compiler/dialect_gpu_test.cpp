// Kernels written in the platform's dialect, run on the device and checked against the same
// computation on the CPU: a bitonic sort in group-shared memory spelled with unsigned int, a
// reduction, loop variables used after their loop, statics of a cbuffer made from its members,
// casts to arrays, a blur whose texel offsets come from its loop counters, and a raw buffer's
// atomics given int arguments.
#include "tests/d3d11/d3d11_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <random>

namespace gw::test {
namespace {

class DialectGpuTest : public DeviceTest {};

TEST_F(DialectGpuTest, BitonicSortSpelledWithUnsignedIntMatchesStdSort) {
    // One group sorts 256 keys in group-shared memory; every integer type is spelled the long
    // way, in declarations, a macro, loop headers and casts.
    ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
#define KEY unsigned int
StructuredBuffer<unsigned int> keys : register(t0);
RWStructuredBuffer<KEY> sorted : register(u0);
groupshared unsigned int slots[256];
[numthreads(256, 1, 1)]
void CS(unsigned int3 thread : SV_GroupThreadID) {
    const unsigned int i = thread.x;
    slots[i] = keys[i];
    GroupMemoryBarrierWithGroupSync();
    for (unsigned int size = 2; size <= 256; size <<= 1) {
        for (unsigned /* stride */ int stride = size >> 1; stride > 0; stride >>= 1) {
            const unsigned int partner = i ^ stride;
            if (partner > i) {
                const bool ascending = (i & size) == 0;
                const unsigned int a = slots[i], b = slots[partner];
                if ((a > b) == ascending) {
                    slots[i] = b;
                    slots[partner] = a;
                }
            }
            GroupMemoryBarrierWithGroupSync();
        }
    }
    sorted[i] = (unsigned int)slots[i];
}
)");
    ASSERT_TRUE(cs);
    std::vector<uint32_t> keys(256);
    std::mt19937 random(7);
    for (uint32_t& key : keys) key = random();
    keys[3] = keys[200] = 0xffffffffu;  // ties and the largest key
    keys[9] = 0;
    ComPtr<ID3D11Buffer> keyBuffer = MakeStructured(4, 256, keys.data());
    std::vector<uint32_t> got =
        RunKernel(cs.get(), 256, 1, {MakeSrv(keyBuffer.get(), 0, 256).get()});
    std::sort(keys.begin(), keys.end());
    EXPECT_EQ(got, keys);
}

TEST_F(DialectGpuTest, GroupReductionMatchesTheCpuSum) {
    // Four groups of 64 each add up their 64 values by halving; the loop's counter is read after
    // the loop, where the platform's compiler keeps it (it ends at 0).
    ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
StructuredBuffer<uint> values : register(t0);
RWStructuredBuffer<uint> sums : register(u0);
groupshared uint partial[64];
[numthreads(64, 1, 1)]
void CS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID) {
    partial[thread.x] = values[group.x * 64 + thread.x];
    GroupMemoryBarrierWithGroupSync();
    for (uint half = 32; half > 0; half >>= 1) {
        if (thread.x < half) partial[thread.x] += partial[thread.x + half];
        GroupMemoryBarrierWithGroupSync();
    }
    if (thread.x == 0) sums[group.x] = partial[0] + half * 1000;
}
)");
    ASSERT_TRUE(cs);
    std::vector<uint32_t> values(256);
    std::mt19937 random(11);
    for (uint32_t& v : values) v = random() % 100000;
    ComPtr<ID3D11Buffer> buffer = MakeStructured(4, 256, values.data());
    std::vector<uint32_t> got = RunKernel(cs.get(), 4, 4, {MakeSrv(buffer.get(), 0, 256).get()});
    for (uint32_t g = 0; g < 4; ++g) {
        const uint32_t expected =
            std::accumulate(values.begin() + g * 64, values.begin() + (g + 1) * 64, 0u);
        EXPECT_EQ(got[g], expected) << "group " << g;
    }
}

TEST_F(DialectGpuTest, LoopVariablesLiveOnAfterTheirLoops) {
    // Each word is a counter read after its loop: alone, after a sibling loop that declared it
    // again (the most recent declaration is the one used), with two counters in one header, in
    // an inner block, and after a loop whose body is a single statement.
    ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
RWStructuredBuffer<int> words : register(u0);
[numthreads(1, 1, 1)]
void CS() {
    int total = 0;
    for (int i = 0; i < 5; ++i) total += i;
    words[0] = i;
    for (int i = 10; i < 13; ++i) total += i;
    words[1] = i;
    for (int a = 0, b = 100; a < 3; ++a, b -= 10) {}
    words[2] = a * 1000 + b;
    {
        [unroll] for (uint k = 1; k < 64; k *= 2) total += k;
        words[3] = k;
    }
    for (int n = 7; n > 0; n -= 2) if (n == 3) break;
    words[4] = n;
    words[5] = total;
}
)");
    ASSERT_TRUE(cs);
    std::vector<uint32_t> got = RunKernel(cs.get(), 6, 1);
    const int expected[] = {5, 13, 3 * 1000 + 70, 64, 3, (0 + 1 + 2 + 3 + 4) + (10 + 11 + 12) + 63};
    for (int w = 0; w < 6; ++w) EXPECT_EQ(int32_t(got[w]), expected[w]) << "word " << w;
}

TEST_F(DialectGpuTest, CbufferStaticsAreMadeFromTheMembers) {
    ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
cbuffer Settings : register(b0) {
    uint4 packed;
    float scale;
    static const uint parts[3] = { packed.x, packed.y * 2, packed.z + packed.w };
    static float scaled = scale * 4;
};
RWStructuredBuffer<uint> words : register(u0);
[numthreads(1, 1, 1)]
void CS() {
    words[0] = parts[0];
    words[1] = parts[1];
    words[2] = parts[2];
    words[3] = uint(scaled);
}
)");
    ASSERT_TRUE(cs);
    struct Settings {
        uint32_t packed[4];
        float scale;
        float pad[3];
    } settings{{3, 40, 500, 6000}, 2.5f, {}};
    ComPtr<ID3D11Buffer> constants = MakeDynamicConstants(sizeof settings);
    WriteDynamic(constants.get(), &settings, sizeof settings);
    std::vector<uint32_t> got = RunKernel(cs.get(), 4, 1, {}, constants.get());
    EXPECT_EQ(got, (std::vector<uint32_t>{3, 80, 6500, 10}));
}

TEST_F(DialectGpuTest, CastsToArraysTakeTheComponents) {
    // A cbuffer static made by a cast from a member, a cast inside an expression, a scalar cast
    // to every element, and a float vector cast to an array of uint.
    ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
cbuffer Settings : register(b0) {
    uint4 packed;
    float2 pair;
    static uint parts[4] = (uint[4])packed;
};
RWStructuredBuffer<uint> words : register(u0);
[numthreads(1, 1, 1)]
void CS() {
    for (uint i = 0; i < 4; ++i) words[i] = parts[i];
    words[4] = ((uint[4])(packed * 2))[3];
    uint same[3] = (uint[3])9;
    words[5] = same[0] + same[2];
    uint fromFloats[2] = (uint[2])pair;
    words[6] = fromFloats[0] * 100 + fromFloats[1];
}
)");
    ASSERT_TRUE(cs);
    struct Settings {
        uint32_t packed[4];
        float pair[2];
        float pad[2];
    } settings{{7, 8, 9, 10}, {3.0f, 4.0f}, {}};
    ComPtr<ID3D11Buffer> constants = MakeDynamicConstants(sizeof settings);
    WriteDynamic(constants.get(), &settings, sizeof settings);
    std::vector<uint32_t> got = RunKernel(cs.get(), 7, 1, {}, constants.get());
    EXPECT_EQ(got, (std::vector<uint32_t>{7, 8, 9, 10, 20, 18, 304}));
}

TEST_F(DialectGpuTest, BlurWithOffsetsFromItsLoopsMatchesTheCpuBlur) {
    // A 3x3 box blur of a texture, each tap a Load whose texel offset is the loop counters: the
    // offsets are constants only once the loops are unrolled.
    constexpr UINT kSize = 16;
    std::vector<uint8_t> rgba(kSize * kSize * 4);
    std::mt19937 random(5);
    for (uint8_t& byte : rgba) byte = uint8_t(random());
    D3D11_TEXTURE2D_DESC desc{};
    desc.Width = desc.Height = kSize;
    desc.MipLevels = desc.ArraySize = 1;
    desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    desc.SampleDesc.Count = 1;
    desc.Usage = D3D11_USAGE_DEFAULT;
    desc.BindFlags = D3D11_BIND_SHADER_RESOURCE;
    D3D11_SUBRESOURCE_DATA data{rgba.data(), kSize * 4, 0};
    ID3D11Texture2D* rawTexture = nullptr;
    ASSERT_EQ(device->CreateTexture2D(&desc, &data, &rawTexture), S_OK);
    ComPtr<ID3D11Texture2D> texture = ComPtr<ID3D11Texture2D>::Adopt(rawTexture);
    ID3D11ShaderResourceView* rawView = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(texture.get(), nullptr, &rawView), S_OK);
    ComPtr<ID3D11ShaderResourceView> view = ComPtr<ID3D11ShaderResourceView>::Adopt(rawView);

    const std::string kernel = R"(
Texture2D<float4> image : register(t0);
RWStructuredBuffer<uint> blurred : register(u0);
[numthreads(16, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID) {
    const int2 p = int2(id.x % 16, id.x / 16);
    if (p.x < 1 || p.y < 1 || p.x > 14 || p.y > 14) { blurred[id.x] = 0; return; }
    float sum = 0;
    for (int y = -1; y <= 1; ++y) {
        for (int x = -1; x <= 1; ++x) sum += image.Load(int3(p, 0), int2(x, y)).g;
    }
    blurred[id.x] = uint(round(sum * 255));
}
)";
    std::vector<uint32_t> expected(kSize * kSize, 0);
    for (UINT y = 1; y + 1 < kSize; ++y) {
        for (UINT x = 1; x + 1 < kSize; ++x) {
            uint32_t sum = 0;
            for (int dy = -1; dy <= 1; ++dy)
                for (int dx = -1; dx <= 1; ++dx) sum += rgba[((y + dy) * kSize + x + dx) * 4 + 1];
            expected[y * kSize + x] = sum;
        }
    }
    // With and without the optimiser: the unrolling is needed either way.
    for (UINT flags : {0u, UINT(D3DCOMPILE_SKIP_OPTIMIZATION)}) {
        ComPtr<ID3D11ComputeShader> cs = CompileKernel(kernel, "blur.hlsl", flags);
        ASSERT_TRUE(cs) << "flags " << flags;
        EXPECT_EQ(RunKernel(cs.get(), kSize * kSize, kSize, {view.get()}), expected)
            << "flags " << flags;
    }
}

}  // namespace
}  // namespace gw::test

namespace gw::test {
namespace {

TEST_F(DialectGpuTest, ByteAddressAtomicsTakeIntegerArguments) {
    // 64 threads update eight counters through the raw buffer's atomics, with int literals and
    // an int variable where the methods take uint, as the platform's compiler takes them, and
    // compare-and-store (which glslang alone drops) as a method and as a function.
    ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
RWByteAddressBuffer counters : register(u0);
groupshared uint stored;
[numthreads(64, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID) {
    if (id.x == 0) stored = 0;
    GroupMemoryBarrierWithGroupSync();
    InterlockedCompareStore(stored, 0, 9);
    GroupMemoryBarrierWithGroupSync();
    if (id.x == 0) counters.Store(32, stored);
    int index = id.x;
    uint before;
    counters.InterlockedAdd(0, 1, before);
    counters.InterlockedMax(4, index);
    counters.InterlockedOr(8 + 4 * (id.x / 32), 1 << (id.x % 32));
    counters.InterlockedMin(16, -1 - index);
    counters.InterlockedCompareStore(20, 0, 7);
    uint seen;
    counters.InterlockedCompareExchange(24, 0, 5, seen);
    counters.InterlockedAdd(28, before < 64 ? 1 : 0);
}
)");
    ASSERT_TRUE(cs);
    const uint32_t start[9] = {0, 0, 0, 0, 0xffffffffu, 0, 0, 0, 0};
    ComPtr<ID3D11Buffer> buffer =
        MakeBuffer(sizeof start, D3D11_USAGE_DEFAULT, D3D11_BIND_UNORDERED_ACCESS, 0,
                   D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS, 0, start);
    D3D11_UNORDERED_ACCESS_VIEW_DESC desc = {};
    desc.Format = DXGI_FORMAT_R32_TYPELESS;
    desc.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
    desc.Buffer.NumElements = 9;
    desc.Buffer.Flags = D3D11_BUFFER_UAV_FLAG_RAW;
    ID3D11UnorderedAccessView* u = nullptr;
    ASSERT_EQ(device->CreateUnorderedAccessView(buffer.get(), &desc, &u), S_OK);
    ComPtr<ID3D11UnorderedAccessView> view = ComPtr<ID3D11UnorderedAccessView>::Adopt(u);
    context->CSSetShader(cs.get(), nullptr, 0);
    context->CSSetUnorderedAccessViews(0, 1, &u, nullptr);
    context->Dispatch(1, 1, 1);
    // The CPU's answers: 64 adds; the largest index; every thread's bit; the least of
    // 0xffffffff - index as uint; the stores that found 0; each thread saw a count below 64;
    // the group-shared compare-and-store.
    EXPECT_EQ(
        ReadBackAs<uint32_t>(buffer.get()),
        (std::vector<uint32_t>{64, 63, 0xffffffffu, 0xffffffffu, 0xffffffffu - 63, 7, 5, 64, 9}));
}

TEST_F(DialectGpuTest, RemaindersTakeTheSignOfTheDividendAsCDoes) {
    // Every sign of dividend and divisor, for %, fmod and % on floats, against the CPU's.
    ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
static const int2 ints[4] = { int2(7, 4), int2(-7, 4), int2(7, -4), int2(-7, -4) };
static const float2 floats[4] = { float2(7.5, 2), float2(-7.5, 2), float2(7.5, -2), float2(-7.5, -2) };
RWStructuredBuffer<uint> words : register(u0);
[numthreads(4, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID) {
    const int2 i = ints[id.x];
    const float2 f = floats[id.x];
    words[id.x * 3 + 0] = asuint(i.x % i.y);
    words[id.x * 3 + 1] = asuint(fmod(f.x, f.y));
    words[id.x * 3 + 2] = asuint(f.x % f.y);
}
)");
    ASSERT_TRUE(cs);
    const std::vector<uint32_t> got = RunKernel(cs.get(), 12, 1);
    const int ints[4][2] = {{7, 4}, {-7, 4}, {7, -4}, {-7, -4}};
    const float floats[4][2] = {{7.5f, 2}, {-7.5f, 2}, {7.5f, -2}, {-7.5f, -2}};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(int32_t(got[k * 3]), ints[k][0] % ints[k][1]);
        float f = 0, g = 0;
        std::memcpy(&f, &got[k * 3 + 1], 4);
        std::memcpy(&g, &got[k * 3 + 2], 4);
        EXPECT_EQ(f, std::fmod(floats[k][0], floats[k][1]));
        EXPECT_EQ(g, std::fmod(floats[k][0], floats[k][1]));
    }
}

}  // namespace
}  // namespace gw::test
