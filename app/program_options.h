// The program's command line: --help and --version answer and end the program; with no
// arguments it starts as always.
#pragma once

#include <windows.h>

// Looks at WinMain's command line (the arguments after the program name). True when the
// program should end at once with *exitCode: after printing the help or the version (0), or
// after naming an argument it does not know (2). False, with nothing printed, when there are
// no arguments.
bool AnswerCommandLine(LPCSTR commandLine, int* exitCode);
