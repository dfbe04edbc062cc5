// The thread's message queue, which only stores: messages go in as posted and come out in
// that order. Filling it from SDL and the message calls of the API sit above it.
#pragma once

#include <windows.h>

namespace gw::win32 {

// Appends a message, stamped with the message clock.
void PostToQueue(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Notes a quit request; a later one replaces its exit code.
void PostQuitToQueue(int exitCode);

// Drops queued messages of a window that has been destroyed.
void ForgetWindowMessages(HWND hwnd);

// The oldest message of hwnd (every message when null) within [filterMin, filterMax] (every
// message when both are 0), taken out when remove is set. A pending quit request comes as
// WM_QUIT only when no other message matches, whatever the window. False when none matches.
bool NextMessage(MSG* msg, HWND hwnd, UINT filterMin, UINT filterMax, bool remove);

}  // namespace gw::win32
