// The stand-in's <windows.h>: basic types, status values, COM basics and the window calls.
#pragma once

#include <windef.h>
#include <winerror.h>
#include <unknwn.h>
#include <winuser.h>
