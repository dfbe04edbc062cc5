// The one scanner of HLSL text that the compiler's source passes share: comments and blanks
// skipped, strings and numbers kept whole, preprocessor lines marked, lines counted as messages
// count them (after any #line). It splits only; what a token means is each pass's business.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace gw::d3dx {

enum class TokenKind : unsigned char {
    Word,        // identifier or keyword
    Number,      // a literal starting with a digit or ".digit", suffix and exponent included
    String,      // "..." or '...', quotes included; ends at the line's end when unclosed
    Punctuator,  // one character, or "::"
};

struct HlslToken {
    std::string_view text;  // into the scanned text
    size_t offset = 0;      // of its first byte
    int line = 0;           // as messages count it (after any #line)
    int column = 0;         // 1-based, in bytes from the line's start
    TokenKind kind = TokenKind::Punctuator;
    bool directive = false;       // part of a preprocessor line
    bool directiveStart = false;  // the "#" that opens one

    size_t end() const { return offset + text.size(); }
    bool Is(std::string_view spelling) const { return text == spelling; }
    bool IsWord() const { return kind == TokenKind::Word; }
};

bool IsHlslWordStart(char c);
bool IsHlslWordPart(char c);

// Hands out the tokens of a text one at a time, first to last; the text must outlive it.
class HlslScanner {
  public:
    explicit HlslScanner(std::string_view text) : text_(text) {}

    // The next token into *token, or false at the end of the text.
    bool Next(HlslToken* token);

  private:
    void EndDirective();

    std::string_view text_;
    size_t at_ = 0;
    int line_ = 1;
    size_t lineStart_ = 0;
    bool lineEmpty_ = true;  // nothing but blanks and comments since the line began
    bool inDirective_ = false;
    // The directive being read: its first tokens, enough to see "#line N".
    int directiveTokens_ = 0;
    bool directiveNamesLine_ = false;  // its second token is "line"
    bool directiveIsLine_ = false;     // and its third a number
    int directiveLineNumber_ = 0;
};

// Every token of text.
std::vector<HlslToken> ScanHlsl(std::string_view text);

}  // namespace gw::d3dx
