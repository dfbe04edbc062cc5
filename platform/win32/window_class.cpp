// Window classes, the stock icon, cursor and brush handles, and the process's module handle. Classes only carry their window procedure here; icons, cursors and brushes
// are tokens that nothing draws with.
#include <windows.h>

#include <map>
#include <string>

#include "window_class.h"

namespace gw::win32 {

namespace {

std::map<std::wstring, WNDPROC>& Classes() {
    static std::map<std::wstring, WNDPROC> classes;
    return classes;
}

// Distinct non-null tokens for the handles that are only passed around.
char moduleToken, iconToken, cursorToken, brushTokens[5];

}  // namespace

WNDPROC ProcedureOfClass(const wchar_t* className) {
    if (!className) return nullptr;
    auto it = Classes().find(className);
    return it == Classes().end() ? nullptr : it->second;
}

}  // namespace gw::win32

using namespace gw::win32;

ATOM WINAPI RegisterClassExW(const WNDCLASSEXW* wc) {
    if (!wc || wc->cbSize != sizeof(WNDCLASSEXW) || !wc->lpfnWndProc || !wc->lpszClassName ||
        !*wc->lpszClassName) {
        return 0;
    }
    auto [it, inserted] = Classes().emplace(wc->lpszClassName, wc->lpfnWndProc);
    if (!inserted) return 0;  // a class name is registered once
    return static_cast<ATOM>(0xC000 + Classes().size());
}

HICON WINAPI LoadIconW(HINSTANCE, LPCWSTR) { return reinterpret_cast<HICON>(&iconToken); }

HCURSOR WINAPI LoadCursorW(HINSTANCE, LPCWSTR) { return reinterpret_cast<HCURSOR>(&cursorToken); }

HGDIOBJ WINAPI GetStockObject(int object) {
    if (object < 0 || object > BLACK_BRUSH) return nullptr;
    return &brushTokens[object];
}

HMODULE WINAPI GetModuleHandleW(LPCWSTR moduleName) {
    return moduleName ? nullptr : reinterpret_cast<HMODULE>(&moduleToken);
}
