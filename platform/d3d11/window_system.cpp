// The window stand-in's facts, from its internal header until it offers a public one.
#include "d3d11/window_system.h"

#include "win32/sdl_window.h"

namespace gw::d3d11 {

gpu::WindowSystem WindowSystemFacts() { return {win32::HasDisplay()}; }

void* NativeWindowOf(HWND hwnd) { return win32::SdlWindowOf(hwnd); }

}  // namespace gw::d3d11
