// The window stand-in over the real SDL video driver (the display when there is one, the
// offscreen driver otherwise): frame metrics, the queue, SDL input turned into messages,
// titles, destruction, message boxes and the clock.
#include <SDL.h>

#include <windows.h>
#include <mmsystem.h>

#include <glintwork_hooks.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sdl_window.h"
#include "window_system.h"

namespace {

// Runs the Win32 window calls on top of SDL and checks both sides: what the calls return and what
// SDL itself holds. The window tests share one registered class whose procedure appends to the
// global `seen`, so `seen` shows what was dispatched, while PeekMessageW shows what was queued.
// The fixture empties `seen` before each test and after each creation, then destroys its windows
// and drains the queue so that nothing leaks into the next test. The message box and clock tests
// put a hook in place instead, and take it out when done.
struct Seen {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
};
// Global because a window procedure is a plain function with no way to reach the fixture.
std::vector<Seen> seen;

// Size changes come and go with the display's window system; they are left out.
LRESULT CALLBACK RecordingProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    // Recorded before the default handling, which can call back in here: WM_CLOSE destroys the
    // window, which sends WM_DESTROY, and `seen` must hold the two in that order.
    if (message != WM_SIZE) seen.push_back({hwnd, message, wParam});
    return DefWindowProcW(hwnd, message, wParam, lParam);
}

class Window : public ::testing::Test {
  protected:
    // Once for the suite, not once per test: registering the same class name a second time fails.
    static void SetUpTestSuite() {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = RecordingProc;
        wc.lpszClassName = L"Recording";
        ASSERT_NE(RegisterClassExW(&wc), 0);
    }
    void SetUp() override { seen.clear(); }
    void TearDown() override {
        // A test may have destroyed some of these already; DestroyWindow then just returns false,
        // so its result is not looked at.
        for (HWND hwnd : made) DestroyWindow(hwnd);
        MSG msg;
        // Messages are removed without being dispatched. A null window takes thread messages too,
        // so one left behind cannot turn up in the next test's first peek.
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        }
    }
    // Makes a window of the recording class; width and height are the outer size, frame included.
    // Returns null when creation fails, so callers check the handle before using it.
    HWND Make(int width, int height, DWORD style = WS_OVERLAPPEDWINDOW,
              const wchar_t* title = L"test") {
        HWND hwnd = CreateWindowExW(0, L"Recording", title, style, 0, 0, width, height, nullptr,
                                    nullptr, GetModuleHandleW(nullptr), nullptr);
        if (hwnd) {
            made.push_back(hwnd);
            // The procedure hears of the window before the creation call returns.
            EXPECT_TRUE(!seen.empty() && seen.back().message == WM_CREATE &&
                        seen.back().hwnd == hwnd);
        }
        // Drops the creation messages, so that a test can count its own from zero.
        seen.clear();
        return hwnd;
    }
    // What TearDown destroys. Each test gets a new fixture object, so this starts empty by itself,
    // unlike `seen`.
    std::vector<HWND> made;
};

struct MetricsCase {
    int outerWidth, outerHeight;
    DWORD style;
    int clientWidth, clientHeight;
};

// The SDL window is made with the client size, and GetClientRect reports just that.
TEST_F(Window, ClientAreaIsTheOuterSizeLessTheFixedFrame) {
    // The framed rows lose 16 in width and 39 in height: 300 - 16 = 284 and 300 - 39 = 261. For
    // 10x20 that would be negative, and the client area stops at 0.
    const MetricsCase cases[] = {
        {300, 300, WS_OVERLAPPEDWINDOW, 284, 261},
        {640, 480, WS_OVERLAPPEDWINDOW, 624, 441},
        {300, 300, WS_CAPTION | WS_SYSMENU, 284, 261},
        {10, 20, WS_OVERLAPPEDWINDOW, 0, 0},  // smaller than its own frame
        {300, 300, 0, 300, 300},              // no caption, no frame
    };
    for (const MetricsCase& c : cases) {
        SCOPED_TRACE(std::to_string(c.outerWidth) + "x" + std::to_string(c.outerHeight));
        HWND hwnd = Make(c.outerWidth, c.outerHeight, c.style);
        ASSERT_NE(hwnd, nullptr);
        // Starts at -1 so that a call which succeeds without writing the rectangle fails the
        // checks; zeros would pass for left and top.
        RECT client{-1, -1, -1, -1};
        ASSERT_TRUE(GetClientRect(hwnd, &client));
        EXPECT_EQ(client.left, 0);
        EXPECT_EQ(client.top, 0);
        EXPECT_EQ(client.right, c.clientWidth);
        EXPECT_EQ(client.bottom, c.clientHeight);
        SDL_Window* sdlWindow = gw::win32::SdlWindowOf(hwnd);
        ASSERT_NE(sdlWindow, nullptr);
        // An empty client area still needs an SDL window, but SDL makes none smaller than 1x1, so
        // the sizes cannot agree there.
        if (c.clientWidth > 0) {
            int w = 0, h = 0;
            SDL_GetWindowSize(sdlWindow, &w, &h);
            EXPECT_EQ(w, c.clientWidth);
            EXPECT_EQ(h, c.clientHeight);
        }
    }
}

// With no display the windows live on SDL's offscreen driver; a display makes them real.
TEST_F(Window, RealWindowsExactlyWhenThereIsADisplay) {
    // SDL names no current video driver until its video part has started, so a window is made
    // before asking.
    ASSERT_NE(Make(100, 100), nullptr);
    const char* display = std::getenv("DISPLAY");
    // A DISPLAY that is set but empty counts as no display.
    bool haveDisplay = display && *display;
    EXPECT_EQ(gw::win32::HasDisplay(), haveDisplay) << SDL_GetCurrentVideoDriver();
    if (!haveDisplay) {
        EXPECT_STREQ(SDL_GetCurrentVideoDriver(), "offscreen");
    }
}

// What device and swap-chain creation are handed for a window: its SDL window while it lives,
// and the process's video driver for any handle.
TEST_F(Window, WindowSystemFactsFollowTheHandleAndTheDisplay) {
    HWND hwnd = Make(100, 100);
    ASSERT_NE(hwnd, nullptr);
    const char* display = std::getenv("DISPLAY");
    bool haveDisplay = display && *display;
    gw::win32::WindowSystemFacts live = gw::win32::WindowSystemOf(hwnd);
    EXPECT_NE(live.sdlWindow, nullptr);
    EXPECT_EQ(live.sdlWindow, gw::win32::SdlWindowOf(hwnd));
    EXPECT_STREQ(live.videoDriver, haveDisplay ? "x11" : "offscreen");
    EXPECT_EQ(live.hasDisplay, haveDisplay);

    ASSERT_TRUE(DestroyWindow(hwnd));
    // `live` was read before the window went, so it is the measure for both the destroyed handle
    // and the null one.
    for (HWND gone : {hwnd, HWND{nullptr}}) {
        gw::win32::WindowSystemFacts facts = gw::win32::WindowSystemOf(gone);
        EXPECT_EQ(facts.sdlWindow, nullptr);
        EXPECT_STREQ(facts.videoDriver, live.videoDriver);
        EXPECT_EQ(facts.hasDisplay, live.hasDisplay);
    }
}

// Calls CreateWindowExW directly because Make always uses the registered class. The second half
// registers the name SetUpTestSuite has already taken.
TEST_F(Window, CreationNeedsARegisteredClass) {
    EXPECT_EQ(CreateWindowExW(0, L"NoSuchClass", L"x", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                              nullptr, nullptr, nullptr),
              nullptr);
    WNDCLASSEXW again{};
    again.cbSize = sizeof(again);
    again.lpfnWndProc = RecordingProc;
    again.lpszClassName = L"Recording";
    EXPECT_EQ(RegisterClassExW(&again), 0) << "a class name registers once";
}

TEST_F(Window, PostedMessagesComeBackInOrderAndQuitComesLast) {
    HWND hwnd = Make(100, 100);
    ASSERT_NE(hwnd, nullptr);
    MSG msg{};
    // WM_CREATE goes straight to the procedure, so creation must leave nothing queued that would
    // disturb the order checked below.
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "nothing waits yet";

    // The quit request is made second but must come out last, with its exit code 3 as wParam: it
    // waits until the posted messages are gone.
    PostMessageW(hwnd, WM_USER + 1, 11, 0);
    PostQuitMessage(3);
    PostMessageW(hwnd, WM_USER + 2, 22, 0);
    PostMessageW(nullptr, WM_USER + 3, 33, 0);  // a thread message

    // Looking without removing leaves the message in place.
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_NOREMOVE));
    EXPECT_EQ(msg.message, WM_USER + 1u);

    std::vector<UINT> order;
    std::vector<WPARAM> params;
    // PeekMessageW returns true for WM_QUIT as well, unlike GetMessageW, so the loop has to look
    // for it. Stopping there leaves the last peek of the test to show that no second one follows.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        order.push_back(msg.message);
        params.push_back(msg.wParam);
        DispatchMessageW(&msg);
        if (msg.message == WM_QUIT) break;
    }
    EXPECT_EQ(order, (std::vector<UINT>{WM_USER + 1, WM_USER + 2, WM_USER + 3, WM_QUIT}));
    EXPECT_EQ(params, (std::vector<WPARAM>{11, 22, 33, 3}));
    // Only the window's messages reach its procedure; the quit request is taken once.
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, WM_USER + 1u);
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
}

TEST_F(Window, DefaultCloseDestroysTheWindowAndItsWaitingMessages) {
    HWND hwnd = Make(100, 100);
    ASSERT_NE(hwnd, nullptr);
    PostMessageW(hwnd, WM_CLOSE, 0, 0);
    PostMessageW(hwnd, WM_USER, 0, 0);
    MSG msg{};
    ASSERT_TRUE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE));
    // Runs the whole chain: the procedure records WM_CLOSE, the default handling destroys the
    // window, and the procedure is called again with WM_DESTROY. The WM_USER still waiting must
    // never reach it.
    DispatchMessageW(&msg);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].message, static_cast<UINT>(WM_CLOSE));
    EXPECT_EQ(seen[1].message, static_cast<UINT>(WM_DESTROY));
    EXPECT_FALSE(PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) << "the window's queue went with it";
    RECT client;
    EXPECT_FALSE(GetClientRect(hwnd, &client));
    EXPECT_EQ(gw::win32::SdlWindowOf(hwnd), nullptr);
    EXPECT_FALSE(PostMessageW(hwnd, WM_USER, 0, 0));
    EXPECT_FALSE(DestroyWindow(hwnd));
}

// What the user does reaches SDL as events; these become the window's messages.
TEST_F(Window, SdlKeysAndCloseRequestsBecomeWindowMessages) {
    HWND hwnd = Make(100, 100);
    ASSERT_NE(hwnd, nullptr);
    // SDL events name their window by this id, which is what leads an event back to the HWND.
    Uint32 id = SDL_GetWindowID(gw::win32::SdlWindowOf(hwnd));
    struct KeyCase {
        SDL_Keycode key;
        WPARAM vk;
    };
    // SDL's letter keycodes are the lowercase characters and virtual keys the uppercase ones, so
    // SDLK_a (97) must become 'A' (65); digits have the same value in both.
    const KeyCase keys[] = {
        {SDLK_ESCAPE, VK_ESCAPE}, {SDLK_a, 'A'},        {SDLK_z, 'Z'},    {SDLK_7, '7'},
        {SDLK_RETURN, VK_RETURN}, {SDLK_LEFT, VK_LEFT}, {SDLK_F4, VK_F4}, {SDLK_SPACE, VK_SPACE}};
    for (const KeyCase& k : keys) {
        // The scancode stays 0, so the translation has only `sym` to go by.
        SDL_Event event{};
        event.type = SDL_KEYDOWN;
        event.key.windowID = id;
        event.key.state = SDL_PRESSED;
        event.key.keysym.sym = k.key;
        ASSERT_EQ(SDL_PushEvent(&event), 1);
    }
    SDL_Event close{};
    close.type = SDL_WINDOWEVENT;
    close.window.windowID = id;
    close.window.event = SDL_WINDOWEVENT_CLOSE;
    ASSERT_EQ(SDL_PushEvent(&close), 1);

    std::vector<std::pair<UINT, WPARAM>> got;
    MSG msg{};
    // Nothing is dispatched here, as WM_CLOSE would destroy the window. Other messages are skipped
    // because a real display may add its own.
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_KEYDOWN || msg.message == WM_CLOSE) {
            EXPECT_EQ(msg.hwnd, hwnd);
            got.emplace_back(msg.message, msg.wParam);
        }
    }
    std::vector<std::pair<UINT, WPARAM>> want;
    for (const KeyCase& k : keys) want.emplace_back(WM_KEYDOWN, k.vk);
    want.emplace_back(WM_CLOSE, 0);
    EXPECT_EQ(got, want);
}

// A size change (by the user or a window manager) reaches the procedure as WM_SIZE and the
// client rectangle follows it.
TEST_F(Window, SizeChangesUpdateTheClientRectangle) {
    HWND hwnd = Make(300, 300);
    ASSERT_NE(hwnd, nullptr);
    // Only the event is made up; the SDL window is not resized. The 200x150 expected below can
    // therefore come only from data1 and data2.
    SDL_Event resized{};
    resized.type = SDL_WINDOWEVENT;
    resized.window.windowID = SDL_GetWindowID(gw::win32::SdlWindowOf(hwnd));
    resized.window.event = SDL_WINDOWEVENT_SIZE_CHANGED;
    resized.window.data1 = 200;
    resized.window.data2 = 150;
    ASSERT_EQ(SDL_PushEvent(&resized), 1);
    MSG msg{};
    // Stays -1 if no WM_SIZE arrives. The loop does not dispatch, so the client rectangle must
    // change without the procedure's help.
    LPARAM sizeParam = -1;
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_SIZE) sizeParam = msg.lParam;
    }
    EXPECT_EQ(sizeParam, (150 << 16) | 200) << "height in the high word, width in the low";
    RECT client{};
    ASSERT_TRUE(GetClientRect(hwnd, &client));
    EXPECT_EQ(client.right, 200);
    EXPECT_EQ(client.bottom, 150);
}

TEST_F(Window, WideTitlesArriveAsUtf8) {
    struct TitleCase {
        const wchar_t* wide;
        const char* utf8;
    };
    const TitleCase cases[] = {
        {L"Glintwork(GPU+Direct3D)", "Glintwork(GPU+Direct3D)"},
        {L"メッシュ作成失敗",
         "\xE3\x83\xA1\xE3\x83\x83\xE3\x82\xB7\xE3\x83\xA5\xE4\xBD\x9C\xE6"
         "\x88\x90\xE5\xA4\xB1\xE6\x95\x97"},
        {L"\U0001F48E gem", "\xF0\x9F\x92\x8E gem"},  // beyond 16 bits
        {L"\u00e9", "\xC3\xA9"},                      // two bytes
        {L"", ""},
    };
    for (const TitleCase& c : cases) {
        HWND hwnd = Make(100, 100, WS_OVERLAPPEDWINDOW, c.wide);
        ASSERT_NE(hwnd, nullptr);
        // The title is read back twice, through the hook and from SDL, so both must hold the same
        // UTF-8.
        EXPECT_EQ(gw::hooks::WindowTitle(hwnd), c.utf8);
        EXPECT_STREQ(SDL_GetWindowTitle(gw::win32::SdlWindowOf(hwnd)), c.utf8);
    }
    // Values that are no Unicode character become the replacement character.
    const wchar_t broken[] = {L'a', static_cast<wchar_t>(0xD800), static_cast<wchar_t>(0x110000),
                              0};
    // 0xD800 is a surrogate on its own and 0x110000 is one past the last code point, 0x10FFFF.
    // Each gives one replacement character, and the 'a' before them stays.
    HWND hwnd = Make(100, 100, WS_OVERLAPPEDWINDOW, broken);
    EXPECT_EQ(gw::hooks::WindowTitle(hwnd), "a\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST_F(Window, SetWindowTextChangesTheTitle) {
    HWND hwnd = Make(100, 100);
    ASSERT_TRUE(SetWindowTextA(hwnd, "fps=42"));
    EXPECT_EQ(gw::hooks::WindowTitle(hwnd), "fps=42");
    EXPECT_STREQ(SDL_GetWindowTitle(gw::win32::SdlWindowOf(hwnd)), "fps=42");
    // Room for three characters and the terminator: "fps=42" is cut to "fps", and the returned 3
    // leaves the terminator out.
    char buffer[4];
    EXPECT_EQ(GetWindowTextA(hwnd, buffer, sizeof buffer), 3);
    EXPECT_STREQ(buffer, "fps");
    EXPECT_EQ(gw::hooks::WindowTitle(nullptr), "");
}

// ---- Message boxes ----

class MessageBoxes : public ::testing::Test {
  protected:
    // The hook keeps a pointer to this fixture, so TearDown has to remove it before the fixture is
    // gone.
    void SetUp() override {
        gw::hooks::SetMessageBoxCapture([this](const std::string& text) { texts.push_back(text); });
    }
    void TearDown() override { gw::hooks::SetMessageBoxCapture({}); }
    std::vector<std::string> texts;
};

TEST_F(MessageBoxes, CaptureGetsUtf8TextsAndStandardErrorGetsOneLineEach) {
    const std::string japanese =
        "\xE3\x83\xA1\xE3\x83\x83\xE3\x82\xB7\xE3\x83\xA5\xE4\xBD\x9C\xE6\x88\x90\xE5\xA4\xB1"
        "\xE6\x95\x97";  // メッシュ作成失敗
    ::testing::internal::CaptureStderr();
    // With the capture set, the call must return by itself, with the answer of the box's only
    // button.
    EXPECT_EQ(MessageBoxW(nullptr, L"メッシュ作成失敗", nullptr, MB_OK), IDOK);
    EXPECT_EQ(MessageBoxA(nullptr, "tex failed", nullptr, MB_OK), IDOK);
    // A compiler's text keeps its inner line breaks; trailing ones collapse into one.
    EXPECT_EQ(MessageBoxA(nullptr,
                          "bad.hlsl(7,5): error X3004: undeclared identifier 'x'\nbad.hlsl(9,1): "
                          "error X3000: syntax error: unexpected token '}'\n\n",
                          nullptr, MB_OK),
              IDOK);
    std::string err = ::testing::internal::GetCapturedStderr();
    // The hook gets each text as passed, with both line breaks at the end of the last one.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         japanese, "tex failed",
                         "bad.hlsl(7,5): error X3004: undeclared identifier 'x'\nbad.hlsl(9,1): "
                         "error X3000: syntax error: unexpected token '}'\n\n"}));
    // On standard error each text ends in exactly one line break: "tex failed" gains one, and the
    // last text's two become one.
    EXPECT_EQ(err, japanese +
                       "\ntex failed\nbad.hlsl(7,5): error X3004: undeclared identifier "
                       "'x'\nbad.hlsl(9,1): error X3000: syntax error: unexpected token '}'\n");
}

// ---- Clock ----

TEST(Clock, SubstituteClockWrapsAndTheRealOneComesBack) {
    // 16 below the 32-bit limit, so adding 0x20 wraps round to 0x10.
    uint32_t now = 0xFFFFFFF0u;
    gw::hooks::SetClock([&now] { return now; });
    DWORD before = timeGetTime();
    now += 0x20;  // past the wrap
    DWORD after = timeGetTime();
    EXPECT_EQ(before, 0xFFFFFFF0u);
    EXPECT_EQ(after, 0x10u);
    // Unsigned subtraction wraps as well: 0x10 - 0xFFFFFFF0 is 0x20 modulo 2^32.
    EXPECT_EQ(static_cast<DWORD>(after - before), 0x20u) << "differences survive the wrap";

    // An empty function brings the real clock back. The substitute refers to the local `now`, so
    // it must go before the test returns; the checks above are EXPECTs, which do not leave early.
    gw::hooks::SetClock({});
    DWORD real = timeGetTime();
    DWORD ticks = static_cast<DWORD>(SDL_GetTicks64());
    // The real clock is read first, so the difference is small and not negative. Were it ahead of
    // SDL's ticks, the unsigned result would be huge and fail.
    EXPECT_LE(static_cast<DWORD>(ticks - real), 1000u);
}

}  // namespace
