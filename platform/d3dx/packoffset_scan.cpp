// A small scanner over HLSL text: identifiers, braces, and the comments and strings to skip.
#include "d3dx/packoffset_scan.h"

#include <cctype>

namespace gw::d3dx {
namespace {

bool IdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IdentifierPart(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

}  // namespace

void FindUserPackedBuffers(const std::string& text, std::set<std::string>* names) {
    enum class State { Outside, AfterKeyword, Named, Inside } state = State::Outside;
    std::string current;
    int depth = 0;
    for (size_t i = 0; i < text.size();) {
        const char c = text[i];
        if (c == '/' && i + 1 < text.size() && text[i + 1] == '/') {
            while (i < text.size() && text[i] != '\n') ++i;
        } else if (c == '/' && i + 1 < text.size() && text[i + 1] == '*') {
            const size_t end = text.find("*/", i + 2);
            i = end == std::string::npos ? text.size() : end + 2;
        } else if (c == '"') {
            for (++i; i < text.size() && text[i] != '"' && text[i] != '\n'; ++i)
                if (text[i] == '\\') ++i;
            ++i;
        } else if (IdentifierStart(c)) {
            const size_t start = i;
            while (i < text.size() && IdentifierPart(text[i])) ++i;
            const std::string word = text.substr(start, i - start);
            if (state == State::Outside && (word == "cbuffer" || word == "tbuffer")) {
                state = State::AfterKeyword;
            } else if (state == State::AfterKeyword) {
                current = word;
                state = State::Named;
            } else if (state == State::Inside && word == "packoffset") {
                names->insert(current);
            }
        } else {
            if (c == '{') {
                if (state == State::Named) {
                    state = State::Inside;
                    depth = 0;
                }
                if (state == State::Inside) ++depth;
            } else if (c == '}' && state == State::Inside && --depth == 0) {
                state = State::Outside;
            } else if (c == ';' && state != State::Inside) {
                state = State::Outside;  // "cbuffer" used as something else
            }
            ++i;
        }
    }
}

}  // namespace gw::d3dx
