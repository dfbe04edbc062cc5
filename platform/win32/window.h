// The window registry: what a window handle points at, and the lookup of live windows.
// Windows are made and destroyed by the Win32 calls in window.cpp.
#pragma once

#include <windows.h>

#include <string>

struct SDL_Window;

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
    bool lostOnX11 = false;  // destroyed by someone else: SDL must not touch it again
};

namespace gw::win32 {

// The live window with this handle, or null for null, unknown or destroyed handles.
HWND__* LiveWindow(HWND hwnd);

// The live window behind an SDL window id, or null.
HWND__* WindowOfSdlId(unsigned id);

// The oldest window that is still alive, or null.
HWND__* FirstLiveWindow();

}  // namespace gw::win32
