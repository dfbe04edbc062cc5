// Faults in the middle of a run: the program's own start-up and frames in-process, headless,
// in a copy of the run folder (real kernel, real models, the layer on lavapipe), with one
// call of a frame made to fail. What the user would see is read back from the GPU: the
// kernel's output words, the display texture's texels and the swap chain's back buffer.
#include <gtest/gtest.h>

#include <glintwork_hooks.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include "app/render_app.h"
#include "mesh/mesh_model.h"
#include "raytrace/frame_constants.h"
#include "tools/back_buffer_capture.h"

namespace fs = std::filesystem;

namespace {

fs::path EnvPath(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

// The program started in a temporary copy of its run folder, message boxes captured, and a
// clock that moves 2 s per reading so that every frame that reaches its end sets the title.
class ProgramRun {
  public:
    ProgramRun() {
        setenv("SDL_VIDEODRIVER", "offscreen", 1);
        std::random_device random;
        folder_ = fs::temp_directory_path() /
                  ("glintwork-frame-faults-" + std::to_string(random()) + std::to_string(random()));
        fs::create_directories(folder_);
        for (const auto& entry :
             fs::directory_iterator(EnvPath("GLINTWORK_RUN_DIR", GLINTWORK_RUN_FALLBACK))) {
            if (entry.is_regular_file() && entry.path().filename() != "glintwork")
                fs::copy_file(entry.path(), folder_ / entry.path().filename());
        }
        previous_ = fs::current_path();
        fs::current_path(folder_);
        gw::hooks::SetMessageBoxCapture(
            [this](const std::string& text) { messages.push_back(text); });
        gw::hooks::SetClock([this] { return now_ += 2000; });
        app = new RenderApp();
        theApp = app;
        started = SUCCEEDED(InitWindow(GetModuleHandleW(nullptr))) && SUCCEEDED(InitDevice());
    }
    ~ProgramRun() {
        gw::hooks::ClearInjectedFailures();
        app->ReleaseAll();
        if (app->mainWindow != nullptr) DestroyWindow(app->mainWindow);
        delete app;
        theApp = nullptr;
        gw::hooks::SetClock({});
        gw::hooks::SetMessageBoxCapture({});
        fs::current_path(previous_);
        std::error_code ignored;
        fs::remove_all(folder_, ignored);
    }
    ProgramRun(const ProgramRun&) = delete;
    ProgramRun& operator=(const ProgramRun&) = delete;

    // Makes the window show something no frame draws and takes the title away, so that the
    // next frame proves it drew and reached its end.
    void MarkScreen() {
        const FLOAT magenta[4] = {1.0f, 0.0f, 1.0f, 1.0f};
        app->context->ClearRenderTargetView(app->renderTargetView, magenta);
        SetWindowTextA(app->mainWindow, "-");
    }
    bool TitleWasSet() const { return gw::hooks::WindowTitle(app->mainWindow) == "fps=1"; }

    // The kernel's output words of the last dispatch.
    std::vector<uint32_t> OutputWords() {
        D3D11_BUFFER_DESC desc{};
        app->outputBuffer->GetDesc(&desc);
        D3D11_BUFFER_DESC stagingDesc{};
        stagingDesc.ByteWidth = desc.ByteWidth;
        stagingDesc.Usage = D3D11_USAGE_STAGING;
        stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        ID3D11Buffer* staging = nullptr;
        std::vector<uint32_t> words;
        if (FAILED(app->device->CreateBuffer(&stagingDesc, nullptr, &staging))) {
            ADD_FAILURE() << "no staging buffer for the output";
            return words;
        }
        app->context->CopyResource(staging, app->outputBuffer);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        if (SUCCEEDED(app->context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
            const auto* data = static_cast<const uint32_t*>(mapped.pData);
            words.assign(data, data + desc.ByteWidth / 4);
            app->context->Unmap(staging, 0);
        } else {
            ADD_FAILURE() << "output copy not mapped";
        }
        staging->Release();
        return words;
    }

    // The display texture's texels, one word per pixel, top row first.
    std::vector<uint32_t> DisplayTexels() {
        D3D11_TEXTURE2D_DESC desc{};
        app->displayTexture->GetDesc(&desc);
        D3D11_TEXTURE2D_DESC stagingDesc = desc;
        stagingDesc.Usage = D3D11_USAGE_STAGING;
        stagingDesc.BindFlags = 0;
        stagingDesc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        ID3D11Texture2D* staging = nullptr;
        std::vector<uint32_t> texels;
        if (FAILED(app->device->CreateTexture2D(&stagingDesc, nullptr, &staging))) {
            ADD_FAILURE() << "no staging texture for the display texture";
            return texels;
        }
        app->context->CopyResource(staging, app->displayTexture);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        if (SUCCEEDED(app->context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
            texels.resize(static_cast<size_t>(desc.Width) * desc.Height);
            for (UINT y = 0; y < desc.Height; ++y) {
                std::memcpy(texels.data() + static_cast<size_t>(y) * desc.Width,
                            static_cast<const uint8_t*>(mapped.pData) +
                                static_cast<size_t>(y) * mapped.RowPitch,
                            desc.Width * 4);
            }
            app->context->Unmap(staging, 0);
        } else {
            ADD_FAILURE() << "display texture copy not mapped";
        }
        staging->Release();
        return texels;
    }

    std::vector<uint8_t> Shown() {
        BackBufferImage image;
        std::string error;
        EXPECT_TRUE(ReadBackBuffer(app->device, app->context, app->swapChain, &image, &error))
            << error;
        return image.rgba;
    }

    // One frame with the stages run by hand, so that a failure can be aimed at calls of the
    // read-back alone (the frame constants are mapped earlier in the same frame).
    void FrameFailingInReadBack(const char* operation) {
        D3DXMATRIX view;
        app->BuildViewMatrix(&view);
        app->BindQuadShaders();
        app->SelectRayKernel();
        app->UpdateFrameConstants(view);
        app->DispatchRayKernel();
        gw::hooks::InjectFailure(operation);
        app->ReadBackToDisplay();
        gw::hooks::ClearInjectedFailures();
        app->DrawDisplayAndPresent();
    }

    RenderApp* app = nullptr;
    bool started = false;
    std::vector<std::string> messages;

  private:
    fs::path folder_;
    fs::path previous_;
    DWORD now_ = 0;
};

// Every failure of the way from the kernel's output to the display texture: the window keeps
// the last uploaded image and the frame still draws it and presents; the next frame uploads
// again. Only the display texture's map has a message, and it comes in every failing frame.
TEST(FrameFaults, FailedReadBackKeepsThePreviousImageAndTheNextFrameUploadsAgain) {
    struct Case {
        const char* what;
        const char* operation;
        bool onDisplayTexture;  // aimed at the display texture, else at the staging buffer
        int failingFrames;
        std::vector<std::string> messagesPerFrame;
    } cases[] = {
        {"display texture not mapped", "Map", true, 2, {"failed map"}},
        {"staging buffer not created", "CreateBuffer", false, 1, {}},
        {"staging buffer not mapped", "Map", false, 1, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ProgramRun run;
        ASSERT_TRUE(run.started) << testing::PrintToString(run.messages);
        run.app->RenderFrame();
        const std::vector<uint32_t> uploaded = run.OutputWords();
        ASSERT_EQ(run.DisplayTexels(), uploaded);
        const std::vector<uint8_t> firstImage = run.Shown();

        for (int frame = 0; frame < c.failingFrames; ++frame) {
            SCOPED_TRACE(testing::Message() << "failing frame " << frame + 1);
            run.messages.clear();
            run.MarkScreen();
            if (c.onDisplayTexture) {
                gw::hooks::InjectFailure(c.operation, run.app->displayTexture);
                run.app->RenderFrame();
            } else {
                run.FrameFailingInReadBack(c.operation);
            }
            // The kernel ran with this frame's constants (the models moved) ...
            ASSERT_NE(run.OutputWords(), uploaded);
            // ... but the texture keeps the last upload, and the frame drew it and presented.
            EXPECT_EQ(run.DisplayTexels(), uploaded);
            EXPECT_EQ(run.Shown(), firstImage);
            EXPECT_TRUE(run.TitleWasSet());
            EXPECT_EQ(run.messages, c.messagesPerFrame);
        }

        run.messages.clear();
        run.app->RenderFrame();
        EXPECT_EQ(run.DisplayTexels(), run.OutputWords());
        EXPECT_NE(run.Shown(), firstImage);
        EXPECT_TRUE(run.messages.empty());
    }
}

// The constants cannot be written: the animation stays where it was, silently, and the frame
// still dispatches (with the previous record), reads back, uploads, draws and presents.
TEST(FrameFaults, FailedConstantMapHoldsTheAnimationAndTheFrameStillDraws) {
    ProgramRun run;
    ASSERT_TRUE(run.started) << testing::PrintToString(run.messages);
    RenderApp& app = *run.app;
    run.app->RenderFrame();
    run.app->RenderFrame();
    const std::vector<uint32_t> image = run.OutputWords();
    const std::vector<uint8_t> shown = run.Shown();
    const float angle = rotationAngle;
    const D3DXVECTOR3 positions[2] = {app.models[0]->position, app.models[1]->position};
    const D3DXMATRIX worlds[2] = {app.models[0]->world, app.models[1]->world};

    // Words no kernel writes: if the dispatch were skipped, they would reach the screen.
    D3D11_BUFFER_DESC desc{};
    app.outputBuffer->GetDesc(&desc);
    std::vector<uint32_t> junk(desc.ByteWidth / 4, 0x5a5a5a5au);
    D3D11_SUBRESOURCE_DATA junkData{};
    junkData.pSysMem = junk.data();
    ID3D11Buffer* junkBuffer = nullptr;
    ASSERT_EQ(app.device->CreateBuffer(&desc, &junkData, &junkBuffer), S_OK);
    app.context->CopyResource(app.outputBuffer, junkBuffer);
    junkBuffer->Release();
    ASSERT_EQ(run.OutputWords(), junk);

    run.messages.clear();
    run.MarkScreen();
    gw::hooks::InjectFailure("Map", app.frameConstantBuffer);
    app.RenderFrame();
    EXPECT_TRUE(run.messages.empty());
    EXPECT_EQ(rotationAngle, angle);
    for (int m = 0; m < 2; ++m) {
        SCOPED_TRACE(testing::Message() << "model " << m);
        EXPECT_EQ(std::memcmp(&app.models[m]->position, &positions[m], sizeof(D3DXVECTOR3)), 0);
        EXPECT_EQ(std::memcmp(&app.models[m]->world, &worlds[m], sizeof(D3DXMATRIX)), 0);
    }
    // The kernel saw the previous record, so it drew the previous image again.
    EXPECT_EQ(run.OutputWords(), image);
    EXPECT_EQ(run.DisplayTexels(), image);
    EXPECT_EQ(run.Shown(), shown);
    EXPECT_TRUE(run.TitleWasSet());

    // The next frame goes on from the values that were held.
    app.RenderFrame();
    EXPECT_EQ(rotationAngle, static_cast<float>(static_cast<double>(angle) + 0.1));
    EXPECT_EQ(app.models[1]->position.x,
              static_cast<float>(static_cast<double>(positions[1].x) + 0.01));
    EXPECT_NE(run.OutputWords(), image);
    EXPECT_TRUE(run.messages.empty());
}

}  // namespace
