// The SDL event pump: what SDL has seen becomes messages in the thread's queue, addressed to
// the windows the registry knows. A window whose X window someone else destroyed is destroyed
// here as by DestroyWindow.
#include <SDL.h>

#include <windows.h>

#include "message_queue.h"
#include "sdl_events.h"
#include "virtual_keys.h"
#include "window.h"
#include "x11_window_loss.h"

namespace gw::win32 {

namespace {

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

// The procedure sees WM_DESTROY and the program can end normally; SDL must not touch the
// lost window again.
void DestroyLostWindow(HWND hwnd) {
    HWND__* window = LiveWindow(hwnd);
    if (!window) return;
    window->lostOnX11 = true;
    DestroyWindow(window);
}

}  // namespace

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
                DestroyLostWindow(WindowLostOnX11(event.syswm.msg));
                break;
            default:  // SDL_QUIT follows the close of the last window, already a WM_CLOSE
                break;
        }
    }
}

}  // namespace gw::win32
