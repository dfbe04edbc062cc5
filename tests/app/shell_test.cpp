// The application shell on the real window stand-in: the record's starting state, the main
// window, the idle loop driven by posted messages with a counting frame, and the teardown
// order with counted stand-in objects.
#include <windows.h>

#include <glintwork_hooks.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/frame_seam.h"
#include "app/render_app.h"
#include "mesh/mesh_model.h"
#include "tests/app/counted_interfaces.h"

namespace {

using gw::test::ReleaseLog;

// Checks the shell through three globals that the program and the tests share: theApp, the record
// in use; idleFrame, the work done when no message waits; and trace, this file's own log. The loop
// tests swap in a counting frame and a window procedure that logs before it forwards, then compare
// the sequence of events. The teardown tests fill a record with counted objects, call ReleaseAll
// and compare the release log. Whatever a test puts in a global or leaves in the thread's message
// queue has to be cleared before the next one runs.
TEST(RenderAppRecord, StartsEmptyWithTheThreeFixedVectors) {
    RenderApp app;
    EXPECT_EQ(app.mainWindow, nullptr);
    EXPECT_EQ(app.width, 0);
    EXPECT_EQ(app.height, 0);
    auto expectVector = [](const D3DXVECTOR3& v, float x, float y, float z) {
        EXPECT_EQ(v.x, x);
        EXPECT_EQ(v.y, y);
        EXPECT_EQ(v.z, z);
    };
    // Exact comparison is fine here: small whole numbers have exact float values.
    expectVector(app.rayOrigin, 0, 0, -5);
    expectVector(app.eye, 0, 0, -4);
    expectVector(app.sceneVector, 0, -5, -5);
    EXPECT_EQ(app.device, nullptr);
    EXPECT_EQ(app.models[0], nullptr);
    EXPECT_EQ(app.models[1], nullptr);
    EXPECT_EQ(app.frameConstantBuffer, nullptr);
}

TEST(MainWindow, HasTheTitleAndTheClientAreaOfA300By300Frame) {
    RenderApp app;
    // InitWindow receives only the instance handle, so the record it fills in has to be reachable
    // through theApp first.
    theApp = &app;
    ASSERT_EQ(InitWindow(GetModuleHandleW(nullptr)), S_OK);
    ASSERT_NE(app.mainWindow, nullptr);
    EXPECT_EQ(gw::hooks::WindowTitle(app.mainWindow), "Glintwork(GPU+Direct3D)");
    RECT client{};
    ASSERT_TRUE(GetClientRect(app.mainWindow, &client));
    // The borders and the title bar take 16 columns and 39 rows of the outer size: 300 - 16 = 284
    // and 300 - 39 = 261.
    EXPECT_EQ(client.right - client.left, 284);
    EXPECT_EQ(client.bottom - client.top, 261);
    DestroyWindow(app.mainWindow);
    // Leave no quit request behind for the next test.
    MSG msg;
    // PeekMessageW returns nonzero for WM_QUIT as well, unlike GetMessageW, so this runs until the
    // queue is empty.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    }
    // The record is a local and is about to go, so the global must not keep its address.
    theApp = nullptr;
}

// ---- The idle loop ----

// What the loop did, in order: "frame" for each idle frame, otherwise the message.
struct LoopTrace {
    // Frames and messages share one list, since their relative order is what the tests compare.
    std::vector<std::string> events;
    int frames = 0;
    // Called after the frame has been logged, with frame numbers that start at 1. May be empty.
    std::function<void(int frame)> onFrame;
};
// A global because a window procedure has no parameter for the test's own data. Null outside a
// loop test, which turns recording off.
LoopTrace* trace = nullptr;

// Key events carry the virtual-key code in decimal, so Escape pressed reads "keydown 27"; messages
// without a name of their own show their number.
std::string Describe(UINT message, WPARAM wParam) {
    switch (message) {
        case WM_KEYDOWN:
            return "keydown " + std::to_string(wParam);
        case WM_KEYUP:
            return "keyup " + std::to_string(wParam);
        case WM_CLOSE:
            return "close";
        case WM_DESTROY:
            return "destroy";
        default:
            return "message " + std::to_string(message);
    }
}

// Records what MessageLoop dispatches, then hands it to the program's own procedure.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Lets through only what the tests post or cause. Other system messages, such as those for
    // sizing or activation, would make the expected lists depend on the window system.
    if (trace && (message == WM_KEYDOWN || message == WM_KEYUP || message == WM_CLOSE ||
                  message == WM_DESTROY || message >= WM_USER)) {
        // Logged before forwarding, because WndProc may destroy the window while it handles
        // WM_CLOSE, and DestroyWindow sends WM_DESTROY from inside that call. Logging afterwards
        // would put "destroy" ahead of "close".
        trace->events.push_back(Describe(message, wParam));
    }
    return WndProc(hwnd, message, wParam, lParam);
}

// Gives each test a fresh record, trace and window, and connects them to the globals for as long
// as the test runs.
class IdleLoop : public ::testing::Test {
  protected:
    void SetUp() override {
        // A static local, so the class is registered once per process; registering the same name
        // again for a second test would fail.
        static bool registered = [] {
            WNDCLASSEXW wc{};
            wc.cbSize = sizeof(wc);
            wc.lpfnWndProc = RecordingProc;
            wc.lpszClassName = L"RecordingWindow";
            return RegisterClassExW(&wc) != 0;
        }();
        ASSERT_TRUE(registered);
        // Created while trace is still null, so nothing sent during creation is recorded.
        window = CreateWindowExW(0, L"RecordingWindow", L"loop", WS_OVERLAPPEDWINDOW, 0, 0, 120,
                                 120, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        ASSERT_NE(window, nullptr);
        theApp = &app;
        trace = &loopTrace;
        // Captures nothing and reaches the current test through trace.
        idleFrame = [](RenderApp&) {
            ++trace->frames;
            trace->events.push_back("frame");
            // A loop that fails to end is stopped here rather than hanging the test.
            if (trace->frames > 100) {
                // Frames 1 to 100 pass; frame 101 fails the test and asks the loop to quit. The
                // return skips onFrame, which could otherwise go on posting work.
                ADD_FAILURE() << "the loop did not end";
                PostQuitMessage(0);
                return;
            }
            // Calling an empty std::function throws, and a test need not set one.
            if (trace->onFrame) trace->onFrame(trace->frames);
        };
    }
    void TearDown() override {
        // Puts back real drawing; the counting frame would dereference a null trace once this test
        // is over.
        idleFrame = [](RenderApp& a) { a.RenderFrame(); };
        // Cleared before DestroyWindow, so the destruction below is not logged. If the test
        // already closed the window, that call just fails and its result is ignored.
        trace = nullptr;
        theApp = nullptr;
        DestroyWindow(window);
        MSG msg;
        // Destroying the window can leave WM_QUIT in the queue, which belongs to the thread and so
        // is shared with the next test; its loop would end at once.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }

    RenderApp app;
    HWND window = nullptr;
    LoopTrace loopTrace;
};

struct EndCase {
    // Becomes the suffix of the test's name, so it must be unique and made of letters, digits or
    // underscores.
    const char* name;
    UINT message;
    WPARAM wParam;
    // True when the message alone must stop the loop, before a single frame.
    bool ends;
};

class IdleLoopEnd : public IdleLoop, public ::testing::WithParamInterface<EndCase> {};

// An ending message ends the loop before any frame; any other message is followed by a
// frame, on which the test sends Escape to finish.
TEST_P(IdleLoopEnd, EndsOnEscapeCloseAndDestroyOnly) {
    const EndCase& c = GetParam();
    // Runs only if the loop gets as far as a frame. For the letter A the order is keydown, frame
    // 1, Escape posted, loop ends: one frame.
    loopTrace.onFrame = [this](int) { PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0); };
    // Posted before the loop starts, so it is already waiting at the first look at the queue.
    ASSERT_TRUE(PostMessageW(window, c.message, c.wParam, 0));
    MessageLoop();
    EXPECT_EQ(loopTrace.frames, c.ends ? 0 : 1);
}

// The cases that do not end differ from Escape in one part at a time: another key with the same
// message, or the same key with WM_KEYUP. A loop that checked only the message or only the key
// would fail one of them.
INSTANTIATE_TEST_SUITE_P(Messages, IdleLoopEnd,
                         ::testing::Values(EndCase{"Escape", WM_KEYDOWN, VK_ESCAPE, true},
                                           EndCase{"Close", WM_CLOSE, 0, true},
                                           EndCase{"Destroy", WM_DESTROY, 0, true},
                                           EndCase{"LetterA", WM_KEYDOWN, 'A', false},
                                           EndCase{"Return", WM_KEYDOWN, VK_RETURN, false},
                                           EndCase{"EscapeReleased", WM_KEYUP, VK_ESCAPE, false},
                                           EndCase{"UserMessage", WM_USER, 0, false}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(IdleLoop, ClosingTheWindowDestroysItThenEnds) {
    // A frame drawn between the close and the end would show up as a second "frame" and break the
    // comparison.
    loopTrace.onFrame = [this](int) { PostMessageW(window, WM_CLOSE, 0, 0); };
    MessageLoop();
    EXPECT_EQ(loopTrace.events, (std::vector<std::string>{"frame", "close", "destroy"}));
    RECT client;
    // GetClientRect fails for a handle whose window no longer exists.
    EXPECT_FALSE(GetClientRect(window, &client)) << "the window should be gone";
}

// Messages posted while frames run are all handled, in order, before the next frame.
TEST_F(IdleLoop, DrawsOnlyWhenTheQueueIsEmptyAndDropsNothing) {
    // Frame n posts n messages, so the queue holds one, two and then three between frames; frame 4
    // posts Escape instead and ends the run.
    loopTrace.onFrame = [this](int frame) {
        if (frame == 4) {
            PostMessageW(window, WM_KEYDOWN, VK_ESCAPE, 0);
            return;
        }
        // Ten numbers are set apart for each frame: frame 3 posts WM_USER + 30, 31 and 32, so an
        // entry shows both its frame and its place.
        for (int i = 0; i < frame; ++i) PostMessageW(window, WM_USER + 10 * frame + i, 0, 0);
    };
    // Waiting before the loop begins, so it must be handled ahead of the first frame.
    PostMessageW(window, WM_USER, 0, 0);
    MessageLoop();
    auto user = [](int n) { return "message " + std::to_string(WM_USER + n); };
    std::vector<std::string> expected = {user(0),  "frame",  user(10), "frame",
                                         user(20), user(21), "frame",  user(30),
                                         user(31), user(32), "frame",  "keydown 27"};
    EXPECT_EQ(loopTrace.events, expected);
}

// ---- Teardown ----

// One counted stand-in per interface field, named as the field.
struct CountedRecord {
    // Declared first because the members below are constructed with it; it is also destroyed last.
    ReleaseLog log;
    gw::test::CountedBuffer faceBuffer{"faceBuffer", log};
    gw::test::CountedShaderResourceView faceView{"faceView", log};
    gw::test::CountedBuffer outputBuffer{"outputBuffer", log};
    gw::test::CountedUnorderedAccessView outputView{"outputView", log};
    gw::test::CountedBuffer frameConstantBuffer{"frameConstantBuffer", log};
    gw::test::CountedShaderResourceView triangleVertexView{"triangleVertexView", log};
    gw::test::CountedBuffer triangleVertexBuffer{"triangleVertexBuffer", log};
    gw::test::CountedShaderResourceView rayView{"rayView", log};
    gw::test::CountedBuffer rayBuffer{"rayBuffer", log};
    gw::test::CountedShaderResourceView displayView{"displayView", log};
    gw::test::CountedTexture2D displayTexture{"displayTexture", log};
    gw::test::CountedSamplerState quadSampler{"quadSampler", log};
    gw::test::CountedBuffer quadVertexBuffer{"quadVertexBuffer", log};
    gw::test::CountedVertexShader quadVertexShader{"quadVertexShader", log};
    gw::test::CountedPixelShader quadPixelShader{"quadPixelShader", log};
    gw::test::CountedComputeShader rayKernel{"rayKernel", log};
    gw::test::CountedInputLayout quadLayout{"quadLayout", log};
    gw::test::CountedSwapChain swapChain{"swapChain", log};
    gw::test::CountedRenderTargetView renderTargetView{"renderTargetView", log};
    gw::test::CountedDepthStencilView depthStencilView{"depthStencilView", log};
    gw::test::CountedTexture2D depthTexture{"depthTexture", log};
    gw::test::CountedDeviceContext context{"context", log};
    gw::test::CountedDevice device{"device", log};
    gw::test::CountedBuffer model0Buffer{"models[0].vertexBuffer", log};
    gw::test::CountedBuffer model1Buffer{"models[1].vertexBuffer", log};

    // Stores plain addresses without AddRef: the one reference each object starts with passes to
    // the record.
    void InstallDeviceObjects(RenderApp& app) {
        app.swapChain = &swapChain;
        app.renderTargetView = &renderTargetView;
        app.depthStencilView = &depthStencilView;
        app.depthTexture = &depthTexture;
        app.context = &context;
        app.device = &device;
    }
    void InstallEverything(RenderApp& app) {
        InstallDeviceObjects(app);
        app.faceBuffer = &faceBuffer;
        app.faceView = &faceView;
        app.outputBuffer = &outputBuffer;
        app.outputView = &outputView;
        app.frameConstantBuffer = &frameConstantBuffer;
        app.triangleVertexView = &triangleVertexView;
        app.triangleVertexBuffer = &triangleVertexBuffer;
        app.rayView = &rayView;
        app.rayBuffer = &rayBuffer;
        app.displayView = &displayView;
        app.displayTexture = &displayTexture;
        app.quadSampler = &quadSampler;
        app.quadVertexBuffer = &quadVertexBuffer;
        app.quadVertexShader = &quadVertexShader;
        app.quadPixelShader = &quadPixelShader;
        app.rayKernel = &rayKernel;
        app.quadLayout = &quadLayout;
        // Each model owns one counted object, so its teardown shows up in the log.
        app.models[0] = new MeshModel();
        app.models[0]->vertexBuffer = &model0Buffer;
        app.models[1] = new MeshModel();
        app.models[1]->vertexBuffer = &model1Buffer;
    }
};

// Every owning field of the record, for the check that all of them end null.
std::vector<std::pair<const char*, const void*>> OwningFields(const RenderApp& a) {
    // Converting to const void* lets pointers of different types share one list. An owning field
    // added to the record needs an entry here, or the null check will not cover it.
    return {{"device", a.device},
            {"context", a.context},
            {"swapChain", a.swapChain},
            {"renderTargetView", a.renderTargetView},
            {"depthStencilView", a.depthStencilView},
            {"depthTexture", a.depthTexture},
            {"quadLayout", a.quadLayout},
            {"quadVertexShader", a.quadVertexShader},
            {"quadPixelShader", a.quadPixelShader},
            {"quadVertexBuffer", a.quadVertexBuffer},
            {"quadSampler", a.quadSampler},
            {"displayTexture", a.displayTexture},
            {"displayView", a.displayView},
            {"models[0]", a.models[0]},
            {"models[1]", a.models[1]},
            {"rayKernel", a.rayKernel},
            {"rayBuffer", a.rayBuffer},
            {"rayView", a.rayView},
            {"triangleVertexBuffer", a.triangleVertexBuffer},
            {"triangleVertexView", a.triangleVertexView},
            {"faceBuffer", a.faceBuffer},
            {"faceView", a.faceView},
            {"outputBuffer", a.outputBuffer},
            {"outputView", a.outputView},
            {"frameConstantBuffer", a.frameConstantBuffer}};
}

void ExpectAllNull(const RenderApp& app) {
    // EXPECT rather than ASSERT, so one run names all the fields that are still set.
    for (auto [name, value] : OwningFields(app)) EXPECT_EQ(value, nullptr) << name;
}

TEST(ReleaseAll, FullRecordGoesModelsFirstThenTheFixedOrderWithTheDeviceLast) {
    // Declared before the record, so the objects outlive the pointers to them.
    CountedRecord objects;
    RenderApp app;
    objects.InstallEverything(app);
    app.ReleaseAll();

    // Each model gives back its own objects (here one buffer each) before the record's go.
    EXPECT_EQ(objects.log, (std::vector<std::string>{"models[0].vertexBuffer",
                                                     "models[1].vertexBuffer",
                                                     "faceBuffer",
                                                     "faceView",
                                                     "outputBuffer",
                                                     "outputView",
                                                     "frameConstantBuffer",
                                                     "triangleVertexView",
                                                     "triangleVertexBuffer",
                                                     "rayView",
                                                     "rayBuffer",
                                                     "displayView",
                                                     "displayTexture",
                                                     "quadSampler",
                                                     "quadVertexBuffer",
                                                     "quadVertexShader",
                                                     "quadPixelShader",
                                                     "rayKernel",
                                                     "quadLayout",
                                                     "swapChain",
                                                     "renderTargetView",
                                                     "depthStencilView",
                                                     "depthTexture",
                                                     "context",
                                                     "device"}));
    // One starting reference less one Release gives 0; an AddRef left unbalanced would show here
    // but not in the log.
    EXPECT_EQ(objects.device.references(), 0u);
    EXPECT_EQ(objects.faceView.references(), 0u);
    ExpectAllNull(app);
}

TEST(ReleaseAll, DeviceStageOnlyReleasesExactlyThoseSixOnce) {
    CountedRecord objects;
    RenderApp app;
    objects.InstallDeviceObjects(app);
    app.ReleaseAll();
    // The order is that of the full teardown with the unset fields skipped.
    EXPECT_EQ(objects.log,
              (std::vector<std::string>{"swapChain", "renderTargetView", "depthStencilView",
                                        "depthTexture", "context", "device"}));
    ExpectAllNull(app);
    // A second call finds nothing left to give back.
    app.ReleaseAll();
    // Holds because the first call nulled the fields; had they kept their addresses, the log would
    // have grown to 12.
    EXPECT_EQ(objects.log.size(), 6u);
}

TEST(ReleaseAll, EmptyRecordIsLeftAlone) {
    RenderApp app;
    // Each field is null here, so a Release made without a null check would crash the test.
    app.ReleaseAll();
    ExpectAllNull(app);
}

}  // namespace
