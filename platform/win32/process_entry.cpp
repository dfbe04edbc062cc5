// Process entry of a Win32-style program: main() hands over to WinMain.
#include <windows.h>

int main(int, char**) {
    return WinMain(GetModuleHandleW(nullptr), nullptr, GetCommandLineA(), SW_SHOWDEFAULT);
}
