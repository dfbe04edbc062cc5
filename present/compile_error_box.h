// The message box that shows why a shader file did not compile.
#pragma once

#include <d3dcommon.h>

// Shows the compiler's error text unchanged (MessageBoxA, no owner, no caption, OK). When the
// compiler gave no text, shows a line that names the file instead, so the user still learns
// which file is at fault.
void ShowCompileError(ID3D10Blob* errors, const char* fileName);
