// Casts of comparisons of matrices and all()/any() of them, made into calls glslang's parser
// takes: the comparison gives a bool matrix, which glslang converts by assignment but not by a
// constructor, and whose all()/any() it finds ambiguous.
#include "d3dx/matrix_forms.h"

#include "d3dx/hlsl_tokens.h"

#include <algorithm>
#include <cctype>
#include <set>
#include <tuple>
#include <vector>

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
// sets *close to its closing parenthesis and [*op, *opEnd) to the first comparison's operator.
bool GroupHoldsComparison(const std::string& text, size_t open, size_t* close, size_t* op = nullptr,
                          size_t* opEnd = nullptr) {
    size_t at = 0, atEnd = 0;
    if (!op) op = &at;
    if (!opEnd) opEnd = &atEnd;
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
                *op = i;
                *opEnd = i + 2;
                ++i;
            } else if (c == '<' || c == '>') {
                if (next == c) {
                    ++i;  // a shift, or a shift's assignment
                    if (i + 1 < text.size() && text[i + 1] == '=') ++i;
                } else {
                    found = true;
                    *op = i;
                    *opEnd = next == '=' ? i + 2 : i + 1;
                }
            }
        } else if (c == ';') {
            return false;
        }
    }
    return false;
}

// The text between begin and end, without blanks around it, when it is one identifier.
std::string LoneIdentifier(const std::string& text, size_t begin, size_t end) {
    while (begin < end && std::isspace(static_cast<unsigned char>(text[begin]))) ++begin;
    while (end > begin && std::isspace(static_cast<unsigned char>(text[end - 1]))) --end;
    if (begin == end || std::isdigit(static_cast<unsigned char>(text[begin]))) return "";
    for (size_t i = begin; i < end; ++i)
        if (!IsWordPart(text[i])) return "";
    return text.substr(begin, end - begin);
}

// The shape of the matrix type that declares name last before text[before] ("uint2x2 m",
// a variable or a parameter), or false, also when the last declaration has another type.
bool DeclaredMatrixShape(const std::string& text, size_t before, const std::string& name, int* rows,
                         int* columns, std::string* type = nullptr) {
    std::string ignored;
    if (!type) type = &ignored;
    for (size_t at = text.rfind(name, before); at != std::string::npos && at > 0;
         at = text.rfind(name, at - 1)) {
        const size_t end = at + name.size();
        if (IsWordPart(text[at - 1]) || (end < text.size() && IsWordPart(text[end]))) continue;
        size_t typeEnd = at;
        while (typeEnd > 0 && std::isspace(static_cast<unsigned char>(text[typeEnd - 1])))
            --typeEnd;
        if (typeEnd == at) continue;
        size_t typeBegin = typeEnd;
        while (typeBegin > 0 && IsWordPart(text[typeBegin - 1])) --typeBegin;
        if (typeBegin == typeEnd) continue;
        const std::string word = text.substr(typeBegin, typeEnd - typeBegin);
        if (ParseMatrixName(word, type, rows, columns)) return true;
        // Declared with another type: a later function's own b hides an earlier one's.
        if (word != "return" && word != "else" && word != "case" && word != "do") return false;
    }
    return false;
}

// True when the operand of && or || that ends just before text[at] (or, with forward, starts
// at text[at]) is a bool matrix: a name declared as one, or a group holding a comparison with a
// side declared as a matrix; forward, also a name declared as a matrix that a comparison
// follows ("b || m == 0").
bool IsBoolMatrixOperand(const std::string& text, size_t at, bool forward) {
    int rows = 0, columns = 0;
    std::string type;
    auto declared = [&](const std::string& name, size_t before) {
        return !name.empty() && DeclaredMatrixShape(text, before, name, &rows, &columns, &type);
    };
    auto groupCompares = [&](size_t open) {
        size_t close = 0, op = 0, opEnd = 0;
        if (!GroupHoldsComparison(text, open, &close, &op, &opEnd)) return false;
        return declared(LoneIdentifier(text, open + 1, op), open) ||
               declared(LoneIdentifier(text, opEnd, close), open);
    };
    if (forward) {
        at = SkipSpace(text, at);
        if (at >= text.size()) return false;
        if (text[at] == '(') return groupCompares(at);
        size_t end = at;
        while (end < text.size() && IsWordPart(text[end])) ++end;
        if (end == at || !declared(LoneIdentifier(text, at, end), at)) return false;
        if (type == "bool") return true;
        const size_t next = SkipSpace(text, end);
        if (next + 1 >= text.size()) return false;
        const char c = text[next], d = text[next + 1];
        return ((c == '<' || c == '>') && d != c) || ((c == '=' || c == '!') && d == '=');
    }
    while (at > 0 && std::isspace(static_cast<unsigned char>(text[at - 1]))) --at;
    if (at == 0) return false;
    if (text[at - 1] == ')') {
        int depth = 0;
        for (size_t k = at; k-- > 0;) {
            if (text[k] == ')') ++depth;
            if (text[k] == '(' && --depth == 0) {
                if (k > 0 && IsWordPart(text[k - 1])) return false;  // a call
                return groupCompares(k);
            }
        }
        return false;
    }
    size_t begin = at;
    while (begin > 0 && IsWordPart(text[begin - 1])) --begin;
    if (begin == at || (begin > 0 && text[begin - 1] == '.')) return false;
    return declared(LoneIdentifier(text, begin, at), begin) && type == "bool";
}

std::string MatrixName(const std::string& t, int r, int c) {
    return t + std::to_string(r) + "x" + std::to_string(c);
}

}  // namespace

std::string RewriteMatrixForms(const std::string& text) {
    bool namesIntegerMatrix = false;
    std::vector<size_t> starts;  // where a token begins: the places a form may begin
    {
        HlslScanner scanner(text);
        for (HlslToken t; scanner.Next(&t);) {
            starts.push_back(t.offset);
            if (namesIntegerMatrix || !t.IsWord() || (t.offset > 0 && text[t.offset - 1] == '.'))
                continue;
            std::string type;
            int rows = 0, columns = 0;
            namesIntegerMatrix =
                ParseMatrixName(std::string(t.text), &type, &rows, &columns) && type != "float";
        }
    }
    if (!namesIntegerMatrix) return text;
    std::string out = text;
    // After a rewrite that moves what follows it, the places are those of the new text.
    size_t next = 0;
    auto readAgainFrom = [&](size_t from) {
        starts.clear();
        HlslScanner scanner(out);
        for (HlslToken t; scanner.Next(&t);) starts.push_back(t.offset);
        next = static_cast<size_t>(std::lower_bound(starts.begin(), starts.end(), from) -
                                   starts.begin());
    };
    while (next < starts.size()) {
        const size_t i = starts[next++];
        size_t close = 0;
        if ((out.compare(i, 4, "all(") == 0 || out.compare(i, 4, "any(") == 0) &&
            (i == 0 || (!IsWordPart(out[i - 1]) && out[i - 1] != '.'))) {
            // all(m >= 1) becomes _al22(m>=1) when m is declared a 2x2 matrix: glslang finds
            // the intrinsic ambiguous for a comparison written in place, and so it finds a set
            // of overloads of every shape. Two blanks of the argument, where taking them joins
            // no tokens, make up for the two characters the name gains.
            size_t op = 0, opEnd = 0;
            if (!GroupHoldsComparison(out, i + 3, &close, &op, &opEnd)) continue;
            int rows = 0, columns = 0;
            const std::string left = LoneIdentifier(out, i + 4, op);
            const std::string right = LoneIdentifier(out, opEnd, close);
            if (!(!left.empty() && DeclaredMatrixShape(out, i, left, &rows, &columns)) &&
                !(!right.empty() && DeclaredMatrixShape(out, i, right, &rows, &columns)))
                continue;
            auto isOperator = [](char c) { return c == '<' || c == '>' || c == '=' || c == '!'; };
            auto isOperand = [](char c) { return IsWordPart(c) || c == ')' || c == ']'; };
            int taken = 0;
            for (size_t k = close - 1; k > i + 4 && taken < 2; --k) {
                if (out[k] != ' ') continue;
                const char before = out[k - 1], after = out[k + 1];
                if ((isOperand(before) && isOperator(after)) ||
                    (isOperator(before) && isOperand(after))) {
                    out.erase(k, 1);
                    ++taken;
                }
            }
            out.replace(i, 3,
                        std::string(out[i + 1] == 'l' ? "_al" : "_an") + std::to_string(rows) +
                            std::to_string(columns));
            readAgainFrom(i + 1);
            continue;
        }
        if (IsWordPart(out[i]) && (i == 0 || (!IsWordPart(out[i - 1]) && out[i - 1] != '.'))) {
            // countbits(m), reversebits(m), firstbithigh(m), firstbitlow(m) of a name declared
            // as an int or uint matrix become _cb22(m) and so on, spaces padding the name to the
            // intrinsic's length: glslang takes these on vectors only.
            size_t end = i;
            while (end < out.size() && IsWordPart(out[end])) ++end;
            const std::string word = out.substr(i, end - i);
            const char* code = word == "countbits"      ? "_cb"
                               : word == "reversebits"  ? "_rb"
                               : word == "firstbithigh" ? "_fh"
                               : word == "firstbitlow"  ? "_fl"
                                                        : nullptr;
            const size_t open = SkipSpace(out, end);
            if (code && open < out.size() && out[open] == '(') {
                const size_t close = out.find(')', open);
                std::string type;
                int rows = 0, columns = 0;
                const std::string name =
                    close == std::string::npos ? "" : LoneIdentifier(out, open + 1, close);
                if (!name.empty() && DeclaredMatrixShape(out, i, name, &rows, &columns, &type) &&
                    (type == "int" || type == "uint")) {
                    std::string call = code + std::to_string(rows) + std::to_string(columns);
                    call.resize(word.size(), ' ');
                    out.replace(i, word.size(), call);
                }
            }
            continue;
        }
        if ((out.compare(i, 2, "&&") == 0 || out.compare(i, 2, "||") == 0) &&
            (IsBoolMatrixOperand(out, i, false) || IsBoolMatrixOperand(out, i + 2, true))) {
            // On bool matrices && and || are & and |, element by element, which glslang takes.
            out[i + 1] = ' ';
            continue;
        }
        if (out[i] == '?') {
            // c ? x : y, c a name declared as a bool matrix after = ( or ,, becomes _s22(c,x,y),
            // which selects row by row: glslang's parser refuses a matrix condition.
            size_t nameEnd = i;
            while (nameEnd > 0 && std::isspace(static_cast<unsigned char>(out[nameEnd - 1])))
                --nameEnd;
            size_t nameBegin = nameEnd;
            while (nameBegin > 0 && IsWordPart(out[nameBegin - 1])) --nameBegin;
            size_t before = nameBegin;
            while (before > 0 && std::isspace(static_cast<unsigned char>(out[before - 1])))
                --before;
            const char lead = before > 0 ? out[before - 1] : ';';
            std::string type;
            int rows = 0, columns = 0;
            const std::string name = LoneIdentifier(out, nameBegin, nameEnd);
            if (name.empty() || !(lead == '=' || lead == '(' || lead == ',') ||
                (before >= 2 && (out[before - 2] == '=' || out[before - 2] == '!' ||
                                 out[before - 2] == '<' || out[before - 2] == '>')) ||
                !DeclaredMatrixShape(out, nameBegin, name, &rows, &columns, &type) ||
                type != "bool")
                continue;
            int depth = 0, nested = 0;
            size_t colon = 0, end = 0;
            for (size_t k = i + 1; k < out.size() && !end; ++k) {
                const char c = out[k];
                if (c == '(' || c == '[' || c == '{')
                    ++depth;
                else if ((c == ')' || c == ']' || c == '}') && depth-- == 0)
                    end = k;
                else if (depth == 0 && c == '?')
                    ++nested;
                else if (depth == 0 && c == ':' && !colon) {
                    if (nested)
                        --nested;
                    else
                        colon = k;
                } else if (depth == 0 && (c == ';' || (c == ',' && colon)))
                    end = k;
            }
            if (!colon || !end) continue;
            // "b ? m : 7" to "_s22(b,m,7)": the blanks around ? and : make up for most of
            // what the call adds.
            out.insert(end, ")");
            out[colon] = ',';
            out[i] = ',';
            if (out[colon + 1] == ' ') out.erase(colon + 1, 1);
            if (colon - 1 > i + 1 && out[colon - 1] == ' ') out.erase(colon - 1, 1);
            if (out[i + 1] == ' ') out.erase(i + 1, 1);
            out.erase(nameEnd, i - nameEnd);
            out.insert(nameBegin, "_s" + std::to_string(rows) + std::to_string(columns) + "(");
            readAgainFrom(nameBegin + 1);
            continue;
        }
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
    std::set<std::tuple<char, int, int>> tests;         // rewritten all() and any() calls
    std::set<std::pair<int, int>> selections;           // rewritten c ? x : y
    std::set<std::tuple<std::string, int, int>> bits;   // rewritten bit intrinsics
    HlslScanner scanner(text);
    for (HlslToken t; scanner.Next(&t);) {
        if (!t.IsWord()) continue;
        std::string word(t.text);
        const size_t end = t.end();
        const bool call = SkipSpace(text, end) < text.size() && text[SkipSpace(text, end)] == '(';
        if (call && word.size() == 5 && word[0] == '_' && word[1] == 'a' &&
            (word[2] == 'l' || word[2] == 'n') && word[3] >= '1' && word[3] <= '4' &&
            word[4] >= '1' && word[4] <= '4') {
            tests.insert({word[2], word[3] - '0', word[4] - '0'});
            continue;
        }
        if (call && word.size() == 5 && word[0] == '_' &&
            (word.compare(1, 2, "cb") == 0 || word.compare(1, 2, "rb") == 0 ||
             word.compare(1, 2, "fh") == 0 || word.compare(1, 2, "fl") == 0) &&
            word[3] >= '1' && word[3] <= '4' && word[4] >= '1' && word[4] <= '4') {
            bits.insert({word.substr(1, 2), word[3] - '0', word[4] - '0'});
            continue;
        }
        if (call && word.size() == 4 && word[0] == '_' && word[1] == 's' && word[2] >= '1' &&
            word[2] <= '4' && word[3] >= '1' && word[3] <= '4') {
            selections.insert({word[2] - '0', word[3] - '0'});
            continue;
        }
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
    for (const auto& [code, rows, columns] : bits) {
        const char* f = code == "cb"   ? "countbits"
                        : code == "rb" ? "reversebits"
                        : code == "fh" ? "firstbithigh"
                                       : "firstbitlow";
        for (const char* t : {"int", "uint"}) {
            const std::string m = MatrixName(t, rows, columns);
            const std::string result = code == "cb" ? MatrixName("uint", rows, columns) : m;
            out += result + " _" + code + std::to_string(rows) + std::to_string(columns) + "(" + m +
                   " v) { " + result + " r; ";
            for (int r = 0; r < rows; ++r) {
                const std::string row = "[" + std::to_string(r) + "]";
                out += "r" + row + " = " + f + "(v" + row + "); ";
            }
            out += "return r; }\n";
        }
    }
    for (const auto& [rows, columns] : selections) {
        // Row by row: glslang selects vectors by a vector condition.
        const std::string head = "_s" + std::to_string(rows) + std::to_string(columns) + "(" +
                                 MatrixName("bool", rows, columns) + " c, ";
        for (const char* t : kElementTypes) {
            const std::string m = MatrixName(t, rows, columns);
            // A copy: a lambda may not name a structured binding (C++20 lets it, clang 14 not).
            const int rowCount = rows;
            auto add = [&](bool xMatrix, bool yMatrix) {
                out += m + " " + head + (xMatrix ? m : t) + " x, " + (yMatrix ? m : t) + " y) { " +
                       m + " r; ";
                for (int r = 0; r < rowCount; ++r) {
                    const std::string row = "[" + std::to_string(r) + "]";
                    out += "r" + row + " = c" + row + " ? x" + (xMatrix ? row : "") + " : y" +
                           (yMatrix ? row : "") + "; ";
                }
                out += "return r; }\n";
            };
            add(true, true);
            add(true, false);
            add(false, true);
        }
    }
    for (const auto& [kind, rows, columns] : tests) {
        const std::string f = kind == 'l' ? "all" : "any";
        out += "bool _a" + std::string(1, kind) + std::to_string(rows) + std::to_string(columns) +
               "(" + MatrixName("bool", rows, columns) + " v) { return ";
        for (int r = 0; r < rows; ++r) {
            if (r) out += kind == 'l' ? " && " : " || ";
            out += f + "(v[" + std::to_string(r) + "])";
        }
        out += "; }\n";
    }
    return out;
}

}  // namespace gw::d3dx
