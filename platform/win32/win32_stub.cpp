// Placeholder until the window stand-in lands.
#include <windows.h>

HMODULE WINAPI GetModuleHandleW(LPCWSTR) { return nullptr; }
LPSTR WINAPI GetCommandLineA() {
    static char empty[1] = "";
    return empty;
}
