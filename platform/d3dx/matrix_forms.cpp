// Casts of comparisons of matrices, made into calls glslang's parser takes: the comparison
// gives a bool matrix, which glslang converts by assignment but not by a constructor.
#include "d3dx/matrix_forms.h"

#include <cctype>
#include <set>
#include <tuple>

namespace gw::d3dx {
namespace {

bool IsWordPart(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

size_t SkipSpace(const std::string& text, size_t at) {
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) ++at;
    return at;
}

const char* const kElementTypes[] = {"bool", "int", "uint", "float"};

// The element type and shape of a matrix type name ("uint2x3"), or false.
bool ParseMatrixName(const std::string& word, std::string* type, int* rows, int* columns) {
    if (word.size() < 6 || word[word.size() - 2] != 'x') return false;
    const char r = word[word.size() - 3], c = word[word.size() - 1];
    if (r < '1' || r > '4' || c < '1' || c > '4') return false;
    const std::string base = word.substr(0, word.size() - 3);
    for (const char* t : kElementTypes) {
        if (base == t) {
            *type = base;
            *rows = r - '0';
            *columns = c - '0';
            return true;
        }
    }
    return false;
}

// True when the group opened at text[open] holds a comparison outside any inner group, and
// sets *close to its closing parenthesis.
bool GroupHoldsComparison(const std::string& text, size_t open, size_t* close) {
    int depth = 0;
    bool found = false;
    for (size_t i = open; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '(' || c == '[' || c == '{') {
            ++depth;
        } else if (c == ')' || c == ']' || c == '}') {
            if (--depth == 0) {
                *close = i;
                return found;
            }
        } else if (depth == 1 && !found) {
            const char next = i + 1 < text.size() ? text[i + 1] : '\0';
            if ((c == '=' || c == '!') && next == '=') {
                found = c == '!' || (i > 0 && text[i - 1] != '=' && text[i - 1] != '<' &&
                                     text[i - 1] != '>' && text[i - 1] != '!');
                ++i;
            } else if (c == '<' || c == '>') {
                if (next == c) {
                    ++i;  // a shift, or a shift's assignment
                    if (i + 1 < text.size() && text[i + 1] == '=') ++i;
                } else {
                    found = true;
                }
            }
        } else if (c == ';') {
            return false;
        }
    }
    return false;
}

std::string MatrixName(const std::string& t, int r, int c) {
    return t + std::to_string(r) + "x" + std::to_string(c);
}

}  // namespace

std::string RewriteMatrixForms(const std::string& text) {
    std::string out = text;
    bool namesIntegerMatrix = false;
    for (size_t i = 0; i < out.size(); ++i) {
        if (!IsWordPart(out[i]) || (i > 0 && (IsWordPart(out[i - 1]) || out[i - 1] == '.')))
            continue;
        size_t end = i;
        while (end < out.size() && IsWordPart(out[end])) ++end;
        std::string type;
        int rows = 0, columns = 0;
        if (ParseMatrixName(out.substr(i, end - i), &type, &rows, &columns) && type != "float") {
            namesIntegerMatrix = true;
            break;
        }
    }
    if (!namesIntegerMatrix) return text;
    for (size_t i = 0; i < out.size(); ++i) {
        size_t close = 0;
        if (out[i] != '(') continue;
        const size_t wordBegin = SkipSpace(out, i + 1);
        size_t wordEnd = wordBegin;
        while (wordEnd < out.size() && IsWordPart(out[wordEnd])) ++wordEnd;
        std::string type;
        int rows = 0, columns = 0;
        if (!ParseMatrixName(out.substr(wordBegin, wordEnd - wordBegin), &type, &rows, &columns))
            continue;
        const size_t castClose = SkipSpace(out, wordEnd);
        if (castClose >= out.size() || out[castClose] != ')') continue;
        const size_t open = SkipSpace(out, castClose + 1);
        if (open >= out.size() || out[open] != '(' || !GroupHoldsComparison(out, open, &close))
            continue;
        // "(T)" and "_T_" are as long; spaces inside the cast pad the name.
        std::string name = "_" + MatrixName(type, rows, columns) + "_";
        name.resize(castClose + 1 - i, ' ');
        out.replace(i, castClose + 1 - i, name);
    }
    return out;
}

std::string MatrixFormFunctions(const std::string& text) {
    std::set<std::tuple<std::string, int, int>> casts;  // rewritten casts' result types
    for (size_t i = 0; i < text.size();) {
        if (!IsWordPart(text[i])) {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && IsWordPart(text[end])) ++end;
        std::string word = text.substr(i, end - i);
        const bool call = SkipSpace(text, end) < text.size() && text[SkipSpace(text, end)] == '(';
        i = end;
        const bool cast = word.size() > 2 && word.front() == '_' && word.back() == '_';
        if (cast) word = word.substr(1, word.size() - 2);
        std::string type;
        int rows = 0, columns = 0;
        if (!ParseMatrixName(word, &type, &rows, &columns)) continue;
        if (cast && call) casts.insert({type, rows, columns});
    }
    std::string out;
    for (const auto& [type, rows, columns] : casts) {
        // From a matrix of the same shape and from a scalar; glslang converts those by
        // assignment (a scalar is spread over every element).
        const std::string result = MatrixName(type, rows, columns);
        const std::string name = "_" + result + "_";
        for (const char* from : kElementTypes) {
            out += result + " " + name + "(" + MatrixName(from, rows, columns) + " v) { " + result +
                   " r = v; return r; }\n";
            out += result + " " + name + "(" + from + " v) { " + result + " r = (" + type +
                   ")v; return r; }\n";
        }
    }
    return out;
}

}  // namespace gw::d3dx
