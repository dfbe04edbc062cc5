// Integer and bool matrices on the device, against the same arithmetic on the CPU: every
// operation class on uint2x2 and int2x3, in structs, arrays, function parameters and a
// cbuffer, and an endpoint search in the style of a block-compression encoder under cs_4_0
// and cs_5_0.
#include "tests/d3d11/d3d11_test_support.h"

#include <array>
#include <random>

namespace gw::test {
namespace {

// A row-major R x C matrix on the CPU.
template <typename T, int R, int C>
struct Mat {
    // Indexed m[row][column], like the HLSL matrices, and zero unless initialised.
    std::array<std::array<T, C>, R> m{};
    template <typename F>
    Mat Map(F f) const {
        // f gets the value, its row and its column, and its result is converted to T. The source
        // is not changed, so f may also read other elements of the same matrix, as the mul and
        // transpose cases do.
        Mat out;
        for (int i = 0; i < R; ++i)
            for (int j = 0; j < C; ++j) out.m[i][j] = f(m[i][j], i, j);
        return out;
    }
};

class IntegerMatrixGpuTest : public DeviceTest {};

using U22 = Mat<uint32_t, 2, 2>;
using I23 = Mat<int32_t, 2, 3>;

// Appends the elements row by row, the order in which the kernels' Out4 and Out6 write them.
// Signed values become their two's complement words, so the comparison with the device is bit for
// bit.
template <typename T, int R, int C>
void Put(std::vector<uint32_t>* out, const Mat<T, R, C>& a) {
    for (int i = 0; i < R; ++i)
        for (int j = 0; j < C; ++j) out->push_back(static_cast<uint32_t>(a.m[i][j]));
}

// The kernel appends its results through a running index, and the CPU side pushes its own in the
// same order. The two lists match by position alone, so a case added to one side needs its
// counterpart at the same place in the other.
TEST_F(IntegerMatrixGpuTest, EveryOperationClassMatchesTheCpu) {
    ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
StructuredBuffer<uint> input : register(t0);
RWStructuredBuffer<uint> o : register(u0);
struct Pair { uint2x2 m; int s; };
static uint at = 0;
void Out4(uint2x2 t) { o[at++] = t[0][0]; o[at++] = t[0][1]; o[at++] = t[1][0]; o[at++] = t[1][1]; }
void Out6(int2x3 t) { for (int r = 0; r < 2; ++r) for (int c = 0; c < 3; ++c) o[at++] = t[r][c]; }
int2x3 Twice(int2x3 m) { return m * 2; }
void Bump(inout uint2x2 m) { m += 1; }
[numthreads(1, 1, 1)]
void CS() {
    uint x = input[0], y = input[1];
    uint2x2 s = x;
    uint2x2 m = uint2x2(x, y, x + y, 7);
    int2x3 n = int2x3(-3, 5, (int)x, 9, -11, (int)y);
    Out4(s); Out4(m); Out4(m + 1); Out4(m - s); Out4(m * m); Out4(m / 3); Out4(m % 5);
    Out4(-m); Out4(~m); Out4(m << 2); Out4(m >> 1); Out4(m & 6); Out4(m | s); Out4(m ^ 0xffu);
    Out6(n); Out6(-n); Out6(n / 2); Out6(abs(n) % 4); Out6(n >> 1); Out6(Twice(n)); Out6(max(n, 0));
    Out6(n * (int)x);
    bool2x2 b = m > s;
    uint2x2 fromBool = b;
    Out4(fromBool);
    Out4(x > y ? m : s);
    o[at++] = m[1].y; o[at++] = m[1][0]; o[at++] = m._m01; o[at++] = m._21;
    uint2 diagonal = m._m00_m11;
    o[at++] = diagonal.x; o[at++] = diagonal.y;
    uint2x2 w = m;
    w[0] = uint2(8, 9); w[1].x = 10; w._m11 = 11;
    Out4(w);
    w += s; w <<= 1; w ^= 3; w++;
    Out4(w);
    float2x2 f = (float2x2)m;
    o[at++] = asuint(f[1][1]);
    Out4((uint2x2)(f * 0.5));
    uint4 flat = (uint4)m;
    o[at++] = flat.x; o[at++] = flat.y; o[at++] = flat.z; o[at++] = flat.w;
    Out4((uint2x2)uint4(x, 2, 3, y));
    int2x2 corner = (int2x2)n;
    o[at++] = corner[0][0]; o[at++] = corner[0][1]; o[at++] = corner[1][0]; o[at++] = corner[1][1];
    Out4(mul(m, s));
    uint2 mv = mul(m, uint2(x, y));
    uint2 vm = mul(uint2(x, y), m);
    o[at++] = mv.x; o[at++] = mv.y; o[at++] = vm.x; o[at++] = vm.y;
    int3x2 k = int3x2(1, 2, 3, 4, 5, 6);
    int2x2 p = mul(n, k);
    o[at++] = p[0][0]; o[at++] = p[0][1]; o[at++] = p[1][0]; o[at++] = p[1][1];
    Pair pair;
    pair.m = m;
    pair.s = 2;
    Out4(pair.m * pair.s);
    uint2x2 both[2] = { m, s };
    Out4(both[1] + both[0]);
    Bump(m);
    Out4(m);
    bool2x2 same = m == s;
    bool2x2 other = !same;
    uint2x2 sameBits = same, otherBits = other;
    Out4(sameBits); Out4(otherBits);
    o[at++] = any(m) + 2 * all(same) + 4 * any(other);
    uint2x2 old = w++;
    Out4(old); Out4(w);
    Out4(transpose(m));
    uint2x2 two[2] = { m, s };
    uint next = 0;
    two[x & 1] += 3;
    two[next++]++;
    Out4(two[0]); Out4(two[1]);
    o[at++] = next;
}
)");
    ASSERT_TRUE(cs);
    // y is near the top of the range, so sums and products wrap: x + y is 0xfffffffd. Read as an
    // int, y is -16. x is odd, which the indexing by x & 1 near the end relies on.
    const uint32_t x = 13, y = 0xfffffff0u;
    std::vector<uint32_t> want;
    // A scalar assigned to a matrix fills all its elements.
    U22 s = U22{}.Map([&](uint32_t, int, int) { return x; });
    // The braces open, in turn, the Mat, the outer std::array, the array inside it and the first
    // row.
    U22 m{{{{x, y}, {x + y, 7}}}};
    I23 n{{{{-3, 5, int32_t(x)}, {9, -11, int32_t(y)}}}};
    auto with = [&](const U22& a, auto f) {
        return a.Map([&](uint32_t v, int i, int j) { return f(v, i, j); });
    };
    Put(&want, s);
    Put(&want, m);
    Put(&want, with(m, [](uint32_t v, int, int) { return v + 1; }));
    Put(&want, with(m, [&](uint32_t v, int, int) { return v - x; }));
    Put(&want, with(m, [](uint32_t v, int, int) { return v * v; }));
    Put(&want, with(m, [](uint32_t v, int, int) { return v / 3; }));
    Put(&want, with(m, [](uint32_t v, int, int) { return v % 5; }));
    // Unsigned negation wraps modulo 2^32: 7 becomes 0xfffffff9.
    Put(&want, with(m, [](uint32_t v, int, int) { return 0u - v; }));
    Put(&want, with(m, [](uint32_t v, int, int) { return ~v; }));
    Put(&want, with(m, [](uint32_t v, int, int) { return v << 2; }));
    Put(&want, with(m, [](uint32_t v, int, int) { return v >> 1; }));
    Put(&want, with(m, [](uint32_t v, int, int) { return v & 6; }));
    Put(&want, with(m, [&](uint32_t v, int, int) { return v | x; }));
    Put(&want, with(m, [](uint32_t v, int, int) { return v ^ 0xffu; }));
    auto withN = [&](auto f) { return n.Map([&](int32_t v, int, int) { return f(v); }); };
    Put(&want, n);
    Put(&want, withN([](int32_t v) { return -v; }));
    // Division truncates towards zero while the shift two lines down rounds down: -3 / 2 is -1,
    // but -3 >> 1 is -2. Both are listed so that one can't stand in for the other.
    Put(&want, withN([](int32_t v) { return v / 2; }));
    Put(&want, withN([](int32_t v) { return std::abs(v) % 4; }));
    Put(&want, withN([](int32_t v) { return v >> 1; }));
    Put(&want, withN([](int32_t v) { return v * 2; }));
    Put(&want, withN([](int32_t v) { return std::max(v, 0); }));
    // Multiplied as unsigned, where wrapping is defined; the low 32 bits are the same as for a
    // signed product. For the last element that is -16 * 13 = -208.
    Put(&want, withN([&](int32_t v) { return int32_t(uint32_t(v) * x); }));
    // A bool matrix converts to 0 and 1. Here that is 0, 1, 1, 0, as x is not greater than itself
    // and 7 is not greater than 13.
    Put(&want, with(m, [&](uint32_t v, int, int) { return uint32_t(v > x); }));
    // An unsigned compare: 13 > 0xfffffff0 is false, so s is chosen. Compared as signed, 13 > -16
    // would choose m.
    Put(&want, x > y ? m : s);
    // The names starting with _m count from 0 and the others from 1, so _m01 is row 0, column 1,
    // while _21 is row 1, column 0. The last two values are the diagonal _m00_m11.
    for (uint32_t v : {m.m[1][1], m.m[1][0], m.m[0][1], m.m[1][0], m.m[0][0], m.m[1][1]})
        want.push_back(v);
    // The kernel starts w as a copy of m, then replaces all four elements by a row, a component
    // and a named element.
    U22 w{{{{8, 9}, {10, 11}}}};
    Put(&want, w);
    // The four compound assignments in one expression. For the first element: 8 + 13 = 21, shifted
    // 42, xor 3 gives 41, incremented 42.
    w = with(w, [&](uint32_t v, int, int) { return (((v + x) << 1) ^ 3) + 1; });
    Put(&want, w);
    float f11 = float(m.m[1][1]);
    uint32_t bits;
    // The bits of the float, as asuint gives them, not its value converted to an integer.
    std::memcpy(&bits, &f11, 4);
    want.push_back(bits);
    // Halving also keeps the conversion in range: 0xfffffff0 rounds to 2^32 as a float, which a
    // uint can't hold, but half of it is 2^31. The fraction is dropped, so 13 gives 6.
    Put(&want, with(m, [](uint32_t v, int, int) { return uint32_t(float(v) * 0.5f); }));
    Put(&want, m);  // (uint4)m: its components in row order
    Put(&want, U22{{{{x, 2}, {3, y}}}});
    // Casting to a smaller matrix keeps the upper left part, so the third column is dropped.
    for (uint32_t v : {n.m[0][0], n.m[0][1], n.m[1][0], n.m[1][1]}) want.push_back(v);
    // All elements of s are x, so both columns of the product are equal and the column index is
    // not needed.
    Put(&want, with(m, [&](uint32_t, int i, int) { return m.m[i][0] * x + m.m[i][1] * x; }));
    // With the vector on the right, each result is a row of m times the vector; with it on the
    // left, a column of m. The matrix is not symmetric, so swapping the two would show.
    want.push_back(m.m[0][0] * x + m.m[0][1] * y);
    want.push_back(m.m[1][0] * x + m.m[1][1] * y);
    want.push_back(x * m.m[0][0] + y * m.m[1][0]);
    want.push_back(x * m.m[0][1] + y * m.m[1][1]);
    const int32_t k[3][2] = {{1, 2}, {3, 4}, {5, 6}};
    for (int i = 0; i < 2; ++i)
        for (int j = 0; j < 2; ++j) {
            // A 2x3 times a 3x2 matrix gives a 2x2 one. The first element is -3 * 1 + 5 * 3 + 13 *
            // 5 = 77.
            int32_t sum = 0;
            for (int t = 0; t < 3; ++t) sum += n.m[i][t] * k[t][j];
            want.push_back(uint32_t(sum));
        }
    Put(&want, with(m, [](uint32_t v, int, int) { return v * 2; }));
    Put(&want, with(m, [&](uint32_t v, int, int) { return v + x; }));
    Put(&want, with(m, [](uint32_t v, int, int) { return v + 1; }));
    // Bump changed the kernel's m through its inout parameter, so the expected values from here on
    // use the incremented matrix. Moving a case across this line changes its result.
    m = with(m, [](uint32_t v, int, int) { return v + 1; });
    U22 same = with(m, [&](uint32_t v, int, int) { return uint32_t(v == x); });
    Put(&want, same);
    Put(&want, with(same, [](uint32_t v, int, int) { return 1 - v; }));
    bool allSame = true, anyOther = false;
    for (auto& row : same.m)
        for (uint32_t v : row) allSame = allSame && v, anyOther = anyOther || !v;
    // After the increment no element of m equals 13, so same is all zero and other all one: the
    // word is 1 + 0 + 4 = 5.
    want.push_back(1 + 2 * allSame + 4 * anyOther);
    // The postfix form gives the value before the increment, so the old w comes first and the new
    // one after it.
    Put(&want, w);
    Put(&want, with(w, [](uint32_t v, int, int) { return v + 1; }));
    Put(&want, with(m, [&](uint32_t, int i, int j) { return m.m[j][i]; }));
    Put(&want, with(m, [](uint32_t v, int, int) { return v + 1; }));  // two[0], x odd
    Put(&want, with(s, [](uint32_t v, int, int) { return v + 3; }));  // two[1]
    // The index expression next++ must run once although the element is both read and written;
    // running it twice would leave 2 here.
    want.push_back(1);
    std::vector<uint32_t> got = RunKernelOnWords(cs.get(), {x, y}, UINT(want.size()));
    ASSERT_EQ(got.size(), want.size());
    // Compared word by word so that a failure gives the position, which leads to the case in the
    // kernel.
    for (size_t i = 0; i < want.size(); ++i) EXPECT_EQ(got[i], want[i]) << "word " << i;
}

// The buffers are filled word by word from the CPU, so a matrix stored in another layout reads
// wrong values instead of agreeing with itself.
TEST_F(IntegerMatrixGpuTest, BufferMembersKeepThePlatformsPacking) {
    // A cbuffer with the default (column-major) and row_major integer matrices, a bool matrix
    // and a scalar packed into the tail after one, and a structured buffer of uint2x3 that is
    // read, written whole, by row and by element.
    ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
cbuffer Settings : register(b0) {
    int2x3 columns;
    uint after;
    row_major uint2x3 rows;
    bool2x2 flags;
};
StructuredBuffer<uint> input : register(t0);
RWStructuredBuffer<uint> o : register(u0);
RWStructuredBuffer<uint2x3> cells : register(u1);
[numthreads(1, 1, 1)]
void CS() {
    uint at = 0;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) { o[at++] = columns[r][c]; o[at++] = rows[r][c]; }
    o[at++] = after;
    uint2x2 f = flags;
    o[at++] = f[0][0]; o[at++] = f[0][1]; o[at++] = f[1][0]; o[at++] = f[1][1];
    uint2x3 sum = (uint2x3)columns + rows;
    o[at++] = sum._m12;
    uint2x3 cell = cells[0];
    cells[1] = cell * 2;
    cells[2][1] = uint3(7, 8, 9);
    cells[2][0].y = cells[0][1].z + input[0];
    cells[3] = cells[0];
    cells[3]._m02 += 100;
}
)");
    ASSERT_TRUE(cs);
    // The platform's packing: a column-major 2x3 takes three registers of which the last
    // holds two words, so the next scalar shares that register; a row-major 2x3 takes two
    // registers.
    std::vector<uint32_t> constants(4 * 12, 0xdeadbeef);
    // All values differ, so a transposed read can't pass. The words not filled below keep
    // 0xdeadbeef, which makes a read at a wrong offset visible.
    const int32_t columns[2][3] = {{1, -2, 3}, {-4, 5, -6}};
    const uint32_t rows[2][3] = {{10, 20, 30}, {40, 50, 60}};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            // For example, columns[1][2] goes to word 2 * 4 + 1 = 9, and rows[1][0] to word 12 + 4
            // = 16.
            constants[c * 4 + r] = uint32_t(columns[r][c]);  // registers 0-2, column c
            constants[12 + r * 4 + c] = rows[r][c];          // registers 3-4, row r
        }
    constants[10] = 77;  // after: the third word of register 2
    // flags (column-major bool2x2): registers 5-6, column c, row r.
    const uint32_t flags[2][2] = {{1, 0}, {0, 5}};
    // The 5 lands in word 20 + 4 + 1 = 25. It is neither 0 nor 1, and the kernel must still read
    // it as true and write 1.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 2; ++c) constants[20 + c * 4 + r] = flags[r][c];
    ComPtr<ID3D11Buffer> settings = MakeDynamicConstants(UINT(constants.size() * 4));
    WriteDynamic(settings.get(), constants.data(), constants.size() * 4);
    std::vector<uint32_t> cellWords(4 * 6);
    for (uint32_t i = 0; i < 6; ++i) cellWords[i] = 100 + i;  // cells[0]
    ComPtr<ID3D11Buffer> cells = MakeStructured(24, 4, cellWords.data());
    ComPtr<ID3D11UnorderedAccessView> cellView = MakeUav(cells.get(), 0, 4);
    ID3D11UnorderedAccessView* u1 = cellView.get();
    // The cells go to u1 because the kernel writes its plain words to u0.
    context->CSSetUnorderedAccessViews(1, 1, &u1, nullptr);
    // The 18 words are 12 for the two matrices, interleaved, then after, the four flags and one
    // element of the sum.
    std::vector<uint32_t> got = RunKernelOnWords(cs.get(), {1000}, 18, 1, settings.get());
    std::vector<uint32_t> want;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) {
            want.push_back(uint32_t(columns[r][c]));
            want.push_back(rows[r][c]);
        }
    want.push_back(77);
    for (uint32_t v : {1u, 0u, 0u, 1u}) want.push_back(v);
    // _m12 is row 1, column 2: -6 + 60 = 54.
    want.push_back(uint32_t(columns[1][2]) + rows[1][2]);
    EXPECT_EQ(got, want);
    // Structured buffers hold matrices column by column too (the default packing), tightly:
    // element (r, c) of a 2x3 is word 2c + r.
    auto word = [](int cell, int r, int c) { return cell * 6 + c * 2 + r; };
    std::vector<uint32_t> cellsAfter = ReadBackAs<uint32_t>(cells.get());
    std::vector<uint32_t> cellsWant(cellWords);
    for (int i = 0; i < 6; ++i) cellsWant[6 + i] = (100 + i) * 2;
    // One row of a matrix stored by columns is not contiguous: these are words 13, 15 and 17.
    cellsWant[word(2, 1, 0)] = 7, cellsWant[word(2, 1, 1)] = 8, cellsWant[word(2, 1, 2)] = 9;
    // The source element is word 5, which holds 105, so 1105 goes to word 14.
    cellsWant[word(2, 0, 1)] = cellWords[word(0, 1, 2)] + 1000;
    for (int i = 0; i < 6; ++i) cellsWant[18 + i] = 100 + i;
    // Word 22, which held 104 after the copy, so 204.
    cellsWant[word(3, 0, 2)] += 100;
    // Compares the whole buffer, so a write that spills into neighbouring words is caught too:
    // words 12 and 16 must still be 0.
    EXPECT_EQ(cellsAfter, cellsWant);
}

// An endpoint search in the style of a block-compression encoder: per block of 16 texels the
// channel-wise minimum and maximum as a uint2x4, quantised to 5 bits and back with shifts on
// the whole matrix, signed deltas as an int2x3, compares giving bool matrices, and the parts
// packed into one uint4 per block.
constexpr const char* kEndpointKernel = R"(
StructuredBuffer<uint4> texels : register(t0);
RWStructuredBuffer<uint4> blocks : register(u0);

uint2x4 Quantize(uint2x4 color, uint prec) {
    return (((color << 8) + color) * ((1u << prec) - 1) + 32768) >> 16;
}
uint2x4 Unquantize(uint2x4 color, uint prec) {
    color <<= 8 - prec;
    return color | (color >> prec);
}
// The brighter endpoint first, as the index bits want it.
void Order(inout uint2x4 endPoint, inout int2x3 delta) {
    if (endPoint[0].r + endPoint[0].g + endPoint[0].b < endPoint[1].r + endPoint[1].g + endPoint[1].b) {
        endPoint = uint2x4(endPoint[1], endPoint[0]);
        delta = -delta;
    }
}
[numthreads(8, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID) {
    const uint base = id.x * 16;
    uint2x4 endPoint = uint2x4(255, 255, 255, 255, 0, 0, 0, 0);
    for (uint i = 0; i < 16; ++i) {
        uint4 t = texels[base + i];
        endPoint[0] = min(endPoint[0], t);
        endPoint[1] = max(endPoint[1], t);
    }
    uint2x4 q = Quantize(endPoint, 5);
    uint2x4 u = Unquantize(q, 5);
    int2x3 delta = int2x3((int3)u[1].rgb - (int3)u[0].rgb, (int3)u[0].rgb - (int3)u[1].rgb);
    Order(u, delta);
    bool2x4 bright = u >= 128;
    uint2x4 brightBits = bright;
    int2x3 clipped = max(min(delta >> 1, 15), -16);
    uint2x4 parts = (q & 0x1f) << uint2x4(0, 5, 10, 15, 0, 5, 10, 15);
    uint4 word;
    word.x = parts[0].x | parts[0].y | parts[0].z | parts[0].w;
    word.y = parts[1].x | parts[1].y | parts[1].z | parts[1].w;
    word.z = 0;
    for (uint c = 0; c < 4; ++c) word.z |= (brightBits[0][c] << c) | (brightBits[1][c] << (c + 4));
    word.z |= (u._m00 > u._m10 ? 1u : 0u) << 8;
    word.w = 0;
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < 3; ++k) word.w |= (uint(clipped[r][k]) & 0x1f) << (5 * (r * 3 + k));
    blocks[id.x] = word;
}
)";

// The kernel's steps in scalar form, for 16 texels of four words each. Words 0 and 1 of the result
// hold the quantised minimum and maximum, 5 bits per channel; word 2 holds nine compare bits; word
// 3 holds six signed 5-bit deltas.
std::array<uint32_t, 4> EncodeOnCpu(const uint32_t* t) {
    // The start values assume channels from 0 to 255; a larger value would never lower the
    // minimum.
    uint32_t lo[4] = {255, 255, 255, 255}, hi[4] = {0, 0, 0, 0};
    for (int i = 0; i < 16; ++i)
        for (int c = 0; c < 4; ++c) {
            lo[c] = std::min(lo[c], t[i * 4 + c]);
            hi[c] = std::max(hi[c], t[i * 4 + c]);
        }
    uint32_t q[2][4], u[2][4];
    for (int c = 0; c < 4; ++c) {
        const uint32_t e[2] = {lo[c], hi[c]};
        for (int r = 0; r < 2; ++r) {
            // Scales 0..255 to 0..31 with rounding; 31 is the kernel's (1 << 5) - 1. For 255:
            // 65535 * 31 + 32768 = 2064353, and shifted right by 16 that is 31.
            q[r][c] = (((e[r] << 8) + e[r]) * 31 + 32768) >> 16;
            // Back to 8 bits by repeating the top bits at the bottom, so that the ends of the
            // range survive: 31 gives 248 | 7 = 255, and 16 gives 128 | 4 = 132.
            const uint32_t s = q[r][c] << 3;
            u[r][c] = s | (s >> 5);
        }
    }
    int32_t delta[2][3];
    for (int c = 0; c < 3; ++c) {
        delta[0][c] = int32_t(u[1][c]) - int32_t(u[0][c]);
        delta[1][c] = -delta[0][c];
    }
    // Only u and the deltas are exchanged, not q: words 0 and 1 keep the minimum first, while the
    // compare bits see the brighter endpoint first. Equal sums are left alone. The deltas were
    // taken before the exchange, hence the change of sign.
    if (u[0][0] + u[0][1] + u[0][2] < u[1][0] + u[1][1] + u[1][2]) {
        for (int c = 0; c < 4; ++c) std::swap(u[0][c], u[1][c]);
        for (auto& row : delta)
            for (int32_t& d : row) d = -d;
    }
    std::array<uint32_t, 4> word{};
    for (int c = 0; c < 4; ++c) {
        word[0] |= (q[0][c] & 0x1f) << (5 * c);
        word[1] |= (q[1][c] & 0x1f) << (5 * c);
        word[2] |= uint32_t(u[0][c] >= 128) << c | uint32_t(u[1][c] >= 128) << (c + 4);
    }
    // Strictly greater, so equal reds give 0, as in a block of one colour.
    word[2] |= uint32_t(u[0][0] > u[1][0]) << 8;
    for (int r = 0; r < 2; ++r)
        for (int k = 0; k < 3; ++k) {
            // Halved with an arithmetic shift, then held to what 5 signed bits can carry: -255
            // becomes -128, then -16, and is stored as 0x10.
            const int32_t clipped = std::max(std::min(delta[r][k] >> 1, 15), -16);
            word[3] |= (uint32_t(clipped) & 0x1f) << (5 * (r * 3 + k));
        }
    return word;
}

TEST_F(IntegerMatrixGpuTest, EndpointSearchGivesTheCpusBlocksUnderBothProfiles) {
    constexpr int kBlocks = 64;
    std::vector<uint32_t> texels(kBlocks * 16 * 4);
    // A fixed seed, and the standard fixes this generator's sequence, so the texels are the same
    // on each run.
    std::mt19937 random(11);
    for (size_t i = 0; i < texels.size(); ++i) texels[i] = random() & 0xff;
    // Overwrites the first two blocks after the random fill. Their minimum equals their maximum,
    // so the deltas are zero and the endpoints are not exchanged, a case random texels hardly ever
    // give.
    for (int c = 0; c < 4; ++c) {
        for (int i = 0; i < 16; ++i) texels[(0 * 16 + i) * 4 + c] = 0;    // a black block
        for (int i = 0; i < 16; ++i) texels[(1 * 16 + i) * 4 + c] = 255;  // a white one
    }
    std::vector<uint32_t> want;
    for (int b = 0; b < kBlocks; ++b) {
        const std::array<uint32_t, 4> w = EncodeOnCpu(&texels[b * 64]);
        want.insert(want.end(), w.begin(), w.end());
    }
    for (const char* profile : {"cs_4_0", "cs_5_0"}) {
        ComPtr<ID3D11ComputeShader> cs = CompileKernel(kEndpointKernel, "kernel.hlsl", 0, profile);
        ASSERT_TRUE(cs) << profile;
        // The buffers are made anew for each profile, so the first profile's output can't pass for
        // the second's.
        ComPtr<ID3D11Buffer> in = MakeStructured(16, kBlocks * 16, texels.data());
        ComPtr<ID3D11ShaderResourceView> inView = MakeSrv(in.get(), 0, kBlocks * 16);
        ComPtr<ID3D11Buffer> out = MakeStructured(16, kBlocks);
        ComPtr<ID3D11UnorderedAccessView> outView = MakeUav(out.get(), 0, kBlocks);
        context->CSSetShader(cs.get(), nullptr, 0);
        ID3D11ShaderResourceView* t = inView.get();
        context->CSSetShaderResources(0, 1, &t);
        ID3D11UnorderedAccessView* u = outView.get();
        context->CSSetUnorderedAccessViews(0, 1, &u, nullptr);
        // A group has 8 threads and each thread encodes one block, so 8 groups cover the 64
        // blocks.
        context->Dispatch(kBlocks / 8, 1, 1);
        EXPECT_EQ(ReadBackAs<uint32_t>(out.get()), want) << profile;
    }
}

// The two threads each write their own group-shared entry, wait at the barrier and then read the
// other's. Without the barrier the values read could be from before the write.
TEST_F(IntegerMatrixGpuTest, EncoderPatternsMatchTheCpu) {
    // Rows passed to inout vector parameters, out matrix parameters, arrays of matrices indexed
    // at run time, a static table of matrices, and matrices in a group-shared struct.
    ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
StructuredBuffer<uint> input : register(t0);
RWStructuredBuffer<uint> o : register(u0);
void Swap(inout uint4 a, inout uint4 b) { uint4 t = a; a = b; b = t; }
void Split(uint2x4 e, out int2x3 q, out uint2x4 r) { q = (int2x3)e; r = e >> 1; }
struct Shared { float3 pixel; uint2x4 endPoint; int2x3 delta[2]; };
groupshared Shared cache[2];
static const int2x3 table[2] = { int2x3(1, 2, 3, 4, 5, 6), int2x3(-1, -2, -3, -4, -5, -6) };
[numthreads(2, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID) {
    uint x = input[0], y = input[1];
    uint2x4 e = uint2x4(x + id.x, 1, 2, 3, y, 5, 6, 7);
    Swap(e[0], e[1]);
    int2x3 q;
    uint2x4 r;
    Split(e, q, r);
    uint i = (x + id.x) & 1;
    int2x3 pair[2];
    pair[i] = q;
    pair[1 - i] = table[i];
    cache[id.x].endPoint = e;
    cache[id.x].delta[1] = pair[0] + table[1];
    GroupMemoryBarrierWithGroupSync();
    const uint other = 1 - id.x;
    uint at = id.x * 6;
    o[at++] = cache[other].endPoint[1].x;
    o[at++] = cache[other].endPoint[0][2];
    o[at++] = cache[other].delta[1][1][2];
    o[at++] = r[1][3];
    o[at++] = pair[i][1][1];
    o[at++] = pair[1 - i][0][2];
}
)");
    ASSERT_TRUE(cs);
    // x is odd, so the run-time index i is 1 in thread 0 and 0 in thread 1, and both elements of
    // the array are written through it.
    const uint32_t x = 9, y = 40;
    std::vector<uint32_t> want;
    for (uint32_t t = 0; t < 2; ++t) {
        auto endPoint = [&](uint32_t thread) {
            // After the swap: row 0 is (y, 5, 6, 7), row 1 is (x + thread, 1, 2, 3).
            return std::array<std::array<uint32_t, 4>, 2>{{{y, 5, 6, 7}, {x + thread, 1, 2, 3}}};
        };
        const int32_t table[2][2][3] = {{{1, 2, 3}, {4, 5, 6}}, {{-1, -2, -3}, {-4, -5, -6}}};
        auto pairs = [&](uint32_t thread, int element, int row, int column) {
            const uint32_t i = (x + thread) & 1;
            // pair[i] holds the first three columns of the swapped endpoints. The other element
            // holds table[i], chosen by i and not by the element's own index.
            if (uint32_t(element) == i) return int32_t(endPoint(thread)[row][column]);
            return table[i][row][column];
        };
        const uint32_t other = 1 - t;
        want.push_back(endPoint(other)[1][0]);
        want.push_back(endPoint(other)[0][2]);
        // Built from the other thread's pair[0]. For t = 0 that thread has i = 0, so the value is
        // 2 - 6 = -4; for t = 1 it is -6 - 6 = -12.
        want.push_back(uint32_t(pairs(other, 0, 1, 2) + table[1][1][2]));
        want.push_back(endPoint(t)[1][3] >> 1);
        want.push_back(uint32_t(pairs(t, int((x + t) & 1), 1, 1)));
        want.push_back(uint32_t(pairs(t, int(1 - ((x + t) & 1)), 0, 2)));
    }
    EXPECT_EQ(RunKernelOnWords(cs.get(), {x, y}, 12), want);
}

// The same struct has two layouts, in 16-byte registers in the cbuffer and tightly packed in the
// structured buffer, and the kernel adds a matrix from each.
TEST_F(IntegerMatrixGpuTest, StructsInBuffersHoldTheirMatricesInThePlatformsPacking) {
    // A struct with an int2x3 in a cbuffer and in a structured buffer, also used as a local.
    ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
struct Cell { uint tag; int2x3 m; };
cbuffer Settings : register(b0) { Cell first; };
StructuredBuffer<Cell> cells : register(t0);
RWStructuredBuffer<uint> o : register(u0);
[numthreads(1, 1, 1)]
void CS() {
    Cell local = cells[1];
    local.m += first.m;
    uint at = 0;
    o[at++] = first.tag;
    o[at++] = local.tag;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) o[at++] = local.m[r][c];
}
)");
    ASSERT_TRUE(cs);
    const int32_t a[2][3] = {{1, -2, 3}, {-4, 5, -6}};
    const int32_t b[2][3] = {{10, 20, 30}, {40, 50, 60}};
    // cbuffer: tag in register 0, then the column-major int2x3 from register 1, one column per
    // register.
    std::vector<uint32_t> constants(16, 0);
    // Words 1 to 3 stay unused, since the matrix starts at the next register.
    constants[0] = 7;
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) constants[4 + c * 4 + r] = uint32_t(a[r][c]);
    ComPtr<ID3D11Buffer> settings = MakeDynamicConstants(UINT(constants.size() * 4));
    WriteDynamic(settings.get(), constants.data(), constants.size() * 4);
    // Structured buffer: 28-byte records, the matrix column by column after the tag.
    std::vector<uint32_t> records(2 * 7, 0);
    // Record 0 stays all zero, so reading the wrong record would lose both the tag and the matrix.
    records[7] = 9;
    // b[1][2] goes to word 7 + 1 + 4 + 1 = 13, the last of the second record.
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) records[7 + 1 + c * 2 + r] = uint32_t(b[r][c]);
    // The tag 7 comes from the cbuffer and 9 from the structured buffer; the sums follow row by
    // row, whatever the layout in memory.
    std::vector<uint32_t> want = {7, 9};
    for (int r = 0; r < 2; ++r)
        for (int c = 0; c < 3; ++c) want.push_back(uint32_t(a[r][c] + b[r][c]));
    ComPtr<ID3D11Buffer> in = MakeStructured(28, 2, records.data());
    ComPtr<ID3D11ShaderResourceView> inView = MakeSrv(in.get(), 0, 2);
    ComPtr<ID3D11Buffer> out = MakeStructured(4, UINT(want.size()));
    ComPtr<ID3D11UnorderedAccessView> outView = MakeUav(out.get(), 0, UINT(want.size()));
    context->CSSetShader(cs.get(), nullptr, 0);
    ID3D11ShaderResourceView* t = inView.get();
    context->CSSetShaderResources(0, 1, &t);
    ID3D11Buffer* b0 = settings.get();
    context->CSSetConstantBuffers(0, 1, &b0);
    ID3D11UnorderedAccessView* u = outView.get();
    context->CSSetUnorderedAccessViews(0, 1, &u, nullptr);
    context->Dispatch(1, 1, 1);
    EXPECT_EQ(ReadBackAs<uint32_t>(out.get()), want);
}

}  // namespace
}  // namespace gw::test
