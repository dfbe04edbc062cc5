// Wide strings of the stand-in (wchar_t is UTF-32 here) to the UTF-8 that SDL takes.
#pragma once

#include <string>

namespace gw::win32 {

// UTF-32 to UTF-8; code points that are not Unicode scalar values become U+FFFD.
std::string Utf8FromWide(const wchar_t* text);

}  // namespace gw::win32
