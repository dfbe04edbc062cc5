// SDL's video subsystem, started on first use. With no display at all the stand-in falls back
// to SDL's offscreen driver, where windows exist without pixels on a screen, so the program
// still runs headless.
#include <SDL.h>

#include <cstring>

#include "sdl_window.h"
#include "window_record.h"

namespace gw::win32 {

namespace {

enum class VideoState { NotStarted, Started, Failed };
VideoState videoState = VideoState::NotStarted;

bool IsSet(const char* name) {
    const char* value = SDL_getenv(name);
    return value && *value;
}

bool StartVideo() {
    // A driver the user asked for by name is not second-guessed.
    if (IsSet("SDL_VIDEODRIVER")) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
        SDL_Log("glintwork: video driver \"%s\" failed: %s", SDL_getenv("SDL_VIDEODRIVER"),
                SDL_GetError());
        return false;
    }
    // With no display named, probing the window systems would only fail (noisily).
    if ((IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) && SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
        return true;
    }
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    return SDL_InitSubSystem(SDL_INIT_VIDEO) == 0;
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

bool HasDisplay() {
    if (!EnsureVideo()) return false;
    const char* driver = SDL_GetCurrentVideoDriver();
    return driver && std::strcmp(driver, "offscreen") != 0 && std::strcmp(driver, "dummy") != 0;
}

}  // namespace gw::win32
