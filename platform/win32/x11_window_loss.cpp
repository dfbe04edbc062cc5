// Windows destroyed from outside the program, by a tool that destroys X windows rather than
// asking them to close. The server then answers SDL's later requests on that window with
// BadWindow, which Xlib's default handler turns into the end of the process with code 1.
// Errors about our own windows, live or destroyed, are let pass here; the event pump turns
// the destruction itself into DestroyWindow, so the procedure sees WM_DESTROY and the program
// ends normally.
#include <SDL.h>
#include <SDL_syswm.h>

#include <windows.h>

#include <vector>

#include "x11_window_loss.h"

namespace gw::win32 {

namespace {

struct WatchedWindow {
    unsigned long x11Window;
    HWND hwnd;
};

// Every X window of ours, in the order the windows were made; never shrinks, as window
// records are never freed.
std::vector<WatchedWindow>& Watched() {
    static std::vector<WatchedWindow> watched;
    return watched;
}

const WatchedWindow* Find(unsigned long x11Window) {
    if (x11Window == 0) return nullptr;
    for (const WatchedWindow& w : Watched()) {
        if (w.x11Window == x11Window) return &w;
    }
    return nullptr;
}

XErrorHandler previousHandler = nullptr;

int IgnoreErrorsOnOwnWindows(Display* display, XErrorEvent* error) {
    bool aboutWindow = error->error_code == BadWindow || error->error_code == BadDrawable ||
                       error->error_code == BadMatch;
    if (aboutWindow && Find(error->resourceid)) return 0;
    return previousHandler ? previousHandler(display, error) : 0;
}

}  // namespace

void WatchX11Window(SDL_Window* sdlWindow, HWND hwnd) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(sdlWindow, &info) || info.subsystem != SDL_SYSWM_X11) return;
    Watched().push_back({info.info.x11.window, hwnd});

    static bool installed = false;
    if (!installed) {
        installed = true;
        previousHandler = XSetErrorHandler(IgnoreErrorsOnOwnWindows);
        SDL_EventState(SDL_SYSWMEVENT, SDL_ENABLE);
    }
}

HWND WindowLostOnX11(const SDL_SysWMmsg* msg) {
    if (!msg || msg->subsystem != SDL_SYSWM_X11) return nullptr;
    const XEvent& event = msg->msg.x11.event;
    if (event.type != DestroyNotify) return nullptr;
    const WatchedWindow* watched = Find(event.xdestroywindow.window);
    return watched ? watched->hwnd : nullptr;
}

}  // namespace gw::win32
