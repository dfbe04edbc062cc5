// The process's command line in the system's form, made from main()'s arguments: the program
// name and each argument, quoted where the system's parsing needs it, one space between.
#pragma once

namespace gw::win32 {

// Keeps the command line of `argv` for GetCommandLineA; called once, before WinMain.
void SetCommandLineFromArguments(int argc, char** argv);

// What WinMain gets as its command line: the part after the program name (empty when there
// are no arguments).
char* CommandLineArguments();

}  // namespace gw::win32
