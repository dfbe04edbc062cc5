// Wide strings of the stand-in (wchar_t holds UTF-32 code points here) to the UTF-8 bytes that
// SDL, the file system and the compiler take: window titles, message-box texts, file names.
#pragma once

#include <string>

namespace gw::text {

// UTF-32 to UTF-8; code points that are not Unicode scalar values become U+FFFD. A null
// pointer gives the empty string.
std::string Utf8FromWide(const wchar_t* text);

}  // namespace gw::text
