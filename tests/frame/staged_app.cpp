// Start-up in a temporary folder on the real layer, for the frame tests.
#include "tests/frame/staged_app.h"

#include <gtest/gtest.h>

#include <glintwork_hooks.h>

#include <cstdlib>
#include <fstream>
#include <random>
#include <sstream>

#include "mesh/mesh_model.h"
#include "present/frame_rate_title.h"
#include "raytrace/frame_constants.h"
#include "tests/support/buffer_read_back.h"
#include "tests/support/test_files.h"

namespace {

using gw::test_support::EnvPath;

// Gives each frame test its own RenderApp in a fresh temporary folder, and undoes everything
// afterwards. The constructor prepares the shader files, makes the folder current, captures
// message boxes and resets the frame globals; a test then opens a window, runs the stages, places
// the models and reads images back. The current folder, the hooks and theApp belong to the whole
// process, so only one StagedApp may exist at a time.
void WriteFile(const std::filesystem::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

}  // namespace

std::string ReadKernelFixture(const std::string& name) {
    const auto path =
        EnvPath("GLINTWORK_SOURCE_DIR", GLINTWORK_SOURCE_FALLBACK) / "tests/frame/kernels" / name;
    std::ifstream in(path, std::ios::binary);
    // Does not stop the test: a missing fixture returns an empty string, which the constructor
    // takes as a request for no kernel file.
    EXPECT_TRUE(in.good()) << "missing fixture " << path;
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

StagedApp::StagedApp(const std::string& kernelSource) {
    std::random_device random;
    folder = std::filesystem::temp_directory_path() /
             ("glintwork-frame-" + std::to_string(random()) + std::to_string(random()));
    std::filesystem::create_directories(folder);
    // Resolved and copied from before the current folder changes, so a relative run folder still
    // works.
    const auto runFolder = EnvPath("GLINTWORK_RUN_DIR", GLINTWORK_RUN_FALLBACK);
    std::filesystem::copy_file(runFolder / "SimpleTex.hlsl", folder / "SimpleTex.hlsl");
    if (!kernelSource.empty()) WriteFile(folder / "ComputeRay.hlsl", kernelSource);
    previousFolder_ = std::filesystem::current_path();
    std::filesystem::current_path(folder);

    // The callback holds this object's address, so the destructor has to remove it.
    gw::hooks::SetMessageBoxCapture([this](const std::string& text) { messages.push_back(text); });
    // A fresh process state for the frame globals.
    frameCount = 0;
    lastTitleTime = 0;
    rotationAngle = 0.0f;
    app = new RenderApp();
    theApp = app;
}

StagedApp::~StagedApp() {
    gw::hooks::ClearInjectedFailures();
    // A test's clock may refer to locals declared after the StagedApp, which are already gone
    // here.
    gw::hooks::SetClock({});
    // Comes before DestroyWindow because the swap chain presents to that window. It may be the
    // second call, as a failed display texture has already released everything.
    app->ReleaseAll();
    if (app->mainWindow != nullptr) DestroyWindow(app->mainWindow);
    delete app;
    theApp = nullptr;
    gw::hooks::SetMessageBoxCapture({});
    // Windows does not delete a process's current folder, so the old one is restored before the
    // removal.
    std::filesystem::current_path(previousFolder_);
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
}

// A failed ASSERT leaves only this function, and the calling test goes on.
void StagedApp::OpenStandardWindow() { ASSERT_EQ(InitWindow(GetModuleHandleW(nullptr)), S_OK); }

void StagedApp::OpenWindow(int width, int height) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(wc);
    wc.lpfnWndProc = DefWindowProcW;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = L"GlintworkFrameTest";
    // Later calls find the class already registered; that failure is ignored because the existing
    // class serves.
    RegisterClassExW(&wc);
    // No caption and no frame: the client area is the whole window.
    app->mainWindow = CreateWindowExW(0, L"GlintworkFrameTest", L"frame test", 0, 0, 0, width,
                                      height, nullptr, nullptr, wc.hInstance, nullptr);
    ASSERT_NE(app->mainWindow, nullptr);
    ShowWindow(app->mainWindow, SW_SHOW);
}

HRESULT StagedApp::StartUp() {
    if (FAILED(app->CreateDeviceAndTargets())) return E_FAIL;
    if (FAILED(app->CreateDisplaySurface())) return E_FAIL;
    return app->CreateRayKernelBuffers();
}

void StagedApp::PlaceModels() {
    for (MeshModel*& model : app->models) model = new MeshModel();
    app->models[0]->position = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    app->models[0]->radius = 1.25f;
    app->models[1]->position = D3DXVECTOR3(-0.2f, 0.0f, 0.6f);
    app->models[1]->radius = 0.5f;
}

BackBufferImage StagedApp::Frame() {
    app->RenderFrame();
    return Shown();
}

// Reads without drawing, so a test can inspect frames it ran by hand.
BackBufferImage StagedApp::Shown() {
    BackBufferImage image;
    std::string error;
    EXPECT_TRUE(ReadBackBuffer(app->device, app->context, app->swapChain, &image, &error)) << error;
    return image;
}

std::vector<uint8_t> StagedApp::ReadBuffer(ID3D11Buffer* buffer) {
    std::vector<uint8_t> bytes;
    std::string error;
    if (!gw::test_support::ReadBufferBytes(app->device, app->context, buffer, &bytes, &error)) {
        ADD_FAILURE() << error;
    }
    return bytes;
}
