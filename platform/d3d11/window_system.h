// What the front end needs to know of the window stand-in when it makes a device or a swap
// chain: whether windows are on a real display, and the native window behind a handle. Asked
// in this one place so that the source of the facts can change without touching the rest.
#pragma once

#include "gpu/device.h"

#include <windows.h>

namespace gw::d3d11 {

gpu::WindowSystem WindowSystemFacts();
// The window system's own window behind `hwnd` (null for a handle we did not make).
void* NativeWindowOf(HWND hwnd);

}  // namespace gw::d3d11
