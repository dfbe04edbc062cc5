// Kernels compiled from HLSL and dispatched on the real driver, results read back through a
// staging buffer and checked against what the CPU wrote: Direct3D's tight structured-buffer
// strides, Direct3D constant-buffer offsets, reads outside a view giving 0 and writes outside
// it dropped, unbound slots, renamed constant buffers, and the program's dispatch size.
#include "d3d11_test_support.h"

#include <cstring>
#include <numeric>

namespace gw::test {
namespace {

class ComputeTest : public DeviceTest {
  protected:
    void Bind(ID3D11ComputeShader* cs, std::initializer_list<ID3D11Buffer*> cbs,
              std::initializer_list<ID3D11ShaderResourceView*> srvs,
              std::initializer_list<ID3D11UnorderedAccessView*> uavs) {
        context->CSSetShader(cs, nullptr, 0);
        std::vector<ID3D11Buffer*> b(cbs);
        std::vector<ID3D11ShaderResourceView*> t(srvs);
        std::vector<ID3D11UnorderedAccessView*> u(uavs);
        if (!b.empty()) context->CSSetConstantBuffers(0, UINT(b.size()), b.data());
        if (!t.empty()) context->CSSetShaderResources(0, UINT(t.size()), t.data());
        if (!u.empty()) context->CSSetUnorderedAccessViews(0, UINT(u.size()), u.data(), nullptr);
    }
};

TEST_F(ComputeTest, StructuredBuffersUseDirect3DStrides) {
    // float3 elements 12 bytes apart, and { int3; float4; } records of 28 bytes with the
    // float4 at byte 12: the kernel copies every component out word by word.
    constexpr UINT kCount = 13;
    std::vector<float> points(3 * kCount);
    std::iota(points.begin(), points.end(), 0.25f);
    struct Face {
        int32_t index[3];
        float plane[4];
    };
    static_assert(sizeof(Face) == 28);
    std::vector<Face> faces(kCount);
    for (UINT i = 0; i < kCount; ++i)
        faces[i] = {{int32_t(i), -int32_t(i) - 1, int32_t(1000 + i)},
                    {0.5f * i, -1.5f, 2.0f + i, -3.25f * i}};

    ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
struct Face { int3 index; float4 plane; };
StructuredBuffer<float3> points : register(t0);
StructuredBuffer<Face> faces : register(t1);
RWStructuredBuffer<uint> words : register(u0);
[numthreads(4, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID) {
    uint i = id.x;
    if (i >= 13) return;
    float3 p = points[i];
    words[i * 10 + 0] = asuint(p.x);
    words[i * 10 + 1] = asuint(p.y);
    words[i * 10 + 2] = asuint(p.z);
    Face f = faces[i];
    words[i * 10 + 3] = asuint(f.index.x);
    words[i * 10 + 4] = asuint(f.index.y);
    words[i * 10 + 5] = asuint(f.index.z);
    words[i * 10 + 6] = asuint(f.plane.x);
    words[i * 10 + 7] = asuint(f.plane.y);
    words[i * 10 + 8] = asuint(f.plane.z);
    words[i * 10 + 9] = asuint(f.plane.w);
}
)");
    ASSERT_TRUE(cs);
    ComPtr<ID3D11Buffer> pointBuffer = MakeStructured(12, kCount, points.data());
    ComPtr<ID3D11Buffer> faceBuffer = MakeStructured(28, kCount, faces.data());
    ComPtr<ID3D11Buffer> out = MakeStructured(4, 10 * kCount);
    auto pointView = MakeSrv(pointBuffer.get(), 0, kCount);
    auto faceView = MakeSrv(faceBuffer.get(), 0, kCount);
    auto outView = MakeUav(out.get(), 0, 10 * kCount);
    Bind(cs.get(), {}, {pointView.get(), faceView.get()}, {outView.get()});
    context->Dispatch(4, 1, 1);

    std::vector<uint32_t> got = ReadBackAs<uint32_t>(out.get());
    ASSERT_EQ(got.size(), 10 * kCount);
    for (UINT i = 0; i < kCount; ++i) {
        std::vector<uint32_t> expected(10);
        std::memcpy(&expected[0], &points[3 * i], 12);
        std::memcpy(&expected[3], &faces[i], 28);
        EXPECT_EQ(std::vector<uint32_t>(got.begin() + 10 * i, got.begin() + 10 * i + 10), expected)
            << "element " << i;
    }
}

TEST_F(ComputeTest, ConstantBufferMembersSitAtDirect3DOffsets) {
    // Byte offsets as Direct3D packs them; the kernel writes each member out in order.
    ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
cbuffer Frame : register(b0) {
    float4x4 m;      // 0, column-major
    float3 v;        // 64
    int after;       // 76: shares v's register
    float a[3];      // 80, 96, 112
    float b;         // 116: the tail of the array's last register
    float2 c;        // 120
    float3 d;        // 128: does not fit after c
    float4 pad[16];  // 144
    float3 e;        // 400
    int width;       // 412
};
RWStructuredBuffer<uint> words : register(u0);
[numthreads(1, 1, 1)]
void CS() {
    for (uint r = 0; r < 4; ++r)
        for (uint k = 0; k < 4; ++k) words[r * 4 + k] = asuint(m[r][k]);
    words[16] = asuint(v.x); words[17] = asuint(v.y); words[18] = asuint(v.z);
    words[19] = asuint(after);
    words[20] = asuint(a[0]); words[21] = asuint(a[1]); words[22] = asuint(a[2]);
    words[23] = asuint(b);
    words[24] = asuint(c.x); words[25] = asuint(c.y);
    words[26] = asuint(d.x); words[27] = asuint(d.y); words[28] = asuint(d.z);
    words[29] = asuint(pad[15].w);
    words[30] = asuint(e.x); words[31] = asuint(e.y); words[32] = asuint(e.z);
    words[33] = asuint(width);
}
)");
    ASSERT_TRUE(cs);
    // Every 32-bit word of the 416 bytes holds its own index + 1000: the kernel's output then
    // names the byte offset each member was read from.
    std::vector<uint32_t> record(104);
    std::iota(record.begin(), record.end(), 1000u);
    ComPtr<ID3D11Buffer> constants = MakeDynamicConstants(416);
    WriteDynamic(constants.get(), record.data(), 416);
    ComPtr<ID3D11Buffer> out = MakeStructured(4, 34);
    auto outView = MakeUav(out.get(), 0, 34);
    Bind(cs.get(), {constants.get()}, {}, {outView.get()});
    context->Dispatch(1, 1, 1);

    std::vector<uint32_t> expectedOffsets;
    for (uint32_t r = 0; r < 4; ++r)
        for (uint32_t k = 0; k < 4; ++k) expectedOffsets.push_back(k * 16 + r * 4);  // m[r][k]
    for (uint32_t off : {64u, 68u, 72u, 76u, 80u, 96u, 112u, 116u, 120u, 124u, 128u, 132u, 136u,
                         396u, 400u, 404u, 408u, 412u})
        expectedOffsets.push_back(off);
    std::vector<uint32_t> got = ReadBackAs<uint32_t>(out.get());
    ASSERT_EQ(got.size(), expectedOffsets.size());
    for (size_t i = 0; i < got.size(); ++i)
        EXPECT_EQ(got[i], 1000 + expectedOffsets[i] / 4) << "output word " << i;
}

TEST_F(ComputeTest, AccessOutsideAViewReadsZeroAndDropsWrites) {
    // Views cover elements 4..7 of 12-element buffers; the kernel reads and writes view
    // indices 0..11, so 4..11 of the view lie outside it.
    std::vector<uint32_t> input(12), initial(12);
    std::iota(input.begin(), input.end(), 100u);
    std::iota(initial.begin(), initial.end(), 500u);
    ComPtr<ID3D11Buffer> in = MakeStructured(4, 12, input.data());
    ComPtr<ID3D11Buffer> target = MakeStructured(4, 12, initial.data());
    ComPtr<ID3D11Buffer> seen = MakeStructured(4, 12);
    auto inView = MakeSrv(in.get(), 4, 4);
    auto targetView = MakeUav(target.get(), 4, 4);
    auto seenView = MakeUav(seen.get(), 0, 12);
    ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
StructuredBuffer<uint> source : register(t0);
RWStructuredBuffer<uint> target : register(u0);
RWStructuredBuffer<uint> seen : register(u1);
[numthreads(12, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID) {
    seen[id.x] = source[id.x];
    target[id.x] = 7;
}
)");
    ASSERT_TRUE(cs);
    Bind(cs.get(), {}, {inView.get()}, {targetView.get(), seenView.get()});
    context->Dispatch(1, 1, 1);

    std::vector<uint32_t> expectSeen = {104, 105, 106, 107, 0, 0, 0, 0, 0, 0, 0, 0};
    EXPECT_EQ(ReadBackAs<uint32_t>(seen.get()), expectSeen);
    std::vector<uint32_t> expectTarget = initial;
    for (int i = 4; i < 8; ++i) expectTarget[i] = 7;
    EXPECT_EQ(ReadBackAs<uint32_t>(target.get()), expectTarget);
}

TEST_F(ComputeTest, UnboundSlotsReadZero) {
    ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
cbuffer Never : register(b1) { float4 never; int neverInt; };
StructuredBuffer<float3> missing : register(t2);
RWStructuredBuffer<uint> nowhere : register(u1);
RWStructuredBuffer<uint> words : register(u0);
[numthreads(1, 1, 1)]
void CS() {
    nowhere[3] = 9;
    words[0] = asuint(never.x + never.w);
    words[1] = asuint(neverInt);
    words[2] = asuint(missing[0].x + missing[5].z);
    words[3] = nowhere[3];
}
)");
    ASSERT_TRUE(cs);
    const uint32_t ones[4] = {1, 1, 1, 1};
    ComPtr<ID3D11Buffer> out = MakeStructured(4, 4, ones);
    auto outView = MakeUav(out.get(), 0, 4);
    Bind(cs.get(), {}, {}, {outView.get()});
    context->Dispatch(1, 1, 1);
    EXPECT_EQ(ReadBackAs<uint32_t>(out.get()), (std::vector<uint32_t>{0, 0, 0, 0}));
}

TEST_F(ComputeTest, EachDispatchSeesTheConstantsMappedBeforeIt) {
    // Five discards and dispatches recorded back to back, one read-back at the end: every
    // dispatch must see its own constants although none has run when the next map happens.
    ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
cbuffer Step : register(b0) { uint slot; uint value; };
RWStructuredBuffer<uint> words : register(u0);
[numthreads(1, 1, 1)]
void CS() { words[slot] = value; }
)");
    ASSERT_TRUE(cs);
    ComPtr<ID3D11Buffer> constants = MakeDynamicConstants(16);
    ComPtr<ID3D11Buffer> out = MakeStructured(4, 5);
    auto outView = MakeUav(out.get(), 0, 5);
    for (uint32_t k = 0; k < 5; ++k) {
        const uint32_t step[4] = {k, 10 * k + 3, 0, 0};
        WriteDynamic(constants.get(), step, sizeof step);
        Bind(cs.get(), {constants.get()}, {}, {outView.get()});
        context->Dispatch(1, 1, 1);
    }
    EXPECT_EQ(ReadBackAs<uint32_t>(out.get()), (std::vector<uint32_t>{3, 13, 23, 33, 43}));
}

TEST_F(ComputeTest, ALongRunOfDispatchesWithoutAWaitAllTakeEffect) {
    // More commands than one batch holds: the layer submits on its own along the way, and
    // every dispatch still sees its own constants and the result of the one before it.
    ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
cbuffer Step : register(b0) { uint value; };
RWStructuredBuffer<uint> words : register(u0);
[numthreads(1, 1, 1)]
void CS() { words[0] = words[0] * 3 + value; words[1] += 1; }
)");
    ASSERT_TRUE(cs);
    ComPtr<ID3D11Buffer> constants = MakeDynamicConstants(16);
    ComPtr<ID3D11Buffer> out = MakeStructured(4, 2);
    auto outView = MakeUav(out.get(), 0, 2);
    uint32_t expected = 0;
    constexpr uint32_t kDispatches = 2500;
    for (uint32_t k = 0; k < kDispatches; ++k) {
        const uint32_t step[4] = {k, 0, 0, 0};
        WriteDynamic(constants.get(), step, sizeof step);
        ID3D11Buffer* cb = constants.get();
        ID3D11UnorderedAccessView* uav = outView.get();
        context->CSSetShader(cs.get(), nullptr, 0);
        context->CSSetConstantBuffers(0, 1, &cb);
        context->CSSetUnorderedAccessViews(0, 1, &uav, nullptr);
        context->Dispatch(1, 1, 1);
        expected = expected * 3 + k;  // wraps like the kernel's 32-bit arithmetic
    }
    EXPECT_EQ(ReadBackAs<uint32_t>(out.get()), (std::vector<uint32_t>{expected, kDispatches}));
}

TEST_F(ComputeTest, FullFrameDispatchWritesEveryElementOnce) {
    // The program's shape: one group per pixel of a 284 x 261 client area, index from the
    // group and the width in the constants.
    constexpr UINT kWidth = 284, kHeight = 261;
    ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
cbuffer Frame : register(b0) { float3 unused; int width; };
RWStructuredBuffer<uint> hits : register(u0);
RWStructuredBuffer<uint> where : register(u1);
[numthreads(1, 1, 1)]
void CS(uint3 group : SV_GroupID) {
    uint i = group.y * width + group.x;
    InterlockedAdd(hits[i], 1);
    where[i] = (group.y << 16) | group.x;
}
)");
    ASSERT_TRUE(cs);
    const int32_t frame[4] = {0, 0, 0, int32_t(kWidth)};
    ComPtr<ID3D11Buffer> constants = MakeDynamicConstants(16);
    WriteDynamic(constants.get(), frame, sizeof frame);
    ComPtr<ID3D11Buffer> hits = MakeStructured(4, kWidth * kHeight);
    ComPtr<ID3D11Buffer> where = MakeStructured(4, kWidth * kHeight);
    auto hitsView = MakeUav(hits.get(), 0, kWidth * kHeight);
    auto whereView = MakeUav(where.get(), 0, kWidth * kHeight);
    Bind(cs.get(), {constants.get()}, {}, {hitsView.get(), whereView.get()});
    context->Dispatch(kWidth, kHeight, 1);

    std::vector<uint32_t> counts = ReadBackAs<uint32_t>(hits.get());
    std::vector<uint32_t> places = ReadBackAs<uint32_t>(where.get());
    ASSERT_EQ(counts.size(), size_t(kWidth) * kHeight);
    size_t wrong = 0;
    for (UINT y = 0; y < kHeight; ++y)
        for (UINT x = 0; x < kWidth; ++x) {
            size_t i = size_t(y) * kWidth + x;
            if (counts[i] != 1 || places[i] != ((y << 16) | x)) {
                if (wrong++ < 5)
                    ADD_FAILURE() << "pixel (" << x << ", " << y << "): count " << counts[i];
            }
        }
    EXPECT_EQ(wrong, 0u);
}

}  // namespace
}  // namespace gw::test
