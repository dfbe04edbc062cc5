// Casts of comparisons of matrices written in place, all()/any() of them, && and || on bool
// matrices, ?: with a bool matrix condition and the bit intrinsics on matrices, on the device
// against the CPU.
#include "tests/d3d11/d3d11_test_support.h"

namespace gw::test {
namespace {

class MatrixFormsGpuTest : public DeviceTest {};

// One kernel runs all the forms over six input words, and its output is compared with a list built
// from the same words on the CPU. m is 0, 7, 1, 9 and n is 0, 7, 1, 9, -3, 2, both filled row by
// row.
TEST_F(MatrixFormsGpuTest, RewrittenFormsMatchTheCpu) {
    // Elements 0..5 of the input fill m (uint2x2, first four) and n (int2x3, all six, signed).
    const std::vector<uint32_t> input = {0, 7, 1, 9, uint32_t(-3), 2};
    // Each result is appended through the counter at, so the pushes into expected below must
    // follow the order of these writes exactly. A write added here shifts all later values. The
    // group has a single thread, which keeps the appends sequential.
    const std::string source = R"(
StructuredBuffer<uint> input : register(t0);
RWStructuredBuffer<uint> o : register(u0);
static uint at = 0;
[numthreads(1, 1, 1)]
void CS() {
    uint2x2 m = uint2x2(input[0], input[1], input[2], input[3]);
    int2x3 n = int2x3(input[0], input[1], input[2], input[3], input[4], input[5]);
    uint2x2 c = (uint2x2)(m >= 1);
    int2x3 d = ( int2x3 )(n < 2);
    bool2x2 e = (bool2x2)(m != 9);
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) { o[at++] = c[i][j]; o[at++] = e[i][j] ? 5 : 6; }
    for (int k = 0; k < 6; ++k) o[at++] = d[k / 3][k % 3];
    bool2x2 odd = (bool2x2)(m % 2 == 1);
    bool2x2 both = odd && (m > 1), either = odd || m == 0;
    for (int q = 0; q < 4; ++q) o[at++] = both[q / 2][q % 2] + 2 * either[q / 2][q % 2];
    uint2x2 picked = odd ? m : 5, flipped = odd ? 3u : m + 1;
    bool2x3 positive = (bool2x3)(n > 0);
    int2x3 magnitude = positive ? n : -n;
    for (int p = 0; p < 4; ++p) {
        o[at++] = picked[p / 2][p % 2];
        o[at++] = flipped[p / 2][p % 2];
    }
    for (int s = 0; s < 6; ++s) o[at++] = magnitude[s / 3][s % 3];
    uint2x2 ones = countbits(m), mirrored = reversebits(m), high = firstbithigh(m),
            lowest = firstbitlow(m);
    for (int w = 0; w < 4; ++w) {
        o[at++] = ones[w / 2][w % 2];
        o[at++] = mirrored[w / 2][w % 2];
        o[at++] = high[w / 2][w % 2];
        o[at++] = lowest[w / 2][w % 2];
    }
    int2x3 signedHigh = firstbithigh(n);
    for (int h = 0; h < 6; ++h) o[at++] = signedHigh[h / 3][h % 3];
    uint2x2 low = 2;
    o[at++] = all(m >= 0) + 2 * all(m >= 1) + 4 * any(n < 0) + 8 * any(n > 9) + 16 * all(low != m)
        + 32 * any(m == low);
}
)";
    std::vector<uint32_t> expected;
    // c and e are written in pairs, so the elements 0, 7, 1, 9 give 0 5, 1 5, 1 5 and 1 6.
    for (int k = 0; k < 4; ++k) {
        expected.push_back(input[k] >= 1 ? 1 : 0);
        expected.push_back(input[k] != 9 ? 5 : 6);
    }
    // n is signed in the kernel, so the word is cast first: -3 as unsigned would be huge and not
    // below 2.
    for (int k = 0; k < 6; ++k) expected.push_back(int32_t(input[k]) < 2 ? 1 : 0);
    // both counts 1 and either counts 2. 0 is even but equals 0, giving 2; 1 is odd but not above
    // 1, also 2; 7 and 9 give 3.
    for (int k = 0; k < 4; ++k) {
        const bool odd = input[k] % 2 == 1;
        expected.push_back((odd && input[k] > 1) + 2 * (odd || input[k] == 0));
    }
    for (int k = 0; k < 4; ++k) {
        const bool odd = input[k] % 2 == 1;
        expected.push_back(odd ? input[k] : 5);
        expected.push_back(odd ? 3 : input[k] + 1);
    }
    for (int k = 0; k < 6; ++k) expected.push_back(uint32_t(std::abs(int32_t(input[k]))));
    for (int k = 0; k < 4; ++k) {
        const uint32_t v = input[k];
        // All ones marks that no bit was found, the result expected for element 0. lowest also
        // uses it to tell whether a set bit has been met yet.
        uint32_t mirrored = 0, high = ~0u, lowest = ~0u;
        for (int bit = 0; bit < 32; ++bit) {
            if (!(v >> bit & 1)) continue;
            mirrored |= 1u << (31 - bit);
            // Bits are visited upwards, so the last assignment leaves the highest one. For 9, high
            // is 3, lowest is 0 and mirrored is 0x90000000.
            high = bit;
            if (lowest == ~0u) lowest = bit;
        }
        expected.insert(expected.end(), {uint32_t(__builtin_popcount(v)), mirrored, high, lowest});
    }
    // Signed: the highest bit unlike the sign, -1 when there is none.
    for (int k = 0; k < 6; ++k) {
        // Inverting a negative value turns the search into one for its highest clear bit: -3
        // becomes 2, so high is 1.
        const uint32_t v = int32_t(input[k]) < 0 ? ~input[k] : input[k];
        uint32_t high = ~0u;
        for (int bit = 0; bit < 32; ++bit)
            if (v >> bit & 1) high = bit;
        expected.push_back(high);
    }
    // The sum is 21. The fourth term is 0 because 9 is the largest element of n and the comparison
    // is strict.
    expected.push_back(1 + 0 + 4 + 0 + 16 + 0);  // m holds a 0 and no 2; n holds a -3
    for (const char* profile : {"cs_4_0", "cs_5_0"}) {
        ComPtr<ID3D11ComputeShader> cs = CompileKernel(source, "forms.hlsl", 0, profile);
        ASSERT_TRUE(cs) << profile;
        EXPECT_EQ(RunKernelOnWords(cs.get(), input, UINT(expected.size())), expected) << profile;
    }
}

}  // namespace
}  // namespace gw::test
