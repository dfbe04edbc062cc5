// The device's Vulkan instance carries the window-surface extensions exactly when SDL runs
// on a real display, so the swap chain can make a surface; on the offscreen video driver it
// carries none and presentation stays inside the layer.
#include "d3d11_test_support.h"

#include <SDL.h>
#include <glintwork_hooks.h>

#include <cstdlib>

namespace gw::test {
namespace {

struct SurfaceCase {
    const char* videoDriver;  // SDL_VIDEODRIVER; null: SDL's own choice on the display
    bool needsDisplay;
    bool expectSurfaces;
};

class SurfaceTest : public ::testing::TestWithParam<SurfaceCase> {};

TEST_P(SurfaceTest, SurfaceExtensionsFollowTheVideoDriver) {
    const SurfaceCase& c = GetParam();
    if (c.needsDisplay && !std::getenv("DISPLAY"))
        GTEST_SKIP() << "needs a display (DISPLAY unset)";
    if (c.videoDriver) setenv("SDL_VIDEODRIVER", c.videoDriver, 1);
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    if (c.videoDriver) unsetenv("SDL_VIDEODRIVER");

    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    ID3D11Device* device = nullptr;
    ASSERT_EQ(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                D3D11_SDK_VERSION, &device, nullptr, nullptr),
              S_OK);
    const hooks::DeviceCapabilities caps = hooks::CapabilitiesOf(device);
    EXPECT_EQ(caps.surfaceExtensions, c.expectSurfaces) << SDL_GetCurrentVideoDriver();
    EXPECT_EQ(caps.swapchain, c.expectSurfaces);
    EXPECT_EQ(device->Release(), 0u);
    SDL_Quit();
}

INSTANTIATE_TEST_SUITE_P(Drivers, SurfaceTest,
                         ::testing::Values(SurfaceCase{"offscreen", false, false},
                                           SurfaceCase{nullptr, true, true}));

}  // namespace
}  // namespace gw::test
