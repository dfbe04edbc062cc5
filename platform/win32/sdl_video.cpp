// SDL's video subsystem, started on first use. With no display named the stand-in uses SDL's
// offscreen driver, where windows exist without pixels on a screen, so the program still runs
// headless; a display that is named but cannot be opened makes window creation fail.
#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "sdl_video.h"

namespace gw::win32 {

namespace {

enum class VideoState { NotStarted, Started, Failed };
VideoState videoState = VideoState::NotStarted;

bool IsSet(const char* name) {
    const char* value = SDL_getenv(name);
    return value && *value;
}

// Tries one window-system driver by name; true when it is up.
bool StartDriver(const char* driver) {
    SDL_SetHint(SDL_HINT_VIDEODRIVER, driver);
    if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        if (IsWindowSystem(SDL_GetCurrentVideoDriver())) return true;
        SDL_QuitSubSystem(SDL_INIT_VIDEO);
    }
    return false;
}

bool StartVideo() {
    // A driver the user asked for by name is not second-guessed.
    if (IsSet("SDL_VIDEODRIVER")) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
        SDL_Log("glintwork: video driver \"%s\" failed: %s", SDL_getenv("SDL_VIDEODRIVER"),
                SDL_GetError());
        return false;
    }
    // With no display named the program runs on the offscreen driver (headless runs, tests).
    const bool wayland = IsSet("WAYLAND_DISPLAY"), x11 = IsSet("DISPLAY");
    if (!wayland && !x11) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
        return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
    }
    // A display that is named is the one the user wants to see the window on: only its own
    // driver is tried (no other driver's complaints), and when it cannot be opened the window
    // cannot be made, as for any X program. A busy server may refuse a connection for a
    // moment, so it is asked a few times, within about half a second.
    for (int attempt = 0; attempt < 4; ++attempt) {
        if (attempt > 0) SDL_Delay(150);
        if ((wayland && StartDriver("wayland")) || (x11 && StartDriver("x11"))) return true;
    }
    std::fprintf(stderr, "glintwork: cannot open the display \"%s\"\n",
                 wayland ? SDL_getenv("WAYLAND_DISPLAY") : SDL_getenv("DISPLAY"));
    return false;
}

}  // namespace

bool EnsureVideo() {
    if (videoState == VideoState::NotStarted) {
        // Keys and window events only; no screen-saver inhibition and no SDL signal handlers,
        // so Ctrl+C ends the process as any other.
        SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        videoState = StartVideo() ? VideoState::Started : VideoState::Failed;
    }
    return videoState == VideoState::Started;
}

bool IsWindowSystem(const char* driver) {
    return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

const char* RunningVideoDriver() {
    return SDL_WasInit(SDL_INIT_VIDEO) ? SDL_GetCurrentVideoDriver() : nullptr;
}

bool HasDisplay() {
    if (!EnsureVideo()) return false;
    return IsWindowSystem(SDL_GetCurrentVideoDriver());
}

}  // namespace gw::win32
