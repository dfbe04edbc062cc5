// CopySubresourceRegion on the real driver: byte ranges of buffers and boxes of texture levels
// (default and staging textures, with and without a box), checked against the same copy made
// on the CPU; and the calls Direct3D treats as invalid, which copy nothing.
#include "d3d11_test_support.h"

#include <algorithm>
#include <cstring>
#include <optional>

namespace gw::test {
namespace {

// Each test fills a source and a target with known values, makes one or more CopySubresourceRegion
// calls and compares the whole target with a copy worked out on the CPU. Comparing everything also
// catches writes outside the intended range, and a refused call must leave the target as it was.
// The fixture makes the textures and reads levels back as tightly packed rows. For textures that
// are not staging, that read-back itself goes through CopySubresourceRegion, so a fault there can
// show up as a failure in any texture test.
class RegionCopyTest : public DeviceTest {
  protected:
    // `texels` needs one vector per level, each holding that level's full width times height. The
    // returned pointer adopts the reference that CreateTexture2D hands out, so none is added.
    ComPtr<ID3D11Texture2D> MakeTexture(UINT width, UINT height, UINT levels, D3D11_USAGE usage,
                                        const std::vector<std::vector<uint32_t>>& texels) {
        D3D11_TEXTURE2D_DESC desc{};
        desc.Width = width;
        desc.Height = height;
        desc.MipLevels = levels;
        desc.ArraySize = 1;
        desc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.Usage = usage;
        // Direct3D allows no bind flags on a staging texture; in exchange it may be mapped by the
        // CPU.
        desc.BindFlags = usage == D3D11_USAGE_STAGING ? 0 : D3D11_BIND_SHADER_RESOURCE;
        desc.CPUAccessFlags =
            usage == D3D11_USAGE_STAGING ? D3D11_CPU_ACCESS_READ | D3D11_CPU_ACCESS_WRITE : 0;
        std::vector<D3D11_SUBRESOURCE_DATA> data(levels);
        // The row pitch is in bytes and shrinks with the level: an 8-wide texture has 32 at level
        // 0 and 16 at level 1. The clamp keeps narrow levels at one texel.
        for (UINT l = 0; l < levels; ++l)
            data[l] = {texels[l].data(), std::max(width >> l, 1u) * 4, 0};
        ID3D11Texture2D* texture = nullptr;
        EXPECT_EQ(device->CreateTexture2D(&desc, data.data(), &texture), S_OK);
        return ComPtr<ID3D11Texture2D>::Adopt(texture);
    }
    // Every level's texels, rows tightly packed, through a staging texture per level.
    std::vector<uint32_t> ReadLevel(ID3D11Texture2D* texture, UINT level) {
        D3D11_TEXTURE2D_DESC desc;
        texture->GetDesc(&desc);
        const UINT width = std::max(desc.Width >> level, 1u);
        const UINT height = std::max(desc.Height >> level, 1u);
        // Declared outside the branch so that the copy stays alive while `readable` points to it.
        ComPtr<ID3D11Texture2D> staging;
        ID3D11Texture2D* readable = texture;
        if (desc.Usage != D3D11_USAGE_STAGING) {
            staging = MakeTexture(width, height, 1, D3D11_USAGE_STAGING,
                                  {std::vector<uint32_t>(width * height)});
            // With an array size of 1 the subresource index equals the level, and a null box takes
            // the whole level.
            context->CopySubresourceRegion(staging.get(), 0, 0, 0, 0, texture, level, nullptr);
            readable = staging.get();
        }
        D3D11_MAPPED_SUBRESOURCE mapped{};
        // A blocking read map waits until the GPU has finished the copy. Subresource 0 is mapped
        // in either case, so a staging texture passed in directly must be read at level 0.
        EXPECT_EQ(context->Map(readable, 0, D3D11_MAP_READ, 0, &mapped), S_OK);
        std::vector<uint32_t> out(size_t(width) * height);
        // The mapped pitch may be wider than the texels, so rows are copied one at a time. If the
        // map failed, pData is still null and the result stays all zeros.
        for (UINT y = 0; y < height && mapped.pData; ++y)
            std::memcpy(out.data() + size_t(y) * width,
                        static_cast<const uint8_t*>(mapped.pData) + size_t(y) * mapped.RowPitch,
                        width * 4);
        context->Unmap(readable, 0);
        return out;
    }
};

// The step changes all four channels, and as an odd number it gives every index its own value, so
// a texel from the wrong place is noticed. From base 0x10203040, index 2 gives 0x12223242.
std::vector<uint32_t> Pattern(UINT count, uint32_t base) {
    std::vector<uint32_t> v(count);
    for (UINT i = 0; i < count; ++i) v[i] = base + i * 0x01010101u;
    return v;
}

TEST_F(RegionCopyTest, BufferRanges) {
    // 64-byte buffers; the box counts bytes. Invalid calls leave the destination as it was.
    struct Case {
        const char* what;
        std::optional<D3D11_BOX> box;
        UINT dstX;
        bool copies;
    };
    // The first box takes bytes 8 to 26, 19 in all, to bytes 5 to 23. The two cases past an end
    // miss by a single byte (65 against 64, and 49 + 16 = 65), and must copy nothing rather than a
    // clipped part.
    const Case cases[] = {
        {"a box to an offset", D3D11_BOX{8, 0, 0, 27, 1, 1}, 5, true},
        {"no box: the whole buffer", std::nullopt, 0, true},
        {"a box past the source", D3D11_BOX{40, 0, 0, 65, 1, 1}, 0, false},
        {"a destination past the target", D3D11_BOX{0, 0, 0, 16, 1, 1}, 49, false},
        {"an empty box", D3D11_BOX{8, 0, 0, 8, 1, 1}, 0, false},
        {"a box with rows", D3D11_BOX{0, 0, 0, 16, 2, 1}, 0, false},
    };
    std::vector<uint8_t> source(64), before(64, 0x5A);
    // The values run from 1 to 190 without wrapping and never equal the 0x5A filler, as 89 is not
    // a multiple of 3. Every byte copied by mistake therefore shows.
    for (UINT i = 0; i < 64; ++i) source[i] = uint8_t(i * 3 + 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto src =
            MakeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0, 0, source.data());
        auto dst =
            MakeBuffer(64, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, 0, 0, before.data());
        context->CopySubresourceRegion(dst.get(), 0, c.dstX, 0, 0, src.get(), 0,
                                       c.box ? &*c.box : nullptr);
        std::vector<uint8_t> expected = before;
        if (c.copies) {
            const UINT left = c.box ? c.box->left : 0, right = c.box ? c.box->right : 64;
            std::copy(source.begin() + left, source.begin() + right, expected.begin() + c.dstX);
        }
        EXPECT_EQ(ReadBack(dst.get()), expected);
    }
}

TEST_F(RegionCopyTest, TextureBoxes) {
    // Sources of 8 x 6 with two levels (the second 4 x 3) into targets of 8 x 6, default or
    // staging on either side, level 0 or 1 to level 0.
    struct Case {
        const char* what;
        D3D11_USAGE dstUsage, srcUsage;
        UINT srcLevel;
        std::optional<D3D11_BOX> box;
        UINT x, y;
        bool copies;
    };
    const D3D11_USAGE kDefault = D3D11_USAGE_DEFAULT, kStaging = D3D11_USAGE_STAGING;
    // Several valid boxes end exactly on the target's edge, such as 3 columns at x = 5. The box
    // reaching column 5 would fit level 0 but not the 4-wide level 1, so limits must come from the
    // chosen level.
    const Case cases[] = {
        {"default to default, a box", kDefault, kDefault, 0, D3D11_BOX{1, 2, 0, 6, 5, 1}, 2, 0,
         true},
        {"default level 1 to default, no box", kDefault, kDefault, 1, std::nullopt, 3, 2, true},
        {"default to staging, a box", kStaging, kDefault, 0, D3D11_BOX{0, 1, 0, 3, 6, 1}, 5, 1,
         true},
        {"staging to default, a box", kDefault, kStaging, 0, D3D11_BOX{2, 0, 0, 8, 2, 1}, 0, 4,
         true},
        {"staging to staging, a box", kStaging, kStaging, 0, D3D11_BOX{3, 3, 0, 5, 6, 1}, 1, 1,
         true},
        {"staging to staging, no box", kStaging, kStaging, 0, std::nullopt, 0, 0, true},
        {"a box past the source level", kDefault, kDefault, 1, D3D11_BOX{0, 0, 0, 5, 3, 1}, 0, 0,
         false},
        {"a destination past the target", kDefault, kDefault, 0, D3D11_BOX{0, 0, 0, 4, 4, 1}, 5, 0,
         false},
        {"an empty box", kDefault, kStaging, 0, D3D11_BOX{2, 2, 0, 4, 2, 1}, 0, 0, false},
        {"a box of no depth", kStaging, kDefault, 0, D3D11_BOX{0, 0, 0, 4, 4, 0}, 0, 0, false},
    };
    const std::vector<uint32_t> level0 = Pattern(48, 0x10203040u),
                                level1 = Pattern(12, 0x7f000000u);
    const std::vector<uint32_t> before(48, 0xCCCCCCCCu);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Staging sources get a single level, so cases that read level 1 need a default source.
        const UINT srcLevels = c.srcUsage == kStaging ? 1 : 2;
        auto src = MakeTexture(8, 6, srcLevels, c.srcUsage,
                               srcLevels == 2 ? std::vector<std::vector<uint32_t>>{level0, level1}
                                              : std::vector<std::vector<uint32_t>>{level0});
        // Made anew for each case, so one copy cannot hide or spoil the next.
        auto dst = MakeTexture(8, 6, 1, c.dstUsage, {before});
        context->CopySubresourceRegion(dst.get(), 0, c.x, c.y, 0, src.get(), c.srcLevel,
                                       c.box ? &*c.box : nullptr);
        std::vector<uint32_t> expected = before;
        if (c.copies) {
            const std::vector<uint32_t>& from = c.srcLevel == 0 ? level0 : level1;
            const UINT fromWidth = c.srcLevel == 0 ? 8 : 4, fromHeight = c.srcLevel == 0 ? 6 : 3;
            const D3D11_BOX b = c.box ? *c.box : D3D11_BOX{0, 0, 0, fromWidth, fromHeight, 1};
            // In the first case texel (1, 2), index 17 of the source, lands at (2, 0), index 2 of
            // the target. Adding the target offset before subtracting the box edge keeps the
            // unsigned arithmetic from going below zero.
            for (UINT row = b.top; row < b.bottom; ++row)
                for (UINT col = b.left; col < b.right; ++col)
                    expected[(c.y + row - b.top) * 8 + c.x + col - b.left] =
                        from[row * fromWidth + col];
        }
        EXPECT_EQ(ReadLevel(dst.get(), 0), expected);
    }
}

TEST_F(RegionCopyTest, OneLevelToAnotherOfTheSameTexture) {
    // Level 1 of a texture into the corner of its own level 0; copying a level onto itself is
    // refused.
    const std::vector<uint32_t> level0 = Pattern(48, 0x01000000u),
                                level1 = Pattern(12, 0xA0B0C0D0u);
    auto texture = MakeTexture(8, 6, 2, D3D11_USAGE_DEFAULT, {level0, level1});
    // The 4 x 3 level placed at (4, 3) fills columns 4 to 7 and rows 3 to 5, the bottom right
    // corner of level 0.
    context->CopySubresourceRegion(texture.get(), 0, 4, 3, 0, texture.get(), 1, nullptr);
    // The 2 x 2 box and its target at (2, 1) both lie inside level 1 and do not overlap, so the
    // shared subresource is the only ground for refusal.
    const D3D11_BOX box{0, 0, 0, 2, 2, 1};
    context->CopySubresourceRegion(texture.get(), 1, 2, 1, 0, texture.get(), 1, &box);
    std::vector<uint32_t> expected = level0;
    for (UINT y = 0; y < 3; ++y)
        for (UINT x = 0; x < 4; ++x) expected[(3 + y) * 8 + 4 + x] = level1[y * 4 + x];
    EXPECT_EQ(ReadLevel(texture.get(), 0), expected);
    // Level 1 must be untouched by both calls: the first only reads it and the second is refused.
    EXPECT_EQ(ReadLevel(texture.get(), 1), level1);
}

}  // namespace
}  // namespace gw::test
