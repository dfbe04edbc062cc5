// The "fps=%d" title: set on the first frame, then only after more than 1000 ms (unsigned,
// across the clock's wrap), from a second fresh clock reading, with the counter restarted.
#include <gtest/gtest.h>

#include <glintwork_hooks.h>

#include <deque>
#include <string>

#include "present/frame_rate_title.h"

namespace {

class FrameRateTitle : public testing::Test {
  protected:
    void SetUp() override {
        WNDCLASSEXW wc{};
        wc.cbSize = sizeof(wc);
        wc.lpfnWndProc = DefWindowProcW;
        wc.hInstance = GetModuleHandleW(nullptr);
        wc.lpszClassName = L"FrameRateTitleTest";
        RegisterClassExW(&wc);
        window_ = CreateWindowExW(0, L"FrameRateTitleTest", L"untitled", 0, 0, 0, 64, 48, nullptr,
                                  nullptr, wc.hInstance, nullptr);
        ASSERT_NE(window_, nullptr);
        frameCount = 0;
        lastTitleTime = 0;
        // Each call of timeGetTime takes the next scripted reading.
        gw::hooks::SetClock([this] {
            EXPECT_FALSE(readings_.empty()) << "clock read more often than expected";
            if (readings_.empty()) return DWORD{0};
            const DWORD now = readings_.front();
            readings_.pop_front();
            return now;
        });
    }
    void TearDown() override {
        gw::hooks::SetClock({});
        if (window_ != nullptr) DestroyWindow(window_);
    }

    // One frame whose clock readings are `first` and, when the title changes, `second`.
    void Frame(DWORD first, DWORD second = 0) {
        readings_ = {first, second};
        UpdateFrameRateTitle(window_);
    }
    std::string Title() const { return gw::hooks::WindowTitle(window_); }

    HWND window_ = nullptr;
    std::deque<DWORD> readings_;
};

TEST_F(FrameRateTitle, FirstFrameSetsTheTitleWithCountOneFromAFreshReading) {
    Frame(5000, 5007);
    EXPECT_EQ(Title(), "fps=1");
    EXPECT_EQ(frameCount, 0);
    EXPECT_EQ(lastTitleTime, 5007u);  // the second reading, not the first
}

TEST_F(FrameRateTitle, ExactlyOneSecondIsNotEnoughAndTheCounterRestarts) {
    Frame(5000, 5000);
    ASSERT_EQ(Title(), "fps=1");
    for (DWORD t : {5200u, 5600u, 6000u}) {  // 6000 - 5000 is exactly 1000: no update
        Frame(t);
        EXPECT_EQ(Title(), "fps=1");
    }
    EXPECT_EQ(frameCount, 3);
    Frame(6001, 6002);
    EXPECT_EQ(Title(), "fps=4");
    EXPECT_EQ(frameCount, 0);
    Frame(6500);
    Frame(7003, 7003);  // 7003 - 6002 = 1001
    EXPECT_EQ(Title(), "fps=2");
}

TEST_F(FrameRateTitle, DifferenceIsTakenAcrossTheClocksWrap) {
    struct Case {
        DWORD last, now;
        bool updates;
    } cases[] = {
        {0xFFFFFF00u, 0x000002E8u, false},  // 1000 ms across the wrap
        {0xFFFFFF00u, 0x000002E9u, true},   // 1001 ms across the wrap
        {0xFFFFFC00u, 0xFFFFFFFFu, true},   // 1023 ms just before it
        {0x00000010u, 0x00000000u, true},   // the clock went back: a huge unsigned difference
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.last << " -> " << c.now);
        SetWindowTextA(window_, "before");
        lastTitleTime = c.last;
        frameCount = 6;
        Frame(c.now, c.now);
        EXPECT_EQ(Title(), c.updates ? "fps=7" : "before");
        EXPECT_EQ(frameCount, c.updates ? 0 : 7);
        EXPECT_EQ(lastTitleTime, c.updates ? c.now : c.last);
    }
}

}  // namespace
