// The message calls of the API. PeekMessageW never blocks: it first pumps what SDL has seen
// into the queue, then hands out the oldest message that matches.
#include <windows.h>

#include "message_queue.h"
#include "sdl_events.h"
#include "window.h"

using namespace gw::win32;

BOOL WINAPI PeekMessageW(LPMSG msg, HWND hwnd, UINT filterMin, UINT filterMax, UINT removeMsg) {
    if (!msg) return FALSE;
    PumpSdlEvents();
    return NextMessage(msg, hwnd, filterMin, filterMax, (removeMsg & PM_REMOVE) != 0) ? TRUE
                                                                                      : FALSE;
}

// Key messages are not turned into WM_CHAR: nothing of ours reads characters.
BOOL WINAPI TranslateMessage(const MSG*) { return FALSE; }

LRESULT WINAPI DispatchMessageW(const MSG* msg) {
    if (!msg) return 0;
    HWND__* window = LiveWindow(msg->hwnd);
    if (!window || !window->procedure) return 0;  // thread messages and stale handles
    return window->procedure(msg->hwnd, msg->message, msg->wParam, msg->lParam);
}

void WINAPI PostQuitMessage(int exitCode) { PostQuitToQueue(exitCode); }

BOOL WINAPI PostMessageW(HWND hwnd, UINT msg, WPARAM wParam, LPARAM lParam) {
    if (hwnd && !LiveWindow(hwnd)) return FALSE;
    PostToQueue(hwnd, msg, wParam, lParam);
    return TRUE;
}
