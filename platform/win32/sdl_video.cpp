// SDL's video subsystem, started on first use. With no display at all the stand-in falls back
// to SDL's offscreen driver, where windows exist without pixels on a screen, so the program
// still runs headless.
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

bool StartVideo() {
    // A driver the user asked for by name is not second-guessed.
    if (IsSet("SDL_VIDEODRIVER")) {
        if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) return true;
        SDL_Log("glintwork: video driver \"%s\" failed: %s", SDL_getenv("SDL_VIDEODRIVER"),
                SDL_GetError());
        return false;
    }
    // With no display named, probing the window systems would only fail (noisily). A display
    // that is named but refuses the connection may only be busy: ask again briefly, then say
    // so and carry on without a window system.
    if (IsSet("DISPLAY") || IsSet("WAYLAND_DISPLAY")) {
        for (int attempt = 0; attempt < 5; ++attempt) {
            // SDL itself falls back to its offscreen driver when the display refuses.
            if (SDL_InitSubSystem(SDL_INIT_VIDEO) == 0) {
                if (IsWindowSystem(SDL_GetCurrentVideoDriver())) return true;
                SDL_QuitSubSystem(SDL_INIT_VIDEO);
            }
            SDL_Delay(200);
        }
        std::fprintf(stderr, "glintwork: cannot open the display \"%s\"; running without a visible window\n",
                     IsSet("DISPLAY") ? SDL_getenv("DISPLAY") : SDL_getenv("WAYLAND_DISPLAY"));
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
