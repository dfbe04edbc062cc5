// Compiling a shader file at start-up, and the message box that shows why it did not compile.
#pragma once

#include <windows.h>
#include <d3dcommon.h>

// Shows the compiler's error text unchanged (MessageBoxA, no owner, no caption, OK). When the
// compiler gave no text, shows a line that names the file instead, so the user still learns
// which file is at fault.
void ShowCompileError(ID3D10Blob* errors, const char* fileName);

// Compiles `entry` of the shader file `fileName` (`wideFileName` is the same name as a wide
// string) for `profile` with compile `flags`. Returns the code, dropping the text of a
// successful compile unread; on failure shows the compiler's text with ShowCompileError and
// returns null.
ID3D10Blob* CompileShowingErrors(const wchar_t* wideFileName, const char* fileName,
                                 const char* entry, const char* profile, UINT flags);
