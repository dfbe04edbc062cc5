// The window system's facts behind a window handle, for whoever creates the device and the
// swap chain: they pass these in, so the graphics layer asks neither SDL nor the window
// registry itself.
#pragma once

#include <windows.h>

struct SDL_Window;

namespace gw::win32 {

struct WindowSystemFacts {
    // The SDL window that is the handle's client area; null for an unknown or destroyed handle.
    SDL_Window* sdlWindow = nullptr;
    // SDL's video driver ("x11", "wayland", "offscreen", ...), the same for every handle of the
    // process, null included; null while SDL's video is not running (before the first window).
    const char* videoDriver = nullptr;
    // True when the driver shows real windows, so a Vulkan surface can be made for sdlWindow;
    // false on the offscreen fallback, where presentation renders into the layer's own image.
    bool hasDisplay = false;
};

// The facts for a handle made by CreateWindowExW, as they are: starts nothing.
WindowSystemFacts WindowSystemOf(HWND hwnd);

// The SDL window of a handle made by CreateWindowExW, or null for an unknown handle.
SDL_Window* SdlWindowOf(HWND hwnd);

}  // namespace gw::win32
