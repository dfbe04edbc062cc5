// Message boxes: modal, no owner, one OK button. Every text also goes to standard error as
// one UTF-8 line, so a terminal, a script or a test sees it; without a display that line is
// all there is. A test can capture the texts instead of having boxes shown.
#include <SDL.h>

#include <windows.h>

#include <glintwork_hooks.h>

#include <cstdio>
#include <utility>

#include "sdl_video.h"
#include "text/utf8.h"

namespace {

std::function<void(const std::string&)>& Capture() {
    static std::function<void(const std::string&)> capture;
    return capture;
}

// The text, then one newline; a compiler's multi-line text keeps its own line breaks but
// loses trailing ones, so consecutive messages stay apart and readable.
void WriteToStandardError(const std::string& text) {
    size_t end = text.find_last_not_of("\r\n");
    std::string line = end == std::string::npos ? std::string() : text.substr(0, end + 1);
    line += '\n';
    std::fwrite(line.data(), 1, line.size(), stderr);
    std::fflush(stderr);
}

int ShowBox(const std::string& text, const std::string& caption) {
    WriteToStandardError(text);
    if (Capture()) {
        Capture()(text);
        return IDOK;
    }
    if (!gw::win32::HasDisplay()) return IDOK;

    SDL_MessageBoxButtonData ok{};
    ok.flags = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
    ok.buttonid = IDOK;
    ok.text = "OK";
    SDL_MessageBoxData box{};
    box.flags = SDL_MESSAGEBOX_INFORMATION;
    box.window = nullptr;  // no owner: the box is modal on its own
    box.title = caption.c_str();
    box.message = text.c_str();
    box.numbuttons = 1;
    box.buttons = &ok;
    int pressed = 0;
    // Blocks until dismissed. The box talks to the X server on a connection of its own, which
    // a busy server can refuse for a moment: try again briefly rather than skip the message.
    for (int attempt = 0; attempt < 3; ++attempt) {
        if (SDL_ShowMessageBox(&box, &pressed) == 0) return IDOK;
        SDL_Delay(200);
    }
    std::fprintf(stderr, "glintwork: the message box could not be shown: %s\n", SDL_GetError());
    return IDOK;
}

}  // namespace

namespace gw::hooks {

void SetMessageBoxCapture(std::function<void(const std::string& utf8Text)> capture) {
    Capture() = std::move(capture);
}

}  // namespace gw::hooks

int WINAPI MessageBoxA(HWND, LPCSTR text, LPCSTR caption, UINT) {
    return ShowBox(text ? text : "", caption ? caption : "");
}

int WINAPI MessageBoxW(HWND, LPCWSTR text, LPCWSTR caption, UINT) {
    return ShowBox(gw::text::Utf8FromWide(text), gw::text::Utf8FromWide(caption));
}
