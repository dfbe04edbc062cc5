// One pass over the characters, no look-back: a line's end closes a preprocessor line unless
// a backslash continues it, and "#line N" renumbers the line after its own.
#include "d3dx/hlsl_tokens.h"

#include <algorithm>
#include <cctype>

namespace gw::d3dx {
namespace {

// The cast matters where char is signed: a byte above 127 would reach isdigit as a negative value,
// which is undefined.
bool IsDigit(char c) { return std::isdigit(static_cast<unsigned char>(c)); }

}  // namespace

bool IsHlslWordStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsHlslWordPart(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

void HlslScanner::EndDirective() {
    if (directiveIsLine_) line_ = directiveLineNumber_ - 1;
    inDirective_ = false;
}

bool HlslScanner::Next(HlslToken* token) {
    const std::string_view s = text_;
    const size_t n = s.size();
    size_t i = at_;
    while (i < n) {
        const char c = s[i];
        if (c == '\n') {
            if (inDirective_) EndDirective();
            ++line_;
            lineStart_ = ++i;
            lineEmpty_ = true;
            continue;
        }
        // A continued line adds to the count but neither ends the directive nor sets lineEmpty_,
        // so a "#" after the break inside a macro body opens no new directive.
        if (c == '\\' && i + 1 < n && (s[i + 1] == '\n' || s[i + 1] == '\r')) {
            i += s[i + 1] == '\r' && i + 2 < n && s[i + 2] == '\n' ? 3 : 2;
            ++line_;
            lineStart_ = i;
            continue;
        }
        if (std::isspace(static_cast<unsigned char>(c))) {
            ++i;
            continue;
        }
        if (c == '/' && i + 1 < n && s[i + 1] == '/') {
            while (i < n && s[i] != '\n') ++i;
            continue;
        }
        // Newlines in a block comment are counted here, not by the branch above, so a directive
        // carries on past a comment that spans lines.
        if (c == '/' && i + 1 < n && s[i + 1] == '*') {
            i += 2;
            while (i < n && !(s[i] == '*' && i + 1 < n && s[i + 1] == '/')) {
                if (s[i] == '\n') {
                    ++line_;
                    lineStart_ = i + 1;
                }
                ++i;
            }
            i = std::min(n, i + 2);
            continue;
        }
        break;
    }
    if (i >= n) {
        at_ = n;
        return false;
    }
    HlslToken t;
    t.offset = i;
    t.line = line_;
    t.column = static_cast<int>(i - lineStart_) + 1;
    const char c = s[i];
    // Only the first token of a line can open a directive; the "##" in a macro body stays plain
    // punctuation.
    if (c == '#' && lineEmpty_) {
        inDirective_ = true;
        directiveTokens_ = 0;
        directiveNamesLine_ = false;
        directiveIsLine_ = false;
        t.directiveStart = true;
    }
    t.directive = inDirective_;
    lineEmpty_ = false;
    if (IsHlslWordStart(c)) {
        while (i < n && IsHlslWordPart(s[i])) ++i;
        t.kind = TokenKind::Word;
    } else if (IsDigit(c) || (c == '.' && i + 1 < n && IsDigit(s[i + 1]))) {
        // A sign belongs to the number only straight after an e: "1.5e-3f" is one token, "1-2" is
        // three. The first character is never a sign, so s[i - 1] stays inside the token.
        while (i < n && (IsHlslWordPart(s[i]) || s[i] == '.' ||
                         ((s[i] == '+' || s[i] == '-') && (s[i - 1] == 'e' || s[i - 1] == 'E'))))
            ++i;
        t.kind = TokenKind::Number;
    } else if (c == '"' || c == '\'') {
        ++i;
        while (i < n && s[i] != c && s[i] != '\n') {
            if (s[i] == '\\' && i + 1 < n && s[i + 1] == '\n') {  // continued on the next line
                ++line_;
                lineStart_ = i + 2;
            }
            // A backslash takes the next character along, so \" does not close the string.
            i += s[i] == '\\' ? 2 : 1;
        }
        // The closing quote is the string's; the line's end of an unclosed one is not.
        if (i < n && s[i] == c) ++i;
        // A backslash as the text's last byte steps i to n + 1.
        i = std::min(n, i);
        t.kind = TokenKind::String;
    } else if (c == ':' && i + 1 < n && s[i + 1] == ':') {
        i += 2;
    } else {
        // Longer operators come out in pieces: "<<" is two tokens with adjoining offsets.
        ++i;
    }
    t.text = s.substr(t.offset, i - t.offset);
    at_ = i;
    if (inDirective_) {
        // "#line N": the second token is "line", the third starts with a digit.
        ++directiveTokens_;
        if (directiveTokens_ == 2) {
            directiveNamesLine_ = t.Is("line");
        } else if (directiveTokens_ == 3 && directiveNamesLine_) {
            directiveIsLine_ = IsDigit(t.text[0]);
            if (directiveIsLine_) {
                // Held below 2^30, so that counting on from it cannot overflow.
                long long number = 0;
                for (size_t k = 0; k < t.text.size() && IsDigit(t.text[k]); ++k)
                    number = std::min(number * 10 + (t.text[k] - '0'), 1LL << 30);
                // Only stored here; line_ changes at the directive's end, so the rest of this line
                // keeps its own number.
                directiveLineNumber_ = static_cast<int>(number);
            }
        }
    }
    *token = t;
    return true;
}

// The tokens view text rather than copy it, so its buffer must outlive them.
std::vector<HlslToken> ScanHlsl(std::string_view text) {
    std::vector<HlslToken> tokens;
    HlslScanner scanner(text);
    HlslToken t;
    while (scanner.Next(&t)) tokens.push_back(t);
    return tokens;
}

}  // namespace gw::d3dx
