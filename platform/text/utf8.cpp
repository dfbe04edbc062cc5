// UTF-32 to UTF-8, one code point at a time.
#include "text/utf8.h"

#include <cstdint>

namespace gw::text {

namespace {

// Turns each code point into one to four UTF-8 bytes, after AppendUtf8 has swapped surrogates and
// values past U+10FFFF for U+FFFD, so that each branch encodes a valid code point.
constexpr char32_t kReplacement = 0xFFFD;

bool IsScalarValue(char32_t c) { return c <= 0x10FFFF && (c < 0xD800 || c > 0xDFFF); }

void AppendUtf8(std::string& out, char32_t c) {
    if (!IsScalarValue(c)) c = kReplacement;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        // U+20AC: 0x20AC >> 12 is 2, giving E2, then 82 and AC, six bits to each later byte.
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string Utf8FromWide(const wchar_t* text) {
    std::string out;
    if (!text) return out;
    // The text must end in a zero, the only stop here.
    for (const wchar_t* p = text; *p; ++p) {
        AppendUtf8(out, static_cast<char32_t>(static_cast<uint32_t>(*p)));
    }
    return out;
}

}  // namespace gw::text
