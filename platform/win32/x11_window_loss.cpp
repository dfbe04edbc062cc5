// Windows destroyed from outside the program, by a tool that destroys X windows rather than
// asking them to close. The server then answers SDL's later requests on that window with
// BadWindow, which Xlib's default handler turns into the end of the process with code 1.
// Here such a destruction counts as DestroyWindow (so the procedure sees WM_DESTROY and the
// program ends normally), and errors about our own windows are let pass.
#include <SDL.h>
#include <SDL_syswm.h>

#include <windows.h>

#include "window.h"

namespace gw::win32 {

namespace {

XErrorHandler previousHandler = nullptr;

int IgnoreErrorsOnOwnWindows(Display* display, XErrorEvent* error) {
    bool aboutWindow = error->error_code == BadWindow || error->error_code == BadDrawable ||
                       error->error_code == BadMatch;
    if (aboutWindow && WindowOfX11(error->resourceid)) return 0;
    return previousHandler ? previousHandler(display, error) : 0;
}

}  // namespace

void WatchX11Window(HWND__* window) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window->sdlWindow, &info) || info.subsystem != SDL_SYSWM_X11) return;
    window->x11Window = info.info.x11.window;

    static bool installed = false;
    if (!installed) {
        installed = true;
        previousHandler = XSetErrorHandler(IgnoreErrorsOnOwnWindows);
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
}

void HandleSystemEvent(const SDL_SysWMmsg* msg) {
    if (!msg || msg->subsystem != SDL_SYSWM_X11) return;
    const XEvent& event = msg->msg.x11.event;
    if (event.type != DestroyNotify) return;
    HWND__* window = WindowOfX11(event.xdestroywindow.window);
    if (!window || window->destroyed) return;
    window->lostOnX11 = true;
    DestroyWindow(window);
}

}  // namespace gw::win32
