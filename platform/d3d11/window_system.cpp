// The window stand-in's facts, from its window-system header.
#include "d3d11/window_system.h"

#include "win32/window_system.h"

namespace gw::d3d11 {

WindowFacts WindowFactsOf(HWND hwnd) {
    const win32::WindowSystemFacts facts = win32::WindowSystemOf(hwnd);
    return {{facts.hasDisplay}, facts.sdlWindow};
}

}  // namespace gw::d3d11
