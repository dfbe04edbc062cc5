// Registered window classes, as far as window creation needs them.
#pragma once

#include <windows.h>

namespace gw::win32 {

// The window procedure of a registered class, or null when no class has that name.
WNDPROC ProcedureOfClass(const wchar_t* className);

}  // namespace gw::win32
