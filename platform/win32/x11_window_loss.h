// Windows destroyed from outside the program on X11: which handle an X window belongs to, and
// the events that report one gone. Knows handles only as values; the window registry and the
// event pump decide what a loss means.
#pragma once

#include <windows.h>

struct SDL_Window;
struct SDL_SysWMmsg;

namespace gw::win32 {

// On X11: notes which handle the SDL window's X window belongs to and installs, once, the
// handling of windows that are destroyed from outside the program. Does nothing on other
// video drivers.
void WatchX11Window(SDL_Window* sdlWindow, HWND hwnd);

// The handle whose X window a raw window-system event reports destroyed, or null when the
// event is of another kind or about a window that is not ours.
HWND WindowLostOnX11(const SDL_SysWMmsg* msg);

}  // namespace gw::win32
