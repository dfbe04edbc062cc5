// Internal to the stand-in: the SDL window behind a window handle, for the swap chain.
#pragma once

#include <windows.h>

#include "sdl_video.h"

struct SDL_Window;

namespace gw::win32 {

// The SDL window of a handle made by CreateWindowExW, or null for an unknown handle.
SDL_Window* SdlWindowOf(HWND hwnd);

}  // namespace gw::win32
