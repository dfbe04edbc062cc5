// Windows multimedia timer: 32-bit milliseconds that wrap.
#pragma once

#include <windef.h>

DWORD WINAPI timeGetTime();
