// Process entry of a Win32-style program: main() hands its arguments over to WinMain as the
// system's command line.
#include <windows.h>

#include "command_line.h"

int main(int argc, char** argv) {
    gw::win32::SetCommandLineFromArguments(argc, argv);
    return WinMain(GetModuleHandleW(nullptr), nullptr, gw::win32::CommandLineArguments(),
                   SW_SHOWDEFAULT);
}
