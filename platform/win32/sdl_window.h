// Internal to the stand-in: the SDL window behind a window handle and whether there is a
// display, for the swap chain. Both live with their owners; new code takes them from
// window_system.h.
#pragma once

#include "sdl_video.h"
#include "window_system.h"
