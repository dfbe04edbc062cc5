// What the front end needs to know of the window stand-in when it makes a device or a swap
// chain, asked in this one place: whether windows are on a real display (so surfaces can be
// made), and the window system's own window behind a handle.
#pragma once

#include "gpu/device.h"

#include <windows.h>

namespace gw::d3d11 {

struct WindowFacts {
    gpu::WindowSystem system;
    void* nativeWindow = nullptr;  // null for a null handle or one we did not make
};

// The facts as they are for `hwnd` (null: only the display's); starts nothing.
WindowFacts WindowFactsOf(HWND hwnd);

}  // namespace gw::d3d11
