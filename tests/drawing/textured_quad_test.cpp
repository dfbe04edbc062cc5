// The full-screen quad on the real driver, read back through a staging texture and checked
// against a CPU reference of linear filtering with wrapped addressing: texel centres and
// corners land where the texture coordinates put them, filtering blends neighbours, the clear
// colour stays where the viewport does not reach; dynamic textures take padded rows and keep
// earlier draws on their old texels; pipelines are built once per state.
#include "drawing_test_support.h"

#include <glintwork_hooks.h>

#include <algorithm>
#include <cmath>

namespace gw::test {
namespace {

constexpr FLOAT kClearBlue[4] = {0.0f, 0.0f, 1.0f, 1.0f};

// 4 x 4 texels, red rising to the right, green rising downwards, blue falling along both.
std::vector<uint8_t> Texels4x4() {
    std::vector<uint8_t> rgba;
    for (int y = 0; y < 4; ++y) {
        for (int x = 0; x < 4; ++x) {
            rgba.insert(rgba.end(),
                        {uint8_t(x * 85), uint8_t(y * 85), uint8_t(255 - (x + y) * 40), 255});
        }
    }
    return rgba;
}

// Bilinear sample with wrapping of an RGBA8 texture at texture coordinate (u, v).
std::array<double, 4> SampleWrapped(const std::vector<uint8_t>& rgba, int w, int h, double u,
                                    double v) {
    const double s = u * w - 0.5, t = v * h - 0.5;
    const int x0 = int(std::floor(s)), y0 = int(std::floor(t));
    const double fx = s - x0, fy = t - y0;
    auto texel = [&](int x, int y, int c) {
        x = ((x % w) + w) % w;
        y = ((y % h) + h) % h;
        return double(rgba[(size_t(y) * w + x) * 4 + c]);
    };
    std::array<double, 4> out{};
    for (int c = 0; c < 4; ++c) {
        const double top = texel(x0, y0, c) * (1 - fx) + texel(x0 + 1, y0, c) * fx;
        const double bottom = texel(x0, y0 + 1, c) * (1 - fx) + texel(x0 + 1, y0 + 1, c) * fx;
        out[c] = top * (1 - fy) + bottom * fy;
    }
    return out;
}

class TexturedQuad : public DrawingTest {};

TEST_F(TexturedQuad, PixelsMatchTheTextureCoordinatesAndTheClearColourFillsTheRest) {
    struct Case {
        D3D11_VIEWPORT viewport;
    } cases[] = {
        {{0.0f, 0.0f, 300.0f, 300.0f, 0.0f, 1.0f}},    // the program's whole target
        {{30.0f, 60.0f, 200.0f, 160.0f, 0.0f, 1.0f}},  // leaves a border of clear colour
    };
    const std::vector<uint8_t> texels = Texels4x4();
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "viewport " << c.viewport.TopLeftX << "," << c.viewport.TopLeftY << " "
                     << c.viewport.Width << "x" << c.viewport.Height);
        BindTarget();
        context->RSSetViewports(1, &c.viewport);
        auto texture =
            MakeTexture(4, 4, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, texels.data());
        auto view = ViewOf(texture.get());
        context->ClearRenderTargetView(targetView.get(), kClearBlue);
        BindQuad(view.get());
        context->Draw(4, 0);
        const Image image = Read(target.get());
        ASSERT_EQ(image.width, 300u);

        const D3D11_VIEWPORT& vp = c.viewport;
        int wrong = 0;
        double worst = 0;
        for (uint32_t y = 0; y < 300; ++y) {
            for (uint32_t x = 0; x < 300; ++x) {
                const auto got = image.At(x, y);
                const bool inside = x >= vp.TopLeftX && x < vp.TopLeftX + vp.Width &&
                                    y >= vp.TopLeftY && y < vp.TopLeftY + vp.Height;
                std::array<double, 4> want{0, 0, 255, 255};
                if (inside) {
                    want = SampleWrapped(texels, 4, 4, (x + 0.5 - vp.TopLeftX) / vp.Width,
                                         (y + 0.5 - vp.TopLeftY) / vp.Height);
                }
                double error = 0;
                for (int ch = 0; ch < 4; ++ch)
                    error = std::max(error, std::fabs(got[ch] - want[ch]));
                worst = std::max(worst, error);
                // Filtering weights have a few bits of precision in the driver.
                if (error > (inside ? 2.5 : 0.0)) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0) << "worst channel error " << worst;

        // A pixel whose centre is a texel's centre shows that texel exactly; one between two
        // texel centres shows neither of them.
        const auto pixelFor = [&](double u, double v) {
            return image.At(uint32_t(vp.TopLeftX + u * vp.Width),
                            uint32_t(vp.TopLeftY + v * vp.Height));
        };
        if (vp.Width == 300.0f) {
            EXPECT_EQ(image.At(37, 37), (std::array<int, 4>{0, 0, 255, 255}));      // texel (0, 0)
            EXPECT_EQ(image.At(262, 112), (std::array<int, 4>{255, 85, 95, 255}));  // texel (3, 1)
            const auto between = image.At(74, 37);  // texels (0, 0) and (1, 0) almost evenly
            EXPECT_GT(between[0], 30);
            EXPECT_LT(between[0], 55);
        }
        // The corner pixel sits on the wrapped edge: a mix of all four corner texels.
        const auto corner = pixelFor(0.0, 0.0);
        EXPECT_GT(corner[0], 100);
        EXPECT_LT(corner[0], 155);
    }
}

TEST_F(TexturedQuad, DynamicTextureRowsArriveAtTheReportedPitch) {
    // The program's texture size: 284 texels of 4 bytes are 1136 bytes, which the layer
    // pads; every row must still land in the right place.
    const UINT w = 284, h = 261;
    auto texture =
        MakeTexture(w, h, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE, D3D11_CPU_ACCESS_WRITE);
    std::vector<uint8_t> rgba(size_t(w) * h * 4);
    for (UINT y = 0; y < h; ++y) {
        for (UINT x = 0; x < w; ++x) {
            uint8_t* p = &rgba[(size_t(y) * w + x) * 4];
            p[0] = uint8_t(x);
            p[1] = uint8_t(y);
            p[2] = uint8_t(x + 3 * y);
            p[3] = 255;
        }
    }
    WriteDynamic(texture.get(), rgba);
    const Image image = Read(texture.get());
    EXPECT_TRUE(image.rgba == rgba);
}

TEST_F(TexturedQuad, UpdateSubresourceWritesOnlyItsBox) {
    const std::vector<uint8_t> texels = Texels4x4();
    auto texture =
        MakeTexture(4, 4, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, texels.data());
    // Two texels of a source whose rows are 12 bytes apart, into columns 1-2 of row 2.
    const uint8_t source[] = {1, 2, 3, 4, 5, 6, 7, 8, 0xee, 0xee, 0xee, 0xee};
    const D3D11_BOX box{1, 2, 0, 3, 3, 1};
    context->UpdateSubresource(texture.get(), 0, &box, source, 12, 0);
    std::vector<uint8_t> expected = texels;
    std::copy(source, source + 8, expected.begin() + (2 * 4 + 1) * 4);
    EXPECT_TRUE(Read(texture.get()).rgba == expected);
}

TEST_F(TexturedQuad, WriteDiscardLeavesEarlierDrawsWithTheOldTexels) {
    BindTarget();
    auto texture =
        MakeTexture(2, 2, D3D11_USAGE_DYNAMIC, D3D11_BIND_SHADER_RESOURCE, D3D11_CPU_ACCESS_WRITE);
    auto view = ViewOf(texture.get());
    BindQuad(view.get());
    auto solid = [](uint8_t r, uint8_t g, uint8_t b) {
        std::vector<uint8_t> rgba;
        for (int i = 0; i < 4; ++i) rgba.insert(rgba.end(), {r, g, b, 255});
        return rgba;
    };
    const D3D11_VIEWPORT left{0, 0, 150, 300, 0, 1}, right{150, 0, 150, 300, 0, 1};
    WriteDynamic(texture.get(), solid(255, 0, 0));
    context->RSSetViewports(1, &left);
    context->Draw(4, 0);
    WriteDynamic(texture.get(), solid(0, 255, 0));
    context->RSSetViewports(1, &right);
    context->Draw(4, 0);
    const Image image = Read(target.get());
    EXPECT_EQ(image.At(10, 150), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(image.At(149, 299), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(image.At(150, 0), (std::array<int, 4>{0, 255, 0, 255}));
    EXPECT_EQ(image.At(290, 150), (std::array<int, 4>{0, 255, 0, 255}));
}

TEST_F(TexturedQuad, AFrameDrawnLikeThePreviousOneBuildsNoPipeline) {
    BindTarget();
    const std::vector<uint8_t> texels = Texels4x4();
    auto texture =
        MakeTexture(4, 4, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, texels.data());
    auto view = ViewOf(texture.get());
    auto frame = [&] {
        context->ClearRenderTargetView(targetView.get(), kClearBlue);
        BindQuad(view.get());
        context->Draw(4, 0);
        context->Draw(4, 0);
    };
    frame();
    const uint64_t afterFirst = hooks::GraphicsPipelinesBuilt(device.get());
    EXPECT_EQ(afterFirst, 1u);
    frame();
    frame();
    EXPECT_EQ(hooks::GraphicsPipelinesBuilt(device.get()), afterFirst);

    // Another topology is another pipeline, made once.
    context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context->Draw(3, 0);
    context->Draw(3, 1);
    EXPECT_EQ(hooks::GraphicsPipelinesBuilt(device.get()), afterFirst + 1);
    frame();
    EXPECT_EQ(hooks::GraphicsPipelinesBuilt(device.get()), afterFirst + 1);
}

}  // namespace
}  // namespace gw::test
