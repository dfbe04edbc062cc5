// The views compute programs bind, on the real driver: typed buffer reads and writes with their
// format conversions, raw buffers loaded and stored at byte offsets, RWTexture2D writes read
// back through a staging texture, and what reads and writes outside a view do (zero, nothing).
// Expected values come from the CPU: the format rules (UNORM bytes, IEEE halfs) applied to the
// values the kernel was given.
#include "d3d11_test_support.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace gw::test {
namespace {

// IEEE half of a float that a half holds exactly (the test's values are chosen so).
uint16_t HalfOf(float f) {
    // Rebuilds the number field by field. The sign moves from bit 31 to bit 15, the exponent
    // changes bias from 127 to 15, and the top 10 of the 23 mantissa bits are kept. The dropped
    // bits are not rounded, so the result is right only for values a half holds exactly, with a
    // magnitude of at most 65504. For example 0.25 has the float exponent 125, which becomes 13
    // and gives 0x3400.
    uint32_t bits;
    std::memcpy(&bits, &f, 4);
    const uint32_t sign = (bits >> 16) & 0x8000u;
    const int exponent = int((bits >> 23) & 0xff) - 127 + 15;
    const uint32_t mantissa = bits & 0x7fffffu;
    // Zero has no implicit leading one, so it leaves before the exponent is used. Its sign
    // survives: -0.0f gives 0x8000, which the tests need where they negate an index of 0.
    if ((bits & 0x7fffffffu) == 0) return uint16_t(sign);
    // Below 2^-14 a half is subnormal, so the implicit one is written out and shifted into the
    // mantissa. 2^-15 reaches here with exponent 0 and shifts 0x800000 by 14, giving 0x200.
    if (exponent <= 0) return uint16_t(sign | ((mantissa | 0x800000u) >> (14 - exponent)));
    // 1000 is 1.953125 * 2^9: the exponent becomes 24 and the mantissa 0x3D0, together 0x63D0.
    return uint16_t(sign | (uint32_t(exponent) << 10) | (mantissa >> 13));
}

// Direct3D's float to UNORM8: clamped to [0, 1], scaled, rounded to nearest.
uint8_t UnormOf(float f) { return uint8_t(std::lround(std::clamp(f, 0.0f, 1.0f) * 255.0f)); }

// The helpers fill in one description each and hand the new object to a ComPtr. They check with
// EXPECT because ASSERT cannot be used in a function that returns a value, so after a failed
// creation the test goes on and the caller must check the result if it depends on it.
class ViewsTest : public DeviceTest {
  protected:
    // `first` and `count` are in elements of `format`, not bytes: element 1 of R32G32B32A32_FLOAT
    // starts 16 bytes into the buffer.
    ComPtr<ID3D11ShaderResourceView> TypedSrv(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT first,
                                              UINT count) {
        D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
        desc.Format = format;
        desc.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
        desc.Buffer.FirstElement = first;
        desc.Buffer.NumElements = count;
        ID3D11ShaderResourceView* view = nullptr;
        EXPECT_EQ(device->CreateShaderResourceView(buffer, &desc, &view), S_OK);
        return ComPtr<ID3D11ShaderResourceView>::Adopt(view);
    }
    // Serves typed and raw views alike. A raw view passes R32_TYPELESS with
    // D3D11_BUFFER_UAV_FLAG_RAW, and then `first` and `count` are in 32-bit words.
    ComPtr<ID3D11UnorderedAccessView> BufferUav(ID3D11Buffer* buffer, DXGI_FORMAT format,
                                                UINT first, UINT count, UINT flags = 0) {
        D3D11_UNORDERED_ACCESS_VIEW_DESC desc{};
        desc.Format = format;
        desc.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
        desc.Buffer.FirstElement = first;
        desc.Buffer.NumElements = count;
        desc.Buffer.Flags = flags;
        ID3D11UnorderedAccessView* view = nullptr;
        EXPECT_EQ(device->CreateUnorderedAccessView(buffer, &desc, &view), S_OK);
        return ComPtr<ID3D11UnorderedAccessView>::Adopt(view);
    }
    // A raw shader resource view needs the BUFFEREX dimension, since the plain BUFFER one has no
    // field for the raw flag. `first` and `count` are in 32-bit words, while the shader addresses
    // the view in bytes from its first word.
    ComPtr<ID3D11ShaderResourceView> RawSrv(ID3D11Buffer* buffer, UINT first, UINT count) {
        D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
        desc.Format = DXGI_FORMAT_R32_TYPELESS;
        desc.ViewDimension = D3D11_SRV_DIMENSION_BUFFEREX;
        desc.BufferEx = {first, count, D3D11_BUFFEREX_SRV_FLAG_RAW};
        ID3D11ShaderResourceView* view = nullptr;
        EXPECT_EQ(device->CreateShaderResourceView(buffer, &desc, &view), S_OK);
        return ComPtr<ID3D11ShaderResourceView>::Adopt(view);
    }
    // Both bind flags are set so that one helper makes inputs and outputs. `misc` must carry
    // ALLOW_RAW_VIEWS when a raw view will be made of the buffer.
    ComPtr<ID3D11Buffer> TypedBuffer(UINT bytes, const void* data, UINT misc = 0) {
        return MakeBuffer(bytes, D3D11_USAGE_DEFAULT,
                          D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS, 0, misc, 0,
                          data);
    }
    // No initial data is given. TextureWritesLandInTheirLevel counts on such a texture reading as
    // zero, both for the level it leaves alone and for the kernel that adds to what it reads.
    ComPtr<ID3D11Texture2D> MakeTexture(UINT width, UINT height, DXGI_FORMAT format, UINT levels,
                                        D3D11_USAGE usage, UINT bind, UINT cpu = 0) {
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = width;
        desc.Height = height;
        desc.MipLevels = levels;
        desc.ArraySize = 1;
        desc.Format = format;
        desc.SampleDesc.Count = 1;
        desc.Usage = usage;
        desc.BindFlags = bind;
        desc.CPUAccessFlags = cpu;
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &texture), S_OK);
        return ComPtr<ID3D11Texture2D>::Adopt(texture);
    }
    // Level `level` of `texture` through a staging texture, rows tightly packed.
    std::vector<uint8_t> ReadTexture(ID3D11Texture2D* texture, UINT level, UINT texelBytes) {
        D3D11_TEXTURE2D_DESC desc;
        texture->GetDesc(&desc);
        // Each level halves the one above and rounds down, but no side goes below one texel. Level
        // 1 of an 8 x 6 texture is 4 x 3.
        const UINT width = std::max(desc.Width >> level, 1u);
        const UINT height = std::max(desc.Height >> level, 1u);
        // The staging texture has just one level, of the size of the level asked for, so the copy
        // goes to its subresource 0. It takes the source's format, as a copy does not convert
        // texels.
        auto staging = MakeTexture(width, height, desc.Format, 1, D3D11_USAGE_STAGING, 0,
                                   D3D11_CPU_ACCESS_READ);
        // With an array size of 1 the subresource index equals the mip level, so `level` can be
        // passed as it is. The null box copies the whole level.
        context->CopySubresourceRegion(staging.get(), 0, 0, 0, 0, texture, level, nullptr);
        // Zeroed first, so that a failed Map leaves pData null and the loop below copies nothing.
        // The caller then gets texels that are all zero, along with the recorded failure.
        D3D11_MAPPED_SUBRESOURCE mapped{};
        EXPECT_EQ(context->Map(staging.get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        std::vector<uint8_t> texels(size_t(width) * height * texelBytes);
        // Rows are copied one at a time because RowPitch may be larger than width * texelBytes.
        // One copy of the whole block would bring the padding along and shift every row after the
        // first.
        for (UINT y = 0; y < height && mapped.pData; ++y)
            std::memcpy(texels.data() + size_t(y) * width * texelBytes,
                        static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch,
                        size_t(width) * texelBytes);
        context->Unmap(staging.get(), 0);
        return texels;
    }
    // Binds the views from slot 0 upward in list order, so the order must match the register
    // numbers in the kernel. `x` and `y` count thread groups, not threads. Slots beyond the lists
    // keep what was bound before, and the views stay bound after the dispatch.
    void Run(ID3D11ComputeShader* cs, std::initializer_list<ID3D11ShaderResourceView*> srvs,
             std::initializer_list<ID3D11UnorderedAccessView*> uavs, UINT x, UINT y = 1) {
        std::vector<ID3D11ShaderResourceView*> t(srvs);
        std::vector<ID3D11UnorderedAccessView*> u(uavs);
        context->CSSetShader(cs, nullptr, 0);
        // An empty list makes no call at all, so it does not unbind anything.
        if (!t.empty()) context->CSSetShaderResources(0, UINT(t.size()), t.data());
        if (!u.empty()) context->CSSetUnorderedAccessViews(0, UINT(u.size()), u.data(), nullptr);
        context->Dispatch(x, y, 1);
    }
};

// Each thread reads its own element of both inputs and writes its own element of all four outputs.
// One dispatch thus covers float, UNORM, half and uint conversion as well as the bounds of each
// view.
TEST_F(ViewsTest, TypedBuffersConvertThroughTheirFormats) {
    // Twelve threads over views of eight elements: reads past a view give zero, writes past
    // it leave the sentinel bytes around the written range alone.
    constexpr UINT kThreads = 12, kElements = 8;
    // Twelve elements, of which the view shows elements 1 to 8. The last three lie past the view
    // but inside the buffer, so a read that ignored the view's length would bring back real values
    // instead of zero.
    std::vector<float> source(4 * (kElements + 4));
    // Each value is a whole number of 255ths, so the conversion to UNORM8 must give that number
    // back. Entry 4 is 148 / 255 and has to arrive as the byte 148.
    for (size_t k = 0; k < source.size(); ++k) source[k] = float((k * 37) % 256) / 255.0f;
    // Element 3 of the buffer is view element 2, so thread 2 writes this value to component 1 of
    // unormOut element 6.
    source[4 * 3 + 1] = 1.5f;    // stored saturated to 255
    source[4 * 5 + 2] = -0.25f;  // and to 0
    std::vector<uint8_t> bytes(4 * kElements);
    // The bytes run from 3 to 220 without wrapping, so none is zero and a read inside the view
    // cannot be mistaken for one past its end.
    for (size_t k = 0; k < bytes.size(); ++k) bytes[k] = uint8_t(k * 7 + 3);
    std::vector<uint32_t> counters(kElements);
    for (UINT i = 0; i < kElements; ++i) counters[i] = 100 * i;
    // Sized for halfOut, 16 elements of 8 bytes. unormOut takes only the first 64 bytes.
    std::vector<uint8_t> sentinel(16 * 8, 0xAB);

    auto floatsIn = TypedBuffer(UINT(source.size() * 4), source.data());
    auto bytesIn = TypedBuffer(UINT(bytes.size()), bytes.data());
    auto unormOut = TypedBuffer(16 * 4, sentinel.data());
    auto halfOut = TypedBuffer(16 * 8, sentinel.data());
    auto counterBuf = TypedBuffer(kElements * 4, counters.data());
    // One element per thread rather than per view element, so the threads past the input views can
    // still report what they read.
    auto words = MakeStructured(16, kThreads);

    ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
Buffer<float4> floatsIn : register(t0);
Buffer<float4> bytesIn : register(t1);
RWBuffer<float4> unormOut : register(u0);
RWBuffer<float4> halfOut : register(u1);
RWBuffer<uint> counters : register(u2);
RWStructuredBuffer<uint4> words : register(u3);
[numthreads(4, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID) {
    uint i = id.x;
    float4 v = floatsIn[i];
    unormOut[i] = v;
    halfOut[i] = float4(i * 0.25, -(float)i, 1000 + i, 65504);
    counters[i] = counters[i] + 3 * i + 1;
    words[i] = uint4(round(bytesIn[i] * 255));
}
)");
    // Ends the test here if the kernel did not compile, since the later steps need it.
    ASSERT_TRUE(cs);
    // floatsIn from element 1 (16 bytes in), unormOut from element 4, halfOut from element 2:
    // each first byte a multiple of the device's 16-byte texel-view alignment.
    auto floatsView = TypedSrv(floatsIn.get(), DXGI_FORMAT_R32G32B32A32_FLOAT, 1, kElements);
    // This view and counterView span their whole buffers, so threads 8 to 11 reach past the buffer
    // itself. The other typed views end earlier than their buffers do.
    auto bytesView = TypedSrv(bytesIn.get(), DXGI_FORMAT_R8G8B8A8_UNORM, 0, kElements);
    // Threads 0 to 7 fill elements 4 to 11. The stores of threads 8 to 11 would fall on elements
    // 12 to 15, which exist and hold the sentinel, so a missing bounds check would show.
    auto unormView = BufferUav(unormOut.get(), DXGI_FORMAT_R8G8B8A8_UNORM, 4, kElements);
    auto halfView = BufferUav(halfOut.get(), DXGI_FORMAT_R16G16B16A16_FLOAT, 2, kElements);
    auto counterView = BufferUav(counterBuf.get(), DXGI_FORMAT_R32_UINT, 0, kElements);
    auto wordView = MakeUav(words.get(), 0, kThreads);
    // The group count is the thread count over the 4 of numthreads: 12 / 4 = 3 groups.
    Run(cs.get(), {floatsView.get(), bytesView.get()},
        {unormView.get(), halfView.get(), counterView.get(), wordView.get()}, kThreads / 4);

    std::vector<uint8_t> unorm = ReadBack(unormOut.get());
    for (UINT e = 0; e < 16; ++e)
        for (UINT c = 0; c < 4; ++c) {
            // Only this range may differ from the sentinel. Elements 0 to 3 catch a view offset
            // that was ignored, elements 12 to 15 a length that was.
            const bool written = e >= 4 && e < 4 + kElements;
            // Undoes both offsets: element e was written by thread e - 4, which read source
            // element 1 + (e - 4). Element 4 therefore compares with source element 1.
            const uint8_t expected = written ? UnormOf(source[4 * (1 + e - 4) + c]) : 0xAB;
            EXPECT_EQ(unorm[4 * e + c], expected) << "element " << e << " component " << c;
        }
    std::vector<uint16_t> halfs = ReadBackAs<uint16_t>(halfOut.get());
    for (UINT e = 0; e < 16; ++e) {
        const bool written = e >= 2 && e < 2 + kElements;
        // For elements 0 and 1 the unsigned subtraction wraps to a huge number. That does no harm,
        // as `expected` is used only where `written` holds.
        const float i = float(e - 2);
        // Mirrors the kernel's expression, with values a half holds exactly. Between 512 and 1024
        // halfs are 0.5 apart, so 1000 to 1007 fit, and 65504 is the largest finite half.
        const float expected[4] = {i * 0.25f, -i, 1000 + i, 65504.0f};
        for (UINT c = 0; c < 4; ++c)
            EXPECT_EQ(halfs[4 * e + c], written ? HalfOf(expected[c]) : 0xABAB)
                << "element " << e << " component " << c;
    }
    std::vector<uint32_t> counted = ReadBackAs<uint32_t>(counterBuf.get());
    // The old value must be read before the new one is stored: counter 7 starts at 700 and ends at
    // 700 + 21 + 1 = 722.
    for (UINT i = 0; i < kElements; ++i) EXPECT_EQ(counted[i], 100 * i + 3 * i + 1) << i;
    std::vector<uint32_t> read = ReadBackAs<uint32_t>(words.get());
    for (UINT i = 0; i < kThreads; ++i)
        for (UINT c = 0; c < 4; ++c)
            EXPECT_EQ(read[4 * i + c], i < kElements ? bytes[4 * i + c] : 0u)
                << "thread " << i << " component " << c;
}

// The word counts are chosen so that the last thread inside ends exactly at the view's end. The
// view has 33 * 4 = 132 bytes: thread 7 covers bytes 116 to 131, and thread 8 starts at 132.
TEST_F(ViewsTest, RawBuffersLoadAndStoreAtByteOffsets) {
    // Views of 33 words starting 16 bytes into 64-word buffers. Thread i loads and stores four
    // words at view byte 16 i + 4: threads 0-7 stay inside, 8 and 9 are past the end.
    constexpr UINT kThreads = 10, kWords = 64, kViewFirst = 4, kViewWords = 33;
    std::vector<uint32_t> in(kWords), fill(kWords, 0xEEEEEEEEu);
    // No word is zero and no two are alike, so a wrong offset, a zero from a failed bounds check
    // and the right word all look different.
    for (UINT w = 0; w < kWords; ++w) in[w] = 0x1000u * w + 7;
    auto source = TypedBuffer(kWords * 4, in.data(), D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS);
    auto target = TypedBuffer(kWords * 4, fill.data(), D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS);
    auto seen = MakeStructured(16, kThreads);

    ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
ByteAddressBuffer source : register(t0);
RWByteAddressBuffer target : register(u0);
RWStructuredBuffer<uint4> seen : register(u1);
[numthreads(2, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID) {
    uint i = id.x;
    uint4 v = source.Load4(i * 16 + 4);
    seen[i] = v;
    target.Store4(i * 16 + 4, v + i);
}
)");
    ASSERT_TRUE(cs);
    // The view covers buffer words 4 to 36. Threads 8 and 9 aim at words 37 to 44, which exist in
    // both buffers, so the limit tested is the view's and not the buffer's.
    auto sourceView = RawSrv(source.get(), kViewFirst, kViewWords);
    auto targetView = BufferUav(target.get(), DXGI_FORMAT_R32_TYPELESS, kViewFirst, kViewWords,
                                D3D11_BUFFER_UAV_FLAG_RAW);
    auto seenView = MakeUav(seen.get(), 0, kThreads);
    // Two threads to a group, so 10 threads take 5 groups.
    Run(cs.get(), {sourceView.get()}, {targetView.get(), seenView.get()}, kThreads / 2);

    std::vector<uint32_t> loaded = ReadBackAs<uint32_t>(seen.get());
    std::vector<uint32_t> stored = ReadBackAs<uint32_t>(target.get());
    // Starts as the untouched fill, and the loop replaces only the words that should be stored.
    // Comparing whole buffers at the end then also catches a stray write anywhere else.
    std::vector<uint32_t> expected = fill;
    for (UINT i = 0; i < kThreads; ++i) {
        for (UINT c = 0; c < 4; ++c) {
            // For thread 2 and component 0 this is 4 + 1 + 8 = word 13. The load gives 0xD007, and
            // the store writes 0xD009 because the kernel adds the thread number.
            const UINT word = kViewFirst + 1 + 4 * i + c;  // buffer word of view byte 16 i + 4
            const bool inside = i < 8;
            EXPECT_EQ(loaded[4 * i + c], inside ? in[word] : 0u) << "thread " << i;
            if (inside) expected[word] = in[word] + i;
        }
    }
    EXPECT_EQ(stored, expected);
}

// The kernel source is put together for each case from its element type and store expression, then
// run on one chosen level. The expected texels are worked out on the CPU from the same formulas.
TEST_F(ViewsTest, TextureWritesLandInTheirLevel) {
    // An 8 x 8 dispatch over targets of 8 x 6 (level 0) and 4 x 3 (level 1): threads outside
    // the level write nothing. Formats: bytes, an HDR target of halfs, and a 32-bit
    // single-component texture that is also read (the one kind of typed UAV that may be).
    struct Case {
        DXGI_FORMAT format;
        UINT texelBytes;
        UINT level;
        const char* type;
        const char* store;  // the value thread (x, y) writes
    };
    // The factors keep the bytes in range inside level 0: x * 36 reaches 252 at x = 7, and y * 51
    // reaches 255 at y = 5. The CPU side can therefore cast them to bytes without clamping.
    const Case cases[] = {
        {DXGI_FORMAT_R8G8B8A8_UNORM, 4, 0, "float4", "float4(x * 36, y * 51, 200, 255) / 255.0"},
        {DXGI_FORMAT_R8G8B8A8_UNORM, 4, 1, "float4", "float4(x * 36, y * 51, 200, 255) / 255.0"},
        {DXGI_FORMAT_R16G16B16A16_FLOAT, 8, 0, "float4",
         "float4(x * 0.5, -(float)y, 1000 + x, 0.125)"},
        {DXGI_FORMAT_R32_UINT, 4, 0, "uint", "target[id.xy] + 10 * x + y + 1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.type) + " level " + std::to_string(c.level) + " format " +
                     std::to_string(c.format));
        // Two levels in every case, so there is always one that must stay untouched.
        auto texture = MakeTexture(8, 6, c.format, 2, D3D11_USAGE_DEFAULT,
                                   D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_SHADER_RESOURCE);
        ASSERT_TRUE(texture);
        const std::string source = std::string("RWTexture2D<") + c.type +
                                   "> target : register(u0);\n"
                                   "[numthreads(8, 8, 1)]\n"
                                   "void CS(uint3 id : SV_DispatchThreadID) {\n"
                                   "    uint x = id.x, y = id.y;\n"
                                   "    target[id.xy] = " +
                                   c.store + ";\n}\n";
        ComPtr<ID3D11ComputeShader> cs = CompileKernel(source);
        ASSERT_TRUE(cs);
        D3D11_UNORDERED_ACCESS_VIEW_DESC desc{};
        desc.Format = c.format;
        desc.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2D;
        // The kernel has no notion of the level. The view alone selects it, and the coordinates
        // and bounds are then those of that level.
        desc.Texture2D.MipSlice = c.level;
        ID3D11UnorderedAccessView* raw = nullptr;
        ASSERT_EQ(device->CreateUnorderedAccessView(texture.get(), &desc, &raw), S_OK);
        auto view = ComPtr<ID3D11UnorderedAccessView>::Adopt(raw);
        // One group of 8 x 8 threads covers the larger level, with rows 6 and 7 outside it. On
        // level 1 only 4 x 3 of the 64 threads hit a texel.
        Run(cs.get(), {}, {view.get()}, 1);
        Run(cs.get(), {}, {view.get()}, 1);  // the uint case adds twice to what it reads

        const UINT width = 8 >> c.level, height = 6 >> c.level;
        // Tightly packed rows let the texel offset below be worked out from the width alone.
        std::vector<uint8_t> texels = ReadTexture(texture.get(), c.level, c.texelBytes);
        std::vector<uint8_t> expected(texels.size());
        for (UINT y = 0; y < height; ++y)
            for (UINT x = 0; x < width; ++x) {
                uint8_t* at = expected.data() + (size_t(y) * width + x) * c.texelBytes;
                if (c.format == DXGI_FORMAT_R8G8B8A8_UNORM) {
                    const uint8_t t[4] = {uint8_t(x * 36), uint8_t(y * 51), 200, 255};
                    std::memcpy(at, t, 4);
                } else if (c.format == DXGI_FORMAT_R16G16B16A16_FLOAT) {
                    // Row 0 expects negative zero, 0x8000, in the second component, since both
                    // sides negate a floating-point zero.
                    const uint16_t t[4] = {HalfOf(x * 0.5f), HalfOf(-float(y)), HalfOf(1000.0f + x),
                                           HalfOf(0.125f)};
                    std::memcpy(at, t, 8);
                } else {
                    // The first run stores 10 x + y + 1 over zero and the second adds it again, so
                    // texel (3, 2) ends at 66. A run whose read or write was lost would leave a
                    // smaller number.
                    const uint32_t t = 2 * (10 * x + y + 1);
                    std::memcpy(at, &t, 4);
                }
            }
        EXPECT_EQ(texels, expected);
        // The other level was not touched.
        std::vector<uint8_t> other = ReadTexture(texture.get(), 1 - c.level, c.texelBytes);
        EXPECT_TRUE(std::all_of(other.begin(), other.end(), [](uint8_t b) { return b == 0; }));
    }
}

// The structured buffer at u1 is the only view bound, placed between the two empty unordered slots
// so that a gap before it and one after it are both covered.
TEST_F(ViewsTest, UnboundTypedSlotsReadZeroAndDropWrites) {
    // Nothing bound at t0 or u0: the typed read gives zero and the stores go nowhere.
    auto words = MakeStructured(16, 4);
    ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
Buffer<float4> nothing : register(t0);
RWBuffer<float4> nowhere : register(u0);
RWTexture2D<float4> noImage : register(u2);
RWStructuredBuffer<uint4> words : register(u1);
[numthreads(4, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID) {
    nowhere[id.x] = float4(1, 2, 3, 4);
    noImage[id.xy] = float4(1, 2, 3, 4);
    words[id.x] = asuint(nothing[id.x]) + 5;
}
)");
    ASSERT_TRUE(cs);
    auto wordView = MakeUav(words.get(), 0, 4);
    // u0 is bound as null explicitly, while u2 is never set in this test.
    ID3D11UnorderedAccessView* uavs[2] = {nullptr, wordView.get()};
    context->CSSetShader(cs.get(), nullptr, 0);
    context->CSSetUnorderedAccessViews(0, 2, uavs, nullptr);
    context->Dispatch(1, 1, 1);
    // A zero float has zero bits, so every component becomes 0 + 5. The added 5 shows that the
    // kernel ran and wrote, which a plain zero could not. Four threads of four components make the
    // 16 words.
    EXPECT_EQ(ReadBackAs<uint32_t>(words.get()), std::vector<uint32_t>(16, 5u));
}

// Every buffer is 256 bytes: 64 words, 32 elements of 8 bytes or 16 of 16 bytes. The accepted
// typed rows end exactly there (1 + 15 = 16 and 2 + 30 = 32), and the rows past the end exceed it
// by a few elements.
TEST_F(ViewsTest, RefusedViewDescriptions) {
    // Each row: the buffer (or texture) a view is asked of, the view, and Direct3D's answer.
    const UINT kSrv = D3D11_BIND_SHADER_RESOURCE, kUav = D3D11_BIND_UNORDERED_ACCESS;
    const UINT kRawOk = D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS;
    const UINT kStructured = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
    struct Row {
        const char* what;
        // `stride` matters for the structured rows, whose element counts still fit in 256 bytes,
        // so the range cannot be what refuses them.
        UINT bind, misc, stride;
        bool unordered;
        DXGI_FORMAT format;
        bool bufferEx;  // SRV: BUFFEREX dimension
        // For shader resource views `flags` is passed on only when bufferEx is set. `first` and
        // `count` are in the view's own elements.
        UINT flags, first, count;
        HRESULT expected;
    };
    const Row rows[] = {
        {"raw SRV", kSrv, kRawOk, 0, false, DXGI_FORMAT_R32_TYPELESS, true,
         D3D11_BUFFEREX_SRV_FLAG_RAW, 0, 64, S_OK},
        {"raw SRV without ALLOW_RAW_VIEWS", kSrv, 0, 0, false, DXGI_FORMAT_R32_TYPELESS, true,
         D3D11_BUFFEREX_SRV_FLAG_RAW, 0, 64, E_INVALIDARG},
        {"raw SRV not R32_TYPELESS", kSrv, kRawOk, 0, false, DXGI_FORMAT_R32_UINT, true,
         D3D11_BUFFEREX_SRV_FLAG_RAW, 0, 64, E_INVALIDARG},
        {"BUFFEREX with an unknown flag", kSrv, kRawOk, 0, false, DXGI_FORMAT_R32_TYPELESS, true,
         0x2, 0, 64, E_INVALIDARG},
        {"R32_TYPELESS without the raw flag", kSrv, kRawOk, 0, false, DXGI_FORMAT_R32_TYPELESS,
         false, 0, 0, 64, E_INVALIDARG},
        {"raw SRV past the end", kSrv, kRawOk, 0, false, DXGI_FORMAT_R32_TYPELESS, true,
         D3D11_BUFFEREX_SRV_FLAG_RAW, 4, 64, E_INVALIDARG},
        {"typed SRV", kSrv, 0, 0, false, DXGI_FORMAT_R32G32B32A32_FLOAT, false, 0, 1, 15, S_OK},
        {"typed SRV over a structured buffer", kSrv, kStructured, 16, false,
         DXGI_FORMAT_R32G32B32A32_FLOAT, false, 0, 0, 16, E_INVALIDARG},
        {"typed SRV past the end", kSrv, 0, 0, false, DXGI_FORMAT_R32G32B32A32_FLOAT, false, 0, 1,
         16, E_INVALIDARG},
        {"typed SRV of no elements", kSrv, 0, 0, false, DXGI_FORMAT_R8G8B8A8_UNORM, false, 0, 0, 0,
         E_INVALIDARG},
        {"typed SRV of a depth format", kSrv, 0, 0, false, DXGI_FORMAT_D32_FLOAT, false, 0, 0, 64,
         E_INVALIDARG},
        {"structured SRV over a plain buffer", kSrv, 0, 0, false, DXGI_FORMAT_UNKNOWN, false, 0, 0,
         16, E_INVALIDARG},
        {"SRV of a buffer not bound as a shader resource", kUav, 0, 0, false, DXGI_FORMAT_R32_FLOAT,
         false, 0, 0, 64, E_INVALIDARG},
        {"raw UAV", kUav, kRawOk, 0, true, DXGI_FORMAT_R32_TYPELESS, false,
         D3D11_BUFFER_UAV_FLAG_RAW, 0, 64, S_OK},
        {"raw UAV without ALLOW_RAW_VIEWS", kUav, 0, 0, true, DXGI_FORMAT_R32_TYPELESS, false,
         D3D11_BUFFER_UAV_FLAG_RAW, 0, 64, E_INVALIDARG},
        {"raw UAV not R32_TYPELESS", kUav, kRawOk, 0, true, DXGI_FORMAT_R32_FLOAT, false,
         D3D11_BUFFER_UAV_FLAG_RAW, 0, 64, E_INVALIDARG},
        {"typed UAV", kUav, 0, 0, true, DXGI_FORMAT_R16G16B16A16_FLOAT, false, 0, 2, 30, S_OK},
        {"typed UAV over a structured buffer", kUav, kStructured, 4, true, DXGI_FORMAT_R32_UINT,
         false, 0, 0, 64, E_INVALIDARG},
        {"structured UAV of a typed format's buffer", kUav, 0, 0, true, DXGI_FORMAT_UNKNOWN, false,
         0, 0, 64, E_INVALIDARG},
        {"UAV of a buffer not bound for unordered access", kSrv, 0, 0, true, DXGI_FORMAT_R32_UINT,
         false, 0, 0, 64, E_INVALIDARG},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        D3D11_BUFFER_DESC bd{256, D3D11_USAGE_DEFAULT, row.bind, 0, row.misc, row.stride};
        ID3D11Buffer* raw = nullptr;
        // The buffer itself must be created in every row, so that the answer tested is the view's.
        ASSERT_EQ(device->CreateBuffer(&bd, nullptr, &raw), S_OK);
        auto buffer = ComPtr<ID3D11Buffer>::Adopt(raw);
        if (row.unordered) {
            D3D11_UNORDERED_ACCESS_VIEW_DESC desc{};
            desc.Format = row.format;
            desc.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
            desc.Buffer = {row.first, row.count, row.flags};
            ID3D11UnorderedAccessView* view = nullptr;
            EXPECT_EQ(device->CreateUnorderedAccessView(buffer.get(), &desc, &view), row.expected);
            // A view must come back exactly when the call succeeds. The pointer starts null, so a
            // refusal that still handed out an object is caught.
            EXPECT_EQ(view != nullptr, row.expected == S_OK);
            if (view) view->Release();
        } else {
            D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
            desc.Format = row.format;
            if (row.bufferEx) {
                desc.ViewDimension = D3D11_SRV_DIMENSION_BUFFEREX;
                desc.BufferEx = {row.first, row.count, row.flags};
            } else {
                desc.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
                desc.Buffer.FirstElement = row.first;
                desc.Buffer.NumElements = row.count;
            }
            ID3D11ShaderResourceView* view = nullptr;
            EXPECT_EQ(device->CreateShaderResourceView(buffer.get(), &desc, &view), row.expected);
            EXPECT_EQ(view != nullptr, row.expected == S_OK);
            if (view) view->Release();
        }
    }
}

// `target` has levels 0 and 1, which makes level 2 the first that does not exist. Its format takes
// 4 bytes a texel, as R32_UINT does, so the row with another format is refused although the sizes
// agree.
TEST_F(ViewsTest, RefusedTextureUnorderedViews) {
    auto target = MakeTexture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, 2, D3D11_USAGE_DEFAULT,
                              D3D11_BIND_UNORDERED_ACCESS);
    auto sampledOnly = MakeTexture(8, 8, DXGI_FORMAT_R8G8B8A8_UNORM, 1, D3D11_USAGE_DEFAULT,
                                   D3D11_BIND_SHADER_RESOURCE);
    struct Row {
        const char* what;
        // Borrowed from the two ComPtrs above, which outlive the table.
        ID3D11Texture2D* texture;
        DXGI_FORMAT format;
        D3D11_UAV_DIMENSION dimension;
        UINT mip;
        HRESULT expected;
    };
    const Row rows[] = {
        {"level 1", target.get(), DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_UAV_DIMENSION_TEXTURE2D, 1,
         S_OK},
        {"the texture's format left unknown", target.get(), DXGI_FORMAT_UNKNOWN,
         D3D11_UAV_DIMENSION_TEXTURE2D, 0, S_OK},
        {"a level it does not have", target.get(), DXGI_FORMAT_R8G8B8A8_UNORM,
         D3D11_UAV_DIMENSION_TEXTURE2D, 2, E_INVALIDARG},
        {"another format", target.get(), DXGI_FORMAT_R32_UINT, D3D11_UAV_DIMENSION_TEXTURE2D, 0,
         E_INVALIDARG},
        {"a buffer dimension", target.get(), DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_UAV_DIMENSION_BUFFER,
         0, E_INVALIDARG},
        {"a texture not bound for unordered access", sampledOnly.get(), DXGI_FORMAT_R8G8B8A8_UNORM,
         D3D11_UAV_DIMENSION_TEXTURE2D, 0, E_INVALIDARG},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        D3D11_UNORDERED_ACCESS_VIEW_DESC desc{};
        desc.Format = row.format;
        desc.ViewDimension = row.dimension;
        desc.Texture2D.MipSlice = row.mip;
        ID3D11UnorderedAccessView* view = nullptr;
        EXPECT_EQ(device->CreateUnorderedAccessView(row.texture, &desc, &view), row.expected);
        if (view) view->Release();
    }
}

// Creation with all three bind flags is half of the check. The other half is that the clear stores
// its colour without clamping it to [0, 1].
TEST_F(ViewsTest, FloatFormatsMakeRenderTargetsThatComputeMayWrite) {
    // The HDR and two-channel float formats: textures bound as render target, shader resource
    // and unordered access at once, cleared as render targets and read back as halfs or floats
    // (their compute writes are in TextureWritesLandInTheirLevel).
    for (DXGI_FORMAT format : {DXGI_FORMAT_R16G16B16A16_FLOAT, DXGI_FORMAT_R16G16_FLOAT,
                               DXGI_FORMAT_R32G32B32A32_FLOAT}) {
        SCOPED_TRACE(format);
        auto texture = MakeTexture(
            4, 4, format, 1, D3D11_USAGE_DEFAULT,
            D3D11_BIND_RENDER_TARGET | D3D11_BIND_UNORDERED_ACCESS | D3D11_BIND_SHADER_RESOURCE);
        ASSERT_TRUE(texture);
        // A null description below makes a view of level 0 in the texture's own format.
        ID3D11RenderTargetView* rtv = nullptr;
        ASSERT_EQ(device->CreateRenderTargetView(texture.get(), nullptr, &rtv), S_OK);
        // -2 and 1024 lie outside [0, 1] and would change in a normalized format. All four values
        // are exact as halfs, as HalfOf requires. The two-channel format keeps only the first two.
        const FLOAT color[4] = {0.5f, -2.0f, 1024.0f, 0.25f};
        context->ClearRenderTargetView(rtv, color);
        rtv->Release();
        const bool half = format != DXGI_FORMAT_R32G32B32A32_FLOAT;
        const UINT components = format == DXGI_FORMAT_R16G16_FLOAT ? 2 : 4;
        // 8 bytes for the four-channel half format, 4 for the two-channel one and 16 for the
        // floats.
        const UINT texelBytes = components * (half ? 2 : 4);
        std::vector<uint8_t> texels = ReadTexture(texture.get(), 0, texelBytes);
        for (UINT t = 0; t < 16; ++t)
            for (UINT c = 0; c < components; ++c) {
                if (half) {
                    uint16_t h;
                    // Copied out of the byte vector rather than read through a cast pointer, which
                    // would break the aliasing rules.
                    std::memcpy(&h, texels.data() + t * texelBytes + 2 * c, 2);
                    EXPECT_EQ(h, HalfOf(color[c])) << "texel " << t;
                } else {
                    float f;
                    std::memcpy(&f, texels.data() + t * texelBytes + 4 * c, 4);
                    // Compared exactly, since a 32-bit float channel stores the clear colour
                    // without conversion.
                    EXPECT_EQ(f, color[c]) << "texel " << t;
                }
            }
    }
}

}  // namespace
}  // namespace gw::test
