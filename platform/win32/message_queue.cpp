// The thread's message queue. PeekMessageW never blocks: it first moves whatever SDL has
// seen (keys, close requests, size changes) into our queue as window messages, then hands out
// the oldest message that matches. Posted messages keep their order and none is dropped;
// WM_QUIT comes only once nothing else waits, as on the real system.
#include <SDL.h>

#include <windows.h>

#include <deque>

#include "window.h"

namespace gw::win32 {

namespace {

std::deque<MSG>& Queue() {
    static std::deque<MSG> queue;
    return queue;
}

bool quitPending = false;
int quitCode = 0;

// Keys go to the window SDL says has focus; with no focus (no window manager on the display)
// to the first live window, as a single-window program expects.
HWND KeyTarget(unsigned windowId) {
    HWND__* window = WindowOfSdlId(windowId);
    return window ? window : FirstLiveWindow();
}

void PostKey(const SDL_KeyboardEvent& key, UINT message) {
    int vk = VirtualKeyOfSdlKey(key.keysym.sym);
    HWND target = KeyTarget(key.windowID);
    if (vk == 0 || !target) return;
    // lParam: repeat count 1, the scan code in bits 16-23, bit 30 set on auto-repeat,
    // bits 30 and 31 set on release.
    LPARAM lParam = 1 | ((key.keysym.scancode & 0xFF) << 16);
    if (message == WM_KEYDOWN && key.repeat) lParam |= LPARAM(1) << 30;
    if (message == WM_KEYUP) lParam |= (LPARAM(1) << 30) | (LPARAM(1) << 31);
    PostToQueue(target, message, static_cast<WPARAM>(vk), lParam);
}

void PostWindowEvent(const SDL_WindowEvent& event) {
    HWND__* window = WindowOfSdlId(event.windowID);
    if (!window) return;
    switch (event.event) {
        case SDL_WINDOWEVENT_CLOSE:
            PostToQueue(window, WM_CLOSE, 0, 0);
            break;
        case SDL_WINDOWEVENT_SIZE_CHANGED:
            window->clientWidth = event.data1;
            window->clientHeight = event.data2;
            PostToQueue(window, WM_SIZE, 0,
                        static_cast<LPARAM>((event.data2 & 0xFFFF) << 16 | (event.data1 & 0xFFFF)));
            break;
        default:
            break;
    }
}

void PumpSdlEvents() {
    if (SDL_WasInit(SDL_INIT_VIDEO) == 0) return;  // no window yet, nothing to hear from
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
        switch (event.type) {
            case SDL_KEYDOWN:
                PostKey(event.key, WM_KEYDOWN);
                break;
            case SDL_KEYUP:
                PostKey(event.key, WM_KEYUP);
                break;
            case SDL_WINDOWEVENT:
                PostWindowEvent(event.window);
                break;
            case SDL_SYSWMEVENT:
                HandleSystemEvent(event.syswm.msg);
                break;
            default:  // SDL_QUIT follows the close of the last window, already a WM_CLOSE
                break;
        }
    }
}

bool Matches(const MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (hwnd && msg.hwnd != hwnd) return false;
    if (filterMin == 0 && filterMax == 0) return true;
    return msg.message >= filterMin && msg.message <= filterMax;
}

}  // namespace

void PostToQueue(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Queue().push_back(MSG{hwnd, message, wParam, lParam, MessageTime(), POINT{0, 0}});
}

void ForgetWindowMessages(HWND hwnd) {
    std::erase_if(Queue(), [hwnd](const MSG& msg) { return msg.hwnd == hwnd; });
}

}  // namespace gw::win32

using namespace gw::win32;

BOOL WINAPI PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
    if (!msg) return FALSE;
    PumpSdlEvents();
    auto& queue = Queue();
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (!Matches(*it, hwnd, filterMin, filterMax)) continue;
        *msg = *it;
        if (removeMsg & PM_REMOVE) queue.erase(it);
        return TRUE;
    }
    if (quitPending && Matches(MSG{nullptr, WM_QUIT, 0, 0, 0, {}}, nullptr, filterMin, filterMax)) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(quitCode), 0, MessageTime(), POINT{0, 0}};
        if (removeMsg & PM_REMOVE) quitPending = false;
        return TRUE;
    }
    return FALSE;
}

// Key messages are not turned into WM_CHAR: nothing of ours reads characters.
BOOL WINAPI TranslateMessage(const MSG*) { return FALSE; }

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
    if (!msg) return 0;
    HWND__* window = LiveWindow(msg->hwnd);
    if (!window || !window->procedure) return 0;  // thread messages and stale handles
    return window->procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void WINAPI PostQuitMessage(int exitCode) {
    quitPending = true;
    quitCode = exitCode;
}

BOOL WINAPI PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd && !LiveWindow(hwnd)) return FALSE;
    PostToQueue(hwnd, msg, wParam, lParam);
    return TRUE;
}
