// What the window system says about a window handle, handed out to device and swap-chain
// creation.
#include "window_system.h"

#include "sdl_video.h"
#include "window.h"

namespace gw::win32 {

WindowSystemFacts WindowSystemOf(HWND hwnd) {
    WindowSystemFacts facts;
    facts.sdlWindow = SdlWindowOf(hwnd);
    facts.videoDriver = RunningVideoDriver();
    facts.hasDisplay = IsWindowSystem(facts.videoDriver);
    return facts;
}

SDL_Window* SdlWindowOf(HWND hwnd) {
    HWND__* window = LiveWindow(hwnd);
    return window ? window->sdlWindow : nullptr;
}

}  // namespace gw::win32
