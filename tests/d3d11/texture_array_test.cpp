// 2D texture arrays on the device: every subresource made from its own initial data, read
// through Texture2DArray views of some slices and levels, written through RWTexture2DArray,
// updated, copied and mapped slice by slice; the descriptions that do not fit are refused, and
// a view of the wrong kind (array or not) reads zero.
#include "tests/d3d11/d3d11_test_support.h"

#include <algorithm>

namespace gw::test {
namespace {

constexpr UINT kSize = 4;    // level 0 is 4 x 4, level 1 is 2 x 2
constexpr UINT kLevels = 2;
// With two levels each, three slices give six subresources; the index is level + slice * kLevels.
constexpr UINT kSlices = 3;

// The value initial data gives texel (x, y) of a level of a slice.
uint32_t Initial(UINT slice, UINT level, UINT x, UINT y) {
    // x and y stay below 4 and level below 2, so the parts do not overlap and a wrong value tells
    // where it came from: 2101 is slice 2, level 1, x 1, y 0. Only the very first texel is 0, the
    // value that also stands for "nothing read".
    return 1000 * slice + 100 * level + 10 * y + x;
}

class TextureArrayTest : public DeviceTest {
  protected:
    // Gives a single-sampled 4 x 4 R32_UINT description. Callers change what differs, as ReadSlice
    // does with the size.
    D3D11_TEXTURE2D_DESC Desc(UINT slices, UINT levels, D3D11_USAGE usage, UINT bind,
                              UINT cpu = 0) {
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = desc.Height = kSize;
        desc.MipLevels = levels;
        desc.ArraySize = slices;
        desc.Format = DXGI_FORMAT_R32_UINT;
        desc.SampleDesc.Count = 1;
        desc.Usage = usage;
        desc.BindFlags = bind;
        desc.CPUAccessFlags = cpu;
        return desc;
    }
    // A 4 x 4 R32_UINT array of kSlices slices and kLevels levels, filled with Initial().
    ComPtr<ID3D11Texture2D> MakeArray(UINT bind) {
        // One entry per subresource, in D3D11CalcSubresource's order: the levels of slice 0,
        // then of slice 1...
        std::vector<std::vector<uint32_t>> texels;
        // Holds pointers into the vectors in `texels`, which must live until the texture is
        // created. When `texels` grows, its inner vectors are moved and keep their storage, so
        // earlier pointers stay good.
        std::vector<D3D11_SUBRESOURCE_DATA> data;
        for (UINT slice = 0; slice < kSlices; ++slice)
            for (UINT level = 0; level < kLevels; ++level) {
                const UINT side = kSize >> level;
                std::vector<uint32_t> t(side * side);
                for (UINT y = 0; y < side; ++y)
                    for (UINT x = 0; x < side; ++x) t[y * side + x] = Initial(slice, level, x, y);
                texels.push_back(std::move(t));
                // The row pitch is in bytes: 16 for level 0 and 8 for level 1. The slice pitch
                // matters only for 3D textures.
                data.push_back({texels.back().data(), side * 4, 0});
            }
        D3D11_TEXTURE2D_DESC desc = Desc(kSlices, kLevels, D3D11_USAGE_DEFAULT, bind);
        ID3D11Texture2D* texture = nullptr;
        // A failed create is reported here and yields a null pointer, which callers that go on to
        // use it check with ASSERT_TRUE.
        EXPECT_EQ(device->CreateTexture2D(&desc, data.data(), &texture), S_OK);
        return ComPtr<ID3D11Texture2D>::Adopt(texture);
    }
    // Runs cs once per (x, y, slice) of 4 x 4 x 4 threads, writing 64 words to u0.
    std::vector<uint32_t> Run(ID3D11ComputeShader* cs, ID3D11ShaderResourceView* srv,
                              ID3D11UnorderedAccessView* extra = nullptr) {
        // Each run gets a new buffer of 64 words, so nothing from an earlier run can show up in
        // the result.
        ComPtr<ID3D11Buffer> out = MakeStructured(4, 64);
        ComPtr<ID3D11UnorderedAccessView> outView = MakeUav(out.get(), 0, 64);
        ID3D11UnorderedAccessView* u[2] = {outView.get(), extra};
        context->CSSetShader(cs, nullptr, 0);
        // `srv` may be null, which clears t0 for a kernel that reads no texture.
        context->CSSetShaderResources(0, 1, &srv);
        // u1 is bound only when there is an extra view; otherwise the count of 1 leaves the second
        // entry of `u` unused.
        context->CSSetUnorderedAccessViews(0, extra ? 2 : 1, u, nullptr);
        context->Dispatch(1, 1, 1);
        return ReadBackAs<uint32_t>(out.get());
    }
    // Slice `slice` of level `level` through a staging array of one level, mapped slice by
    // slice, rows tightly packed.
    std::vector<uint32_t> ReadSlice(ID3D11Texture2D* texture, UINT level, UINT slice) {
        const UINT side = kSize >> level;
        D3D11_TEXTURE2D_DESC desc = Desc(kSlices, 1, D3D11_USAGE_STAGING, 0, D3D11_CPU_ACCESS_READ);
        // The staging texture has one level, which must have the size of the level being read: 2 x
        // 2 for level 1.
        desc.Width = desc.Height = side;
        ID3D11Texture2D* raw = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&desc, nullptr, &raw), S_OK);
        auto staging = ComPtr<ID3D11Texture2D>::Adopt(raw);
        // The two indices use different level counts. In the staging array, with one level, the
        // index is simply the slice, which is why Map and Unmap take `slice`. In the source, level
        // 1 of slice 2 is 1 + 2 * 2 = 5.
        context->CopySubresourceRegion(staging.get(), D3D11CalcSubresource(0, slice, 1), 0, 0, 0,
                                       texture, D3D11CalcSubresource(level, slice, kLevels),
                                       nullptr);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        EXPECT_EQ(context->Map(staging.get(), slice, D3D11_MAP_READ, 0, &mapped), S_OK);
        std::vector<uint32_t> texels(side * side);
        // Rows are copied one by one because RowPitch may be larger than `side * 4`. If the map
        // failed, pData is null and the texels stay 0.
        for (UINT y = 0; y < side && mapped.pData; ++y)
            std::memcpy(texels.data() + y * side,
                        static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch,
                        side * 4);
        context->Unmap(staging.get(), slice);
        return texels;
    }
};

// LEVEL is a placeholder that tests replace with a number before compiling, so the word must not
// appear earlier in the text. The 64 threads go one slice past the array's three and, on level 1,
// past its 2 x 2 texels.
constexpr const char* kReadKernel = R"(
Texture2DArray<uint> layers : register(t0);
RWStructuredBuffer<uint> words : register(u0);
[numthreads(4, 4, 4)]
void CS(uint3 id : SV_DispatchThreadID) {
    // Slices the view does not have, and texels past the level, read zero.
    words[id.z * 16 + id.y * 4 + id.x] = layers.Load(int4(id.x, id.y, id.z, LEVEL));
}
)";

TEST_F(TextureArrayTest, ViewsOfSomeSlicesAndLevelsReadTheirTexels) {
    auto texture = MakeArray(D3D11_BIND_SHADER_RESOURCE);
    ASSERT_TRUE(texture);
    struct Case {
        // `readLevel` counts from the view's first level, as Load does, not from the texture's.
        UINT firstSlice, slices, firstLevel, levels, readLevel;
    };
    // Everything at level 0, then slices 1 and 2 at level 1, then a view of a single subresource.
    // In the last, x 1, y 1, z 0 must read Initial(2, 1, 1, 1) = 2111, and z 1 to 3 must read 0.
    const Case cases[] = {{0, 3, 0, 2, 0}, {1, 2, 0, 2, 1}, {2, 1, 1, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE("slices " + std::to_string(c.firstSlice) + "+" + std::to_string(c.slices) +
                     " levels " + std::to_string(c.firstLevel) + "+" + std::to_string(c.levels));
        std::string source = kReadKernel;
        source.replace(source.find("LEVEL"), 5, std::to_string(c.readLevel));
        ComPtr<ID3D11ComputeShader> cs = CompileKernel(source);
        ASSERT_TRUE(cs);
        D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
        desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
        // The order of the fields is first level, level count, first slice, slice count. The
        // format is left at 0, unknown, which takes the texture's own.
        desc.Texture2DArray = {c.firstLevel, c.levels, c.firstSlice, c.slices};
        ID3D11ShaderResourceView* srv = nullptr;
        ASSERT_EQ(device->CreateShaderResourceView(texture.get(), &desc, &srv), S_OK);
        const std::vector<uint32_t> got = Run(cs.get(), srv);
        srv->Release();
        // Turns the view's level back into the texture's, so that `expected` can come from
        // Initial().
        const UINT level = c.firstLevel + c.readLevel, side = kSize >> level;
        for (UINT z = 0; z < 4; ++z)
            for (UINT y = 0; y < 4; ++y)
                for (UINT x = 0; x < 4; ++x) {
                    const bool inside = z < c.slices && x < side && y < side;
                    const uint32_t expected = inside ? Initial(c.firstSlice + z, level, x, y) : 0;
                    ASSERT_EQ(got[z * 16 + y * 4 + x], expected) << x << "," << y << "," << z;
                }
    }
}

TEST_F(TextureArrayTest, WritesUpdatesAndCopiesReachTheirSlice) {
    auto texture = MakeArray(D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS);
    ASSERT_TRUE(texture);
    // Level 1 of slices 1 and 2, written through an array UAV: (x, y, slice) -> a new value.
    ComPtr<ID3D11ComputeShader> cs = CompileKernel(R"(
RWStructuredBuffer<uint> words : register(u0);
RWTexture2DArray<uint> target : register(u1);
[numthreads(2, 2, 2)]
void CS(uint3 id : SV_DispatchThreadID) {
    target[id] = 50000 + id.z * 100 + id.y * 10 + id.x;
    words[0] = 1;
}
)");
    ASSERT_TRUE(cs);
    D3D11_UNORDERED_ACCESS_VIEW_DESC uavDesc{};
    uavDesc.Format = DXGI_FORMAT_R32_UINT;
    uavDesc.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2DARRAY;
    // Level 1, first slice 1, two slices. The kernel's id.z counts from the view's first slice, so
    // z 0 lands in slice 1: x 1, y 1 of slice 2 becomes 50111.
    uavDesc.Texture2DArray = {1, 1, 2};
    ID3D11UnorderedAccessView* uav = nullptr;
    ASSERT_EQ(device->CreateUnorderedAccessView(texture.get(), &uavDesc, &uav), S_OK);
    // The view goes to u1, beside Run's own buffer at u0. The returned words are not needed; the
    // texture is checked below.
    Run(cs.get(), nullptr, uav);
    uav->Release();

    // One box of level 0 of slice 2, by subresource index.
    const uint32_t box[2] = {7, 8};
    // Left, top, front, right, bottom, back, with the far edges excluded: columns 1 and 2 of row
    // 3.
    const D3D11_BOX where{1, 3, 0, 3, 4, 1};
    context->UpdateSubresource(texture.get(), D3D11CalcSubresource(0, 2, kLevels), &where, box,
                               sizeof box, 0);

    // All six subresources are compared, so a write that landed in the wrong slice or level shows
    // up as well as one that is missing.
    for (UINT slice = 0; slice < kSlices; ++slice)
        for (UINT level = 0; level < kLevels; ++level) {
            SCOPED_TRACE("slice " + std::to_string(slice) + " level " + std::to_string(level));
            const UINT side = kSize >> level;
            std::vector<uint32_t> expected(side * side);
            for (UINT y = 0; y < side; ++y)
                for (UINT x = 0; x < side; ++x) {
                    uint32_t v = Initial(slice, level, x, y);
                    if (level == 1 && slice >= 1) v = 50000 + (slice - 1) * 100 + y * 10 + x;
                    if (level == 0 && slice == 2 && y == 3 && x >= 1 && x < 3) v = box[x - 1];
                    expected[y * side + x] = v;
                }
            EXPECT_EQ(ReadSlice(texture.get(), level, slice), expected);
        }

    // CopyResource takes every slice of every level.
    auto copy = MakeArray(D3D11_BIND_SHADER_RESOURCE);
    // `copy` starts with the initial values, and slice 2 was changed in both levels, by the kernel
    // and by the box. Equal texels there can only come from the copy.
    context->CopyResource(copy.get(), texture.get());
    EXPECT_EQ(ReadSlice(copy.get(), 1, 2), ReadSlice(texture.get(), 1, 2));
    EXPECT_EQ(ReadSlice(copy.get(), 0, 2), ReadSlice(texture.get(), 0, 2));
}

TEST_F(TextureArrayTest, DescriptionsThatDoNotFitAreRefused) {
    auto texture = MakeArray(D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS);
    ASSERT_TRUE(texture);
    struct Srv {
        const char* what;
        D3D11_TEX2D_ARRAY_SRV range;
    };
    // The texture has slices 0 to 2 and levels 0 and 1. In the third row 2 + 0xFFFFFFFF wraps to 1
    // in 32 bits, so a plain check of the sum against 3 would let it through.
    const Srv srvs[] = {
        {"slices past the end", {0, 2, 2, 2}},
        {"no slices", {0, 2, 0, 0}},
        {"slices wrapping around 2^32", {0, 2, 2, UINT(-1)}},
        {"levels past the end", {1, 2, 0, 3}},
    };
    for (const Srv& s : srvs) {
        D3D11_SHADER_RESOURCE_VIEW_DESC desc{};
        desc.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2DARRAY;
        desc.Texture2DArray = s.range;
        ID3D11ShaderResourceView* view = nullptr;
        EXPECT_EQ(device->CreateShaderResourceView(texture.get(), &desc, &view), E_INVALIDARG)
            << s.what;
        EXPECT_EQ(view, nullptr);
    }
    D3D11_UNORDERED_ACCESS_VIEW_DESC uav{};
    uav.ViewDimension = D3D11_UAV_DIMENSION_TEXTURE2DARRAY;
    // Level 0, slices 1 to 3, of which slice 3 does not exist.
    uav.Texture2DArray = {0, 1, 3};
    ID3D11UnorderedAccessView* u = nullptr;
    EXPECT_EQ(device->CreateUnorderedAccessView(texture.get(), &uav, &u), E_INVALIDARG);

    // The default view of an array is an array view of every slice.
    ID3D11ShaderResourceView* whole = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(texture.get(), nullptr, &whole), S_OK);
    D3D11_SHADER_RESOURCE_VIEW_DESC got{};
    whole->GetDesc(&got);
    whole->Release();
    EXPECT_EQ(got.ViewDimension, D3D11_SRV_DIMENSION_TEXTURE2DARRAY);
    EXPECT_EQ(got.Texture2DArray.ArraySize, kSlices);
    EXPECT_EQ(got.Texture2DArray.MipLevels, kLevels);

    // D3D11 allows at most 2048 slices, so 2049 is the first count past the limit, and a dynamic
    // texture may have only one.
    const struct {
        const char* what;
        D3D11_TEXTURE2D_DESC desc;
    } textures[] = {
        {"2049 slices", Desc(2049, 1, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE)},
        {"no slices", Desc(0, 1, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE)},
        {"a dynamic array", Desc(2, 1, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE,
                                 D3D11_CPU_ACCESS_WRITE)},
    };
    for (const auto& t : textures) {
        ID3D11Texture2D* made = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&t.desc, nullptr, &made), E_INVALIDARG) << t.what;
        EXPECT_EQ(made, nullptr);
    }
    const D3D11_TEXTURE2D_DESC big = Desc(2048, 1, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE);
    // With no place for a result, CreateTexture2D only checks the description and answers S_FALSE
    // if it is good. That tests the largest allowed count without making the texture.
    EXPECT_EQ(device->CreateTexture2D(&big, nullptr, nullptr), S_FALSE);
}

TEST_F(TextureArrayTest, AViewOfTheOtherKindReadsZero) {
    auto texture = MakeArray(D3D11_BIND_SHADER_RESOURCE);
    ASSERT_TRUE(texture);
    std::string source = kReadKernel;
    source.replace(source.find("LEVEL"), 5, "0");
    ComPtr<ID3D11ComputeShader> arrayKernel = CompileKernel(source);
    ComPtr<ID3D11ComputeShader> flatKernel = CompileKernel(R"(
Texture2D<uint> image : register(t0);
RWStructuredBuffer<uint> words : register(u0);
[numthreads(4, 4, 4)]
void CS(uint3 id : SV_DispatchThreadID) { words[id.z * 16 + id.y * 4 + id.x] = image.Load(int3(id.xy, 0)); }
)");
    ASSERT_TRUE(arrayKernel && flatKernel);
    D3D11_SHADER_RESOURCE_VIEW_DESC flat{};
    flat.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    // First level and level count. A plain 2D view has no slice field.
    flat.Texture2D = {0, 1};
    ID3D11ShaderResourceView* flatView = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(texture.get(), &flat, &flatView), S_OK);
    ID3D11ShaderResourceView* arrayView = nullptr;
    ASSERT_EQ(device->CreateShaderResourceView(texture.get(), nullptr, &arrayView), S_OK);

    // The flat view is the first slice; bound where an array is read, it reads nothing.
    std::vector<uint32_t> got = Run(flatKernel.get(), flatView);
    // Word 6 is x 2, y 1, z 0, and must be 12. A texel that is not 0 shows that the flat view
    // works where its kind fits, so the zeros below come from the mismatch.
    EXPECT_EQ(got[1 * 4 + 2], Initial(0, 0, 2, 1));
    got = Run(arrayKernel.get(), flatView);
    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](uint32_t w) { return w == 0; }));
    // The same the other way round: an array view where the kernel declares a plain Texture2D.
    got = Run(flatKernel.get(), arrayView);
    EXPECT_TRUE(std::all_of(got.begin(), got.end(), [](uint32_t w) { return w == 0; }));
    flatView->Release();
    arrayView->Release();
}

}  // namespace
}  // namespace gw::test
