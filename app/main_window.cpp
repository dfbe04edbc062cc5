// The main window: its class, its creation at 300 by 300 outer pixels, and its procedure,
// which turns Escape and the window's destruction into the end of the loop.
#include <windows.h>

#include "app/render_app.h"

namespace {

constexpr wchar_t kWindowName[] = L"Glintwork(GPU+Direct3D)";
constexpr int kOuterWidth = 300;
constexpr int kOuterHeight = 300;

}  // namespace

HRESULT InitWindow(HINSTANCE instance) {
    WNDCLASSEXW wc{};
    wc.cbSize = sizeof(WNDCLASSEXW);
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = WndProc;
    wc.cbClsExtra = 0;
    wc.cbWndExtra = 0;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(nullptr, IDI_APPLICATION);
    wc.hCursor = LoadCursorW(nullptr, IDC_ARROW);
    wc.hbrBackground = static_cast<HBRUSH>(GetStockObject(LTGRAY_BRUSH));
    wc.lpszMenuName = nullptr;
    wc.lpszClassName = kWindowName;
    wc.hIconSm = LoadIconW(nullptr, IDI_APPLICATION);
    // Not checked: a class that failed to register shows up as a window that fails.
    RegisterClassExW(&wc);

    theApp->mainWindow =
        CreateWindowExW(0, kWindowName, kWindowName, WS_OVERLAPPEDWINDOW, 0, 0, kOuterWidth,
                        kOuterHeight, nullptr, nullptr, instance, nullptr);
    if (!theApp->mainWindow) return E_FAIL;

    // The show command given to WinMain is deliberately not used.
    ShowWindow(theApp->mainWindow, SW_SHOW);
    UpdateWindow(theApp->mainWindow);
    return S_OK;
}

LRESULT CALLBACK WndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) {
    if (message == WM_DESTROY || (message == WM_KEYDOWN && wParam == VK_ESCAPE)) {
        PostQuitMessage(0);
    }
    return DefWindowProcW(hwnd, message, wParam, lParam);
}
