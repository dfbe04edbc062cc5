// Internal to the stand-in: the SDL window behind a window handle, for the swap chain.
#pragma once

#include <windows.h>

struct SDL_Window;

namespace gw::win32 {

// The SDL window of a handle made by CreateWindowExW, or null for an unknown handle.
SDL_Window* SdlWindowOf(HWND hwnd);

// True when windows are real (an X11 or Wayland display), false on the offscreen fallback,
// where no Vulkan surface can be made and presentation renders into the layer's own image.
bool HasDisplay();

}  // namespace gw::win32
