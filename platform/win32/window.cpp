// Windows over SDL and the registry of their records: creation with the client size of an
// overlapped frame, lookup, showing, titles, the client rectangle, destruction and the default
// window procedure.
#include <SDL.h>

#include <windows.h>

#include <glintwork_hooks.h>

#include <cstring>
#include <memory>
#include <vector>

#include "message_queue.h"
#include "sdl_video.h"
#include "text/utf8.h"
#include "window.h"
#include "window_class.h"
#include "window_metrics.h"
#include "x11_window_loss.h"

namespace gw::win32 {

namespace {

// Every window record ever made; destroyed ones stay, marked, so handles stay unique.
std::vector<std::unique_ptr<HWND__>>& Records() {
    static std::vector<std::unique_ptr<HWND__>> records;
    return records;
}

constexpr int kDefaultOuterSize = 640;

LRESULT Send(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    return hwnd->procedure ? hwnd->procedure(hwnd, message, wParam, lParam) : 0;
}

}  // namespace

HWND__* LiveWindow(HWND hwnd) {
    if (!hwnd) return nullptr;
    for (auto& record : Records()) {
        if (record.get() == hwnd) return record->destroyed ? nullptr : record.get();
    }
    return nullptr;
}

HWND__* WindowOfSdlId(unsigned id) {
    for (auto& record : Records()) {
        if (!record->destroyed && record->sdlWindowId == id) return record.get();
    }
    return nullptr;
}

HWND__* FirstLiveWindow() {
    for (auto& record : Records()) {
        if (!record->destroyed) return record.get();
    }
    return nullptr;
}

}  // namespace gw::win32

namespace gw::hooks {

std::string WindowTitle(void* hwnd) {
    HWND__* window = win32::LiveWindow(static_cast<HWND>(hwnd));
    return window ? window->title : std::string();
}

}  // namespace gw::hooks

using namespace gw::win32;

HWND WINAPI CreateWindowExW(DWORD, LPCWSTR className, LPCWSTR windowName, DWORD style, int x, int y,
                            int width, int height, HWND, HMENU, HINSTANCE, LPVOID) {
    WNDPROC procedure = ProcedureOfClass(className);
    if (!procedure || !EnsureVideo()) return nullptr;
    if (x == CW_USEDEFAULT) x = y = 0;
    if (width == CW_USEDEFAULT) width = height = kDefaultOuterSize;

    ClientSize client = ClientFromOuter(width, height, style);
    POINT origin = ClientOrigin(x, y, style);
    std::string title = gw::text::Utf8FromWide(windowName);

    // The SDL window is the client area; it appears on ShowWindow.
    Uint32 flags = SDL_WINDOW_HIDDEN;
    if (HasDisplay()) flags |= SDL_WINDOW_VULKAN;
    if (style & WS_THICKFRAME) flags |= SDL_WINDOW_RESIZABLE;
    // SDL refuses empty windows; a zero-sized client still gets one pixel of window.
    SDL_Window* sdlWindow =
        SDL_CreateWindow(title.c_str(), origin.x, origin.y, client.width > 0 ? client.width : 1,
                         client.height > 0 ? client.height : 1, flags);
    if (!sdlWindow) {
        SDL_Log("glintwork: window creation failed: %s", SDL_GetError());
        return nullptr;
    }

    auto record = std::make_unique<HWND__>();
    record->sdlWindow = sdlWindow;
    record->sdlWindowId = SDL_GetWindowID(sdlWindow);
    record->procedure = procedure;
    record->style = style;
    record->title = std::move(title);
    record->clientWidth = client.width;
    record->clientHeight = client.height;
    HWND hwnd = record.get();
    Records().push_back(std::move(record));
    WatchX11Window(sdlWindow, hwnd);

    // As on the real system, the procedure sees WM_CREATE before the call returns; -1 refuses.
    if (Send(hwnd, WM_CREATE, 0, 0) == -1) {
        DestroyWindow(hwnd);
        return nullptr;
    }
    return hwnd;
}

BOOL WINAPI ShowWindow(HWND hwnd, int cmdShow) {
    HWND__* window = LiveWindow(hwnd);
    if (!window) return FALSE;
    bool wasVisible = (SDL_GetWindowFlags(window->sdlWindow) & SDL_WINDOW_SHOWN) != 0;
    if (cmdShow == SW_HIDE) {
        SDL_HideWindow(window->sdlWindow);
    } else {
        SDL_ShowWindow(window->sdlWindow);
    }
    return wasVisible ? TRUE : FALSE;
}

// Nothing is painted through the window stand-in, so there is no pending paint to flush.
BOOL WINAPI UpdateWindow(HWND hwnd) { return LiveWindow(hwnd) ? TRUE : FALSE; }

BOOL WINAPI DestroyWindow(HWND hwnd) {
    HWND__* window = LiveWindow(hwnd);
    if (!window) return FALSE;
    Send(hwnd, WM_DESTROY, 0, 0);
    window->destroyed = true;
    ForgetWindowMessages(hwnd);
    // The SDL window is hidden, not freed: a surface made from it may still exist until the
    // process ends, and it must not point at a freed window.
    if (!window->lostOnX11) SDL_HideWindow(window->sdlWindow);
    return TRUE;
}

BOOL WINAPI GetClientRect(HWND hwnd, LPRECT rect) {
    HWND__* window = LiveWindow(hwnd);
    if (!window || !rect) return FALSE;
    *rect = RECT{0, 0, window->clientWidth, window->clientHeight};
    return TRUE;
}

BOOL WINAPI SetWindowTextA(HWND hwnd, LPCSTR text) {
    HWND__* window = LiveWindow(hwnd);
    if (!window) return FALSE;
    window->title = text ? text : "";
    SDL_SetWindowTitle(window->sdlWindow, window->title.c_str());
    return TRUE;
}

int WINAPI GetWindowTextA(HWND hwnd, LPSTR text, int maxCount) {
    HWND__* window = LiveWindow(hwnd);
    if (!window || !text || maxCount <= 0) return 0;
    size_t n = window->title.size() < static_cast<size_t>(maxCount - 1) ? window->title.size()
                                                                        : maxCount - 1;
    std::memcpy(text, window->title.data(), n);
    text[n] = '\0';
    return static_cast<int>(n);
}

LRESULT WINAPI DefWindowProcW(HWND hwnd, UINT msg, WPARAM, LPARAM) {
    if (msg == WM_CLOSE) DestroyWindow(hwnd);
    return 0;
}
