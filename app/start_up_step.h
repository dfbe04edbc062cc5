// A start-up step that failed without a message box of its own: the stage names it on stderr
// for whoever runs the program from a terminal, and start-up ends with E_FAIL.
#pragma once

#include <windows.h>

// Prints "<stage>: <step> failed" as one line on stderr and returns E_FAIL.
HRESULT StartUpStepFailed(const char* stage, const char* step);
