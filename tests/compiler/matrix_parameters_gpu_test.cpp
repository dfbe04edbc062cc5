// Matrices spelled matrix<T, R, C> and matrix arguments of another element type than their
// parameter's, on the device against the same conversions on the CPU: uint to int, int to
// uint, uint to bool, float (and a float scalar) to int, two parameters converted at once, and
// a function the source overloads itself, whose own overloads are kept; under cs_4_0 and
// cs_5_0.
#include "tests/d3d11/d3d11_test_support.h"

namespace gw::test {
namespace {

class MatrixParametersGpuTest : public DeviceTest {};

constexpr char kSource[] = R"(
StructuredBuffer<uint> input : register(t0);
RWStructuredBuffer<uint> o : register(u0);
static uint at = 0;
void Out4(uint2x2 t) { o[at++] = t[0][0]; o[at++] = t[0][1]; o[at++] = t[1][0]; o[at++] = t[1][1]; }
void Out32(matrix<int, 3, 2> t) { for (int r = 0; r < 3; ++r) for (int c = 0; c < 2; ++c) o[at++] = t[r][c]; }
void Flags(bool2x2 b) { Out4(b); }
int2x2 Twice(int2x2 k) { return k * 2; }
uint3x2 Halve(in uint3x2 m) { return m / 2; }
uint Corners(matrix<int, 3, 2> a, uint2x2 b) { return a[0][0] + a[2][1] + b[0][0] + b[1][1]; }
uint Pick(int2x2 k) { return 100 + k[0][0]; }
uint Pick(uint2x2 k) { return 200 + k[0][0]; }
[numthreads(1, 1, 1)]
void CS() {
    uint x = input[0], y = input[1];
    int z = (int)input[2];
    matrix<uint, 2, 2> mu = matrix<uint, 2, 2>(x, y, x + y, 7);
    matrix<int, 3, 2> mi = matrix<int, 3, 2>(z, 2, (int)x, -4, 5, (int)y);
    matrix<bool, 2, 2> mb = mu > 6;
    Out4(mu + 1); Out32(mi * 2); Flags(mb);
    Out4(Twice(mu)); Flags(mu - 5); Out32(Halve(mi));
    Out4(Twice(-1.0)); Out4(Twice(float2x2(-1.5, 2.5, 3, 4)));
    o[at++] = Corners(uint3x2(1, 2, 3, 4, 5, 6), int2x2(-1, 0, 0, 9));
    o[at++] = Pick(mu); o[at++] = Pick((int2x2)mu);
}
)";

TEST_F(MatrixParametersGpuTest, TemplateSpellingsAndConvertedArgumentsMatchTheCpu) {
    const uint32_t x = 5, y = 6;
    const int32_t z = -7;
    const uint32_t mu[4] = {x, y, x + y, 7};
    const int32_t mi[6] = {z, 2, int32_t(x), -4, 5, int32_t(y)};
    std::vector<uint32_t> expected;
    for (uint32_t v : mu) expected.push_back(v + 1);
    for (int32_t v : mi) expected.push_back(uint32_t(v * 2));
    for (uint32_t v : mu) expected.push_back(v > 6);
    for (uint32_t v : mu) expected.push_back(uint32_t(int32_t(v) * 2));  // uint to int
    for (uint32_t v : mu) expected.push_back(v - 5 != 0);                // uint to bool
    for (int32_t v : mi) expected.push_back(uint32_t(v) / 2);            // int to uint, back
    for (int i = 0; i < 4; ++i) expected.push_back(uint32_t(int32_t(-1.0f) * 2));
    for (float f : {-1.5f, 2.5f, 3.0f, 4.0f}) expected.push_back(uint32_t(int32_t(f) * 2));
    expected.push_back(1u + 6u + uint32_t(-1) + 9u);
    expected.push_back(200 + mu[0]);
    expected.push_back(100 + mu[0]);

    for (const char* profile : {"cs_4_0", "cs_5_0"}) {
        ComPtr<ID3D11ComputeShader> cs = CompileKernel(kSource, "kernel.hlsl", 0, profile);
        ASSERT_TRUE(cs) << profile;
        EXPECT_EQ(RunKernelOnWords(cs.get(), {x, y, uint32_t(z)}, UINT(expected.size())), expected)
            << profile;
    }
}

}  // namespace
}  // namespace gw::test
