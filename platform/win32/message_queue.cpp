// The thread's message queue. Posted messages keep their order and none is dropped; WM_QUIT
// comes only once nothing else waits, as on the real system.
#include <windows.h>
#include <mmsystem.h>

#include <deque>

#include "message_queue.h"

namespace gw::win32 {

namespace {

// Posted messages wait in a deque, while a quit request is kept apart as a flag and a code, so it
// can be held back until no queued message matches. NextMessage scans the deque from the front and
// turns to the flag only afterwards.
std::deque<MSG>& Queue() {
    static std::deque<MSG> queue;
    return queue;
}

bool quitPending = false;
int quitCode = 0;

bool Matches(const MSG& msg, HWND hwnd, UINT filterMin, UINT filterMax) {
    if (hwnd && msg.hwnd != hwnd) return false;
    if (filterMin == 0 && filterMax == 0) return true;
    return msg.message >= filterMin && msg.message <= filterMax;
}

}  // namespace

void PostToQueue(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    Queue().push_back(MSG{hwnd, message, wParam, lParam, timeGetTime(), POINT{0, 0}});
}

void PostQuitToQueue(int exitCode) {
    quitPending = true;
    quitCode = exitCode;
}

void ForgetWindowMessages(HWND hwnd) {
    std::erase_if(Queue(), [hwnd](const MSG& msg) { return msg.hwnd == hwnd; });
}

bool NextMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, bool remove) {
    auto& queue = Queue();
    for (auto it = queue.begin(); it != queue.end(); ++it) {
        if (!Matches(*it, hwnd, filterMin, filterMax)) continue;
        *msg = *it;
        // The erase invalidates the iterator, so the loop must end here.
        if (remove) queue.erase(it);
        return true;
    }
    // The message range still applies to a quit: asking for WM_KEYDOWN to WM_KEYUP leaves it
    // pending.
    if (quitPending && Matches(MSG{nullptr, WM_QUIT, 0, 0, 0, {}}, nullptr, filterMin, filterMax)) {
        *msg = MSG{nullptr, WM_QUIT, static_cast<WPARAM>(quitCode), 0, timeGetTime(), POINT{0, 0}};
        // A peek without remove keeps the request, so a later call can report it again.
        if (remove) quitPending = false;
        return true;
    }
    return false;
}

}  // namespace gw::win32
