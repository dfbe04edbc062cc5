// Internal to the window stand-in: what a window handle points at, the registry of live
// windows, the lazily initialised SDL video subsystem and the thread's message queue.
#pragma once

#include <windows.h>

#include <string>

struct SDL_Window;
struct SDL_SysWMmsg;

// A window handle points at one of these. Records are never freed while the process runs,
// so a stale handle never aliases a newer window.
struct HWND__ {
    SDL_Window* sdlWindow = nullptr;
    unsigned sdlWindowId = 0;
    WNDPROC procedure = nullptr;
    DWORD style = 0;
    std::string title;  // UTF-8
    int clientWidth = 0;
    int clientHeight = 0;
    bool destroyed = false;
    unsigned long x11Window = 0;  // the X window behind the SDL window, 0 off X11
    bool lostOnX11 = false;       // destroyed by someone else: SDL must not touch it again
};

namespace gw::win32 {

// Starts SDL's video subsystem on first use: the system's display when there is one,
// otherwise SDL's offscreen driver. False if no video driver at all can be started.
bool EnsureVideo();

// The window procedure of a registered class, or null when no class has that name.
WNDPROC ProcedureOfClass(const wchar_t* className);

// The live window with this handle, or null for null, unknown or destroyed handles.
HWND__* LiveWindow(HWND hwnd);

// The live window behind an SDL window id, or null.
HWND__* WindowOfSdlId(unsigned id);

// The window, live or destroyed, behind an X window id, or null.
HWND__* WindowOfX11(unsigned long x11Window);

// On X11: notes the window's X id and installs, once, the handling of windows that are
// destroyed from outside the program. Does nothing on other video drivers.
void WatchX11Window(HWND__* window);

// Handles a raw window-system event; a window destroyed from outside becomes DestroyWindow.
void HandleSystemEvent(const SDL_SysWMmsg* msg);

// The oldest window that is still alive, or null.
HWND__* FirstLiveWindow();

// Appends a message to the thread's queue (the queue keeps posting order).
void PostToQueue(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

// Drops queued messages of a window that has been destroyed.
void ForgetWindowMessages(HWND hwnd);

// Milliseconds for message time stamps (the same clock as timeGetTime).
DWORD MessageTime();

// Windows virtual-key code of an SDL key code, or 0 when the key has none.
int VirtualKeyOfSdlKey(int sdlKey);

}  // namespace gw::win32
