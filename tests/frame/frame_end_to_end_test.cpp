// Whole frames on the real driver, checked through the swap chain's back buffer: the kernel
// runs as W x H x 1 groups and its W x H words appear stretched over the 300 by 300 viewport,
// row 0 at the top, red in the lowest byte; a frame whose upload fails keeps the old image.
#include <gtest/gtest.h>

#include <glintwork_hooks.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "raytrace/primary_rays.h"
#include "tests/frame/staged_app.h"

namespace {

struct Rgba {
    float r, g, b, a;
};

// The words the ray-colour kernel writes, computed on the CPU from the same directions.
std::vector<Rgba> RayColourTexels(int width, int height) {
    std::vector<D3DXVECTOR3> rays(static_cast<size_t>(width) * height);
    FillPrimaryRays(rays.data(), width, height, D3DXVECTOR3(0.0f, 0.0f, -5.0f));
    std::vector<Rgba> texels(rays.size());
    for (size_t i = 0; i < rays.size(); ++i) {
        texels[i] = {std::floor((rays[i].x + 1.0f) * 127.5f + 0.5f),
                     std::floor((1.0f - rays[i].y) * 127.5f + 0.5f),
                     rays[i].z == 5.0f ? 255.0f : 0.0f, 255.0f};
    }
    return texels;
}

// Linear filtering with wrapped addressing at the centre of back-buffer pixel (px, py), as the
// quad maps the texture over the 300 by 300 viewport.
Rgba SampleStretched(const std::vector<Rgba>& texels, int width, int height, int px, int py) {
    const double s = (px + 0.5) / 300.0 * width - 0.5;
    const double t = (py + 0.5) / 300.0 * height - 0.5;
    const int x0 = static_cast<int>(std::floor(s)), y0 = static_cast<int>(std::floor(t));
    const double fx = s - x0, fy = t - y0;
    auto at = [&](int x, int y) {
        return texels[static_cast<size_t>(((y % height) + height) % height) * width +
                      ((x % width) + width) % width];
    };
    auto mix = [&](float Rgba::*channel) {
        const double top = at(x0, y0).*channel * (1 - fx) + at(x0 + 1, y0).*channel * fx;
        const double bottom = at(x0, y0 + 1).*channel * (1 - fx) + at(x0 + 1, y0 + 1).*channel * fx;
        return static_cast<float>(top * (1 - fy) + bottom * fy);
    };
    return {mix(&Rgba::r), mix(&Rgba::g), mix(&Rgba::b), mix(&Rgba::a)};
}

TEST(FrameEndToEnd, KernelImageIsStretchedOverTheViewportRowZeroOnTop) {
    struct Case {
        bool standardWindow;
        int width, height;
    } cases[] = {{true, 284, 261}, {false, 61, 47}, {false, 300, 300}};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        StagedApp staged(ReadKernelFixture("ray_colour.hlsl"));
        if (c.standardWindow) {
            staged.OpenStandardWindow();
        } else {
            staged.OpenWindow(c.width, c.height);
        }
        ASSERT_EQ(staged.StartUp(), S_OK);
        ASSERT_EQ(staged.app->width, c.width);
        ASSERT_EQ(staged.app->height, c.height);
        staged.PlaceModels();
        const BackBufferImage shown = staged.Frame();
        ASSERT_EQ(shown.width, 300u);
        ASSERT_EQ(shown.height, 300u);

        const auto texels = RayColourTexels(c.width, c.height);
        int mismatches = 0;
        float worst = 0.0f;
        for (int py = 0; py < 300; ++py) {
            for (int px = 0; px < 300; ++px) {
                const Rgba expected = SampleStretched(texels, c.width, c.height, px, py);
                const uint8_t* got = PixelAt(shown, px, py);
                const float error =
                    std::max({std::fabs(got[0] - expected.r), std::fabs(got[1] - expected.g),
                              std::fabs(got[2] - expected.b), std::fabs(got[3] - expected.a)});
                worst = std::max(worst, error);
                if (error > 3.0f) ++mismatches;
            }
        }
        EXPECT_EQ(mismatches, 0) << "worst channel error " << worst;
        // Away from the wrapped edges: dark at the top left, red to the right, green downwards.
        const uint8_t* topLeft = PixelAt(shown, 20, 20);
        const uint8_t* bottomRight = PixelAt(shown, 280, 280);
        EXPECT_LT(topLeft[0], 40);
        EXPECT_LT(topLeft[1], 40);
        EXPECT_GT(bottomRight[0], 210);
        EXPECT_GT(bottomRight[1], 210);
        EXPECT_EQ(topLeft[2], 255);  // every direction has z = 5
    }
}

TEST(FrameEndToEnd, WordsArriveUnchangedRedInTheLowestByte) {
    struct Case {
        uint32_t word;
        uint8_t r, g, b;
    } cases[] = {
        {0xff0000ffu, 255, 0, 0},
        {0xff00ff00u, 0, 255, 0},
        {0xffff0000u, 0, 0, 255},
        {0xff302010u, 0x10, 0x20, 0x30},
    };
    std::string source = ReadKernelFixture("solid_word.hlsl");
    const size_t firstLineEnd = source.find('\n');
    for (const auto& c : cases) {
        char line[64];
        std::snprintf(line, sizeof(line), "static const uint kWord = 0x%08xu;", c.word);
        SCOPED_TRACE(line);
        StagedApp staged(line + source.substr(firstLineEnd));
        staged.OpenWindow(45, 31);
        ASSERT_EQ(staged.StartUp(), S_OK);
        staged.PlaceModels();
        const BackBufferImage shown = staged.Frame();
        int wrong = 0;
        for (uint32_t y = 0; y < shown.height; ++y) {
            for (uint32_t x = 0; x < shown.width; ++x) {
                const uint8_t* p = PixelAt(shown, x, y);
                if (p[0] != c.r || p[1] != c.g || p[2] != c.b || p[3] != 255) ++wrong;
            }
        }
        EXPECT_EQ(wrong, 0);
        const uint8_t* p = PixelAt(shown, 150, 150);
        EXPECT_EQ(p[0], c.r);
        EXPECT_EQ(p[1], c.g);
        EXPECT_EQ(p[2], c.b);
    }
}

// The frame-level kernel shows a new red level (80, 81, ...) for every written frame; a
// frame whose upload fails still draws and presents, with the previous image.
TEST(FrameEndToEnd, FailedUploadKeepsThePreviousImageAndStillPresents) {
    StagedApp staged(ReadKernelFixture("frame_level.hlsl"));
    staged.OpenWindow(24, 18);
    ASSERT_EQ(staged.StartUp(), S_OK);
    staged.PlaceModels();
    // A clock that jumps 2 s per reading: every frame sets the title.
    DWORD now = 0;
    gw::hooks::SetClock([&now] { return now += 2000; });
    auto shownLevel = [&] { return static_cast<int>(PixelAt(staged.Shown(), 150, 150)[0]); };
    auto titleSet = [&] {
        const bool set = gw::hooks::WindowTitle(staged.app->mainWindow) == "fps=1";
        SetWindowTextA(staged.app->mainWindow, "-");
        return set;
    };
    // Frame stages by hand, so that a failure can be aimed at the read-back alone.
    auto frameFailingReadBack = [&](const char* operation, const void* target) {
        RenderApp& app = *staged.app;
        D3DXMATRIX view;
        app.BuildViewMatrix(&view);
        app.BindQuadShaders();
        app.SelectRayKernel();
        app.UpdateFrameConstants(view);
        app.DispatchRayKernel();
        gw::hooks::InjectFailure(operation, target);
        app.ReadBackToDisplay();
        gw::hooks::ClearInjectedFailures();
        app.DrawDisplayAndPresent();
    };

    staged.app->RenderFrame();
    EXPECT_EQ(shownLevel(), 80);
    EXPECT_TRUE(titleSet());

    struct Case {
        const char* what;
        const char* operation;
        bool onDisplayTexture;
        std::vector<std::string> messages;
    } cases[] = {
        {"staging buffer not created", "CreateBuffer", false, {}},
        {"staging buffer not mapped", "Map", false, {}},
        {"display texture not mapped", "Map", true, {"failed map"}},
    };
    int level = 80;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        staged.messages.clear();
        frameFailingReadBack(c.operation,
                             c.onDisplayTexture ? staged.app->displayTexture : nullptr);
        ++level;                      // the kernel ran with the new constants ...
        EXPECT_EQ(shownLevel(), 80);  // ... but the window keeps the last uploaded image
        EXPECT_TRUE(titleSet());
        EXPECT_EQ(staged.messages, c.messages);
    }
    // The next frame uploads again.
    staged.app->RenderFrame();
    EXPECT_EQ(shownLevel(), ++level);

    // A frame whose constants cannot be written still dispatches, reads back and uploads:
    // the kernel sees the last written record, which the window has not shown yet.
    frameFailingReadBack("CreateBuffer", nullptr);  // computes level + 1, keeps showing level
    ASSERT_EQ(shownLevel(), level);
    staged.messages.clear();
    gw::hooks::InjectFailure("Map", staged.app->frameConstantBuffer);
    staged.app->RenderFrame();
    EXPECT_EQ(shownLevel(), level + 1);
    EXPECT_TRUE(titleSet());
    EXPECT_TRUE(staged.messages.empty());
}

}  // namespace
