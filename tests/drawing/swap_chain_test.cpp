// The swap chain for a window of the window stand-in: its back buffer is the 300 x 300
// target, Present finishes the frame (so the back buffer can be copied and read, with or
// without a display), a failed presentation is reported and the next frame works, and under
// a display (Xvfb in the test script) a screenshot of the window shows the drawn image scaled
// to the client area, also after the window has been resized, and a minimised window is
// skipped without a failure.
#include "drawing_test_support.h"

#include <glintwork_hooks.h>
#include <stb_image.h>

#include <windows.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>
#include <unistd.h>

namespace gw::test {
namespace {

LRESULT CALLBACK PlainProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

std::string RunCommand(const std::string& command) {
    std::string out;
    std::unique_ptr<FILE, int (*)(FILE*)> pipe(popen(command.c_str(), "r"), pclose);
    if (!pipe) return out;
    char buffer[256];
    while (fgets(buffer, sizeof(buffer), pipe.get())) out += buffer;
    return out;
}

// Quadrant centres sit a third of a pixel from the texel centre: a trace of the neighbours.
void ExpectNear(const std::array<int, 4>& got, const std::array<int, 4>& want) {
    for (int c = 0; c < 4; ++c) EXPECT_NEAR(got[c], want[c], 3) << "channel " << c;
}

struct Screenshot {
    int width = 0, height = 0;
    std::vector<uint8_t> rgb;
    std::array<int, 3> At(int x, int y) const {
        const uint8_t* p = &rgb[(size_t(y) * width + x) * 3];
        return {p[0], p[1], p[2]};
    }
};

class SwapChainTest : public DrawingTest {
  protected:
    void SetUp() override {
        DrawingTest::SetUp();
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = PlainProc;
        wc.lpszClassName = L"DrawingSwapChainTest";
        RegisterClassExW(&wc);  // the second test finds it registered already
        title = "drawing-swap-chain-" + std::to_string(getpid());
        const std::wstring wideTitle(title.begin(), title.end());
        // Away from the top-left corner where other tests' windows appear, so that none
        // covers this one while it is photographed.
        window = CreateWindowExW(0, wc.lpszClassName, wideTitle.c_str(), WS_OVERLAPPEDWINDOW, 680,
                                 400, 300, 300, nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(window, nullptr);
        ShowWindow(window, SW_SHOW);
        Pump();

        // The program's swap chain description.
        DXGI_SWAP_CHAIN_DESC desc{};
        desc.BufferDesc.Width = 300;
        desc.BufferDesc.Height = 300;
        desc.BufferDesc.RefreshRate = {60, 1};
        desc.BufferDesc.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        desc.SampleDesc.Count = 1;
        desc.BufferUsage = DXGI_USAGE_RENDER_TARGET_OUTPUT;
        desc.BufferCount = 1;
        desc.OutputWindow = window;
        desc.Windowed = TRUE;
        desc.SwapEffect = DXGI_SWAP_EFFECT_DISCARD;
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        IDXGISwapChain* chain = nullptr;
        ID3D11Device* d = nullptr;
        ID3D11DeviceContext* c = nullptr;
        ASSERT_EQ(
            D3D11CreateDeviceAndSwapChain(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                          D3D11_SDK_VERSION, &desc, &chain, &d, nullptr, &c),
            S_OK);
        swapChain = ComPtr<IDXGISwapChain>::Adopt(chain);
        device = ComPtr<ID3D11Device>::Adopt(d);
        context = ComPtr<ID3D11DeviceContext>::Adopt(c);

        ID3D11Texture2D* back = nullptr;
        ASSERT_EQ(swapChain->GetBuffer(0, IID_ID3D11Texture2D, reinterpret_cast<void**>(&back)),
                  S_OK);
        target = ComPtr<ID3D11Texture2D>::Adopt(back);
        targetView = TargetOf(target.get());
        ID3D11RenderTargetView* views[] = {targetView.get()};
        context->OMSetRenderTargets(1, views, nullptr);
        const D3D11_VIEWPORT viewport{0.0f, 0.0f, 300.0f, 300.0f, 0.0f, 1.0f};
        context->RSSetViewports(1, &viewport);
    }
    void TearDown() override {
        hooks::ClearInjectedFailures();
        targetView.reset();
        target.reset();
        swapChain.reset();
        DrawingTest::TearDown();
        if (window) DestroyWindow(window);
        Pump();
    }
    void Pump() {
        MSG msg;
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&msg);
    }
    // The X window of the test's window, found by its title.
    // xdotool gives up on the whole search when a window of another test closes while it reads
    // the window's name, so an empty answer is asked again.
    std::string WindowId() {
        std::string ids;
        for (int attempt = 0; attempt < 20 && ids.empty(); ++attempt) {
            if (attempt > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
            ids = RunCommand("xdotool search --name '^" + title + "$' 2>/dev/null");
        }
        while (!ids.empty() && (ids.back() == '\n' || ids.back() == ' ')) ids.pop_back();
        const size_t lastLine = ids.find_last_of('\n');
        return lastLine == std::string::npos ? ids : ids.substr(lastLine + 1);
    }
    Screenshot Shoot(const std::string& id) {
        Screenshot shot;
        if (std::system(("import -window " + id + " shot.png").c_str()) != 0) return shot;
        int channels = 0;
        stbi_uc* pixels = stbi_load("shot.png", &shot.width, &shot.height, &channels, 3);
        if (!pixels) return shot;
        shot.rgb.assign(pixels, pixels + size_t(shot.width) * shot.height * 3);
        stbi_image_free(pixels);
        return shot;
    }
    // Clears, draws the 2 x 2 quadrant texture over the target and presents, `frames` times.
    HRESULT DrawQuadrants(int frames) {
        if (!quadrants) {
            const uint8_t texels[] = {255, 0, 0,   255, 0,   255, 0,   255,   // red, green
                                      0,   0, 255, 255, 255, 255, 255, 255};  // blue, white
            quadrants =
                MakeTexture(2, 2, D3D11_USAGE_DEFAULT, D3D11_BIND_SHADER_RESOURCE, 0, texels);
            quadrantView = ViewOf(quadrants.get());
        }
        HRESULT last = S_OK;
        for (int i = 0; i < frames; ++i) {
            const FLOAT grey[4] = {0.5f, 0.5f, 0.5f, 1.0f};
            context->ClearRenderTargetView(targetView.get(), grey);
            BindQuad(quadrantView.get());
            context->Draw(4, 0);
            last = swapChain->Present(0, 0);
            if (FAILED(last)) ++failedPresents;
            Pump();
        }
        return last;
    }
    // Quadrant centres of a screenshot: red, green / blue, white.
    struct Probe {
        int x, y;
        std::array<int, 3> rgb;
    };
    static std::array<Probe, 4> QuadrantProbes(const Screenshot& shot) {
        const int w = shot.width, h = shot.height;
        return {{{w / 4, h / 4, {255, 0, 0}},
                 {3 * w / 4, h / 4, {0, 255, 0}},
                 {w / 4, 3 * h / 4, {0, 0, 255}},
                 {3 * w / 4, 3 * h / 4, {255, 255, 255}}}};
    }
    static bool ShowsQuadrants(const Screenshot& shot, int width, int height) {
        if (shot.width != width || shot.height != height) return false;
        for (const auto& p : QuadrantProbes(shot)) {
            const auto got = shot.At(p.x, p.y);
            for (int c = 0; c < 3; ++c) {
                if (std::abs(got[c] - p.rgb[c]) > 12) return false;
            }
        }
        return true;
    }
    void ExpectQuadrants(const Screenshot& shot) {
        ASSERT_GT(shot.width, 0);
        for (const auto& p : QuadrantProbes(shot)) {
            const auto got = shot.At(p.x, p.y);
            for (int c = 0; c < 3; ++c) {
                EXPECT_NEAR(got[c], p.rgb[c], 12) << "at " << p.x << "," << p.y << " channel " << c;
            }
        }
    }
    // The X server settles a resize and a presented image at its own pace, slower on a loaded
    // machine: keep drawing and looking until the window shows the expected picture, or give up
    // after a few seconds and let the checks report what it showed last.
    Screenshot ShootWhenShown(const std::string& id, int width, int height) {
        Screenshot shot;
        for (int attempt = 0; attempt < 50; ++attempt) {
            Pump();
            DrawQuadrants(2);
            shot = Shoot(id);
            if (ShowsQuadrants(shot, width, height)) break;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return shot;
    }

    HWND window = nullptr;
    std::string title;
    int failedPresents = 0;
    ComPtr<IDXGISwapChain> swapChain;
    ComPtr<ID3D11Texture2D> quadrants;
    ComPtr<ID3D11ShaderResourceView> quadrantView;
};

TEST_F(SwapChainTest, BackBufferIsTheTargetAndPresentCompletesTheFrame) {
    D3D11_TEXTURE2D_DESC desc{};
    target->GetDesc(&desc);
    EXPECT_EQ(desc.Width, 300u);
    EXPECT_EQ(desc.Height, 300u);
    EXPECT_EQ(desc.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    void* other = this;
    EXPECT_TRUE(FAILED(swapChain->GetBuffer(1, IID_ID3D11Texture2D, &other)));
    EXPECT_EQ(other, nullptr);

    EXPECT_EQ(DrawQuadrants(2), S_OK);
    const Image image = Read(target.get());
    ExpectNear(image.At(75, 75), {255, 0, 0, 255});
    ExpectNear(image.At(224, 224), {255, 255, 255, 255});
}

TEST_F(SwapChainTest, AFailedPresentIsReportedAndTheNextFrameWorks) {
    hooks::InjectFailure("Present", swapChain.get());
    const FLOAT red[4] = {1.0f, 0.0f, 0.0f, 1.0f};
    context->ClearRenderTargetView(targetView.get(), red);
    EXPECT_TRUE(FAILED(swapChain->Present(0, 0)));
    // The frame's own work still happened.
    EXPECT_EQ(Read(target.get()).At(10, 10), (std::array<int, 4>{255, 0, 0, 255}));
    EXPECT_EQ(DrawQuadrants(3), S_OK);
    ExpectNear(Read(target.get()).At(224, 75), {0, 255, 0, 255});
}

TEST_F(SwapChainTest, TheWindowShowsTheDrawnImageScaledToItsClientArea) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/test.sh starts Xvfb)";
    ASSERT_EQ(DrawQuadrants(3), S_OK);
    const std::string id = WindowId();
    ASSERT_FALSE(id.empty()) << "no X window titled " << title;
    RECT client{};
    GetClientRect(window, &client);
    Screenshot shot = ShootWhenShown(id, client.right - client.left, client.bottom - client.top);
    EXPECT_EQ(shot.width, client.right - client.left);
    EXPECT_EQ(shot.height, client.bottom - client.top);
    ExpectQuadrants(shot);

    // After a resize the swapchain is rebuilt for the new size, and no frame fails on the way.
    failedPresents = 0;
    ASSERT_EQ(std::system(("xdotool windowsize " + id + " 200 150").c_str()), 0);
    shot = ShootWhenShown(id, 200, 150);
    EXPECT_EQ(DrawQuadrants(2), S_OK);
    EXPECT_EQ(shot.width, 200);
    EXPECT_EQ(shot.height, 150);
    ExpectQuadrants(shot);
    EXPECT_EQ(failedPresents, 0);
}

TEST_F(SwapChainTest, AMinimisedWindowIsSkippedAndShowsAgainWhenRestored) {
    if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs a display (scripts/test.sh starts Xvfb)";
    ASSERT_EQ(DrawQuadrants(2), S_OK);
    const std::string id = WindowId();
    ASSERT_FALSE(id.empty()) << "no X window titled " << title;
    // A window manager minimises a window by unmapping it; there is none on Xvfb.
    ASSERT_EQ(std::system(("xdotool windowunmap " + id).c_str()), 0);
    HRESULT minimised = S_OK;
    for (int attempt = 0; attempt < 50 && minimised == S_OK; ++attempt) {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        minimised = DrawQuadrants(1);
    }
    EXPECT_EQ(minimised, DXGI_STATUS_OCCLUDED);
    // The frame's work still happens.
    ExpectNear(Read(target.get()).At(224, 75), {0, 255, 0, 255});

    failedPresents = 0;
    ASSERT_EQ(std::system(("xdotool windowmap " + id).c_str()), 0);
    RECT client{};
    GetClientRect(window, &client);
    const Screenshot shot =
        ShootWhenShown(id, client.right - client.left, client.bottom - client.top);
    ExpectQuadrants(shot);
    EXPECT_EQ(DrawQuadrants(1), S_OK);
    EXPECT_EQ(failedPresents, 0);
}

}  // namespace
}  // namespace gw::test
