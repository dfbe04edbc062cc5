// Finding the functions: a scan of the text's words and punctuation (comments, strings and
// preprocessor lines passed over), and at file scope a name followed by a parenthesised list
// and a body. Every function's signature is kept, so that no overload is written that the text
// (or an earlier overload) defines already.
#include "d3dx/matrix_parameters.h"

#include "d3dx/hlsl_tokens.h"
#include "d3dx/source_edits.h"

#include <array>
#include <cctype>
#include <set>
#include <utility>
#include <vector>

namespace gw::d3dx {
namespace {

struct Token {
    std::string text;
    size_t begin = 0, end = 0;
    bool Is(const char* s) const { return text == s; }
};

// The code tokens of the shared scan (preprocessor lines and strings passed over), a name and
// the members it reaches with "." written as one ("light.colour"), as are numbers.
std::vector<Token> Scan(const std::string& s) {
    std::vector<Token> tokens;
    bool joinable = false;  // the last token may take a "." and what follows it
    HlslScanner scanner(s);
    for (HlslToken t; scanner.Next(&t);) {
        if (t.directive || t.kind == TokenKind::String) {
            joinable = false;
            continue;
        }
        const bool part = t.IsWord() || t.kind == TokenKind::Number || t.Is(".");
        if (joinable && part && t.offset == tokens.back().end) {
            tokens.back().text += t.text;
            tokens.back().end = t.end();
            continue;
        }
        tokens.push_back({std::string(t.text), t.offset, t.end()});
        joinable = t.IsWord() || t.kind == TokenKind::Number;
    }
    return tokens;
}

constexpr std::array<const char*, 4> kElementTypes = {"int", "uint", "float", "bool"};

struct MatrixType {
    std::string element;  // "" when the type is not a matrix of int, uint, float or bool
    int rows = 0, columns = 0;
    std::string Name(const std::string& e) const {
        return e + std::to_string(rows) + "x" + std::to_string(columns);
    }
};

// The matrix type spelled by tokens [first, last): "uint2x2" or "matrix < uint , 2 , 2 >".
MatrixType MatrixOf(const std::vector<Token>& t, size_t first, size_t last) {
    MatrixType m;
    auto element = [](std::string e) { return e == "dword" ? std::string("uint") : e; };
    auto known = [](const std::string& e) {
        for (const char* k : kElementTypes)
            if (e == k) return true;
        return false;
    };
    auto digit = [](const std::string& d) { return d.size() == 1 && d[0] >= '1' && d[0] <= '4'; };
    if (last - first == 1) {
        const std::string& w = t[first].text;
        if (w.size() < 4 || w[w.size() - 2] != 'x' || !digit(w.substr(w.size() - 3, 1)) ||
            !digit(w.substr(w.size() - 1)))
            return m;
        const std::string e = element(w.substr(0, w.size() - 3));
        if (!known(e)) return m;
        return {e, w[w.size() - 3] - '0', w[w.size() - 1] - '0'};
    }
    if (last - first == 8 && t[first].Is("matrix") && t[first + 1].Is("<") &&
        t[first + 3].Is(",") && digit(t[first + 4].text) && t[first + 5].Is(",") &&
        digit(t[first + 6].text) && t[first + 7].Is(">") && known(element(t[first + 2].text)))
        return {element(t[first + 2].text), t[first + 4].text[0] - '0', t[first + 6].text[0] - '0'};
    return m;
}

std::string Join(const std::vector<Token>& t, size_t first, size_t last) {
    std::string out;
    for (size_t i = first; i < last; ++i) out += (out.empty() ? "" : " ") + t[i].text;
    return out;
}

// Index of the token that closes the group opened at t[open], or t.size().
size_t Closing(const std::vector<Token>& t, size_t open) {
    const std::string opening = t[open].text;
    const char* closing = opening == "(" ? ")" : opening == "{" ? "}" : "]";
    int depth = 0;
    for (size_t i = open; i < t.size(); ++i) {
        if (t[i].text == opening) ++depth;
        if (t[i].Is(closing) && --depth == 0) return i;
    }
    return t.size();
}

struct Parameter {
    std::string modifiers;  // in, const, row_major, ...
    std::string type;       // as written
    std::string name;
    MatrixType matrix;  // what the overloads may vary: an in parameter of a matrix type
};

struct Function {
    std::string returnType, name;
    std::vector<Parameter> parameters;
    size_t bodyEnd = 0;        // offset after its closing brace; 0 for a declaration
    bool convertible = false;  // parameters understood, none with a semantic
};

// The parameters between t[open] and t[close]; false when one is not understood or has a
// semantic (an entry point's, which is left alone).
bool ReadParameters(const std::vector<Token>& t, size_t open, size_t close,
                    std::vector<Parameter>* out) {
    if (close == open + 2 && t[open + 1].Is("void")) return true;
    size_t start = open + 1;
    int depth = 0, angle = 0;
    for (size_t i = open + 1; i <= close; ++i) {
        const std::string& w = t[i].text;
        if (i < close) {
            if (w == "(" || w == "[") ++depth;
            if (w == ")" || w == "]") --depth;
            if (w == "<" && (t[i - 1].Is("matrix") || t[i - 1].Is("vector") || angle > 0)) ++angle;
            if (w == ">" && angle > 0) --angle;
            if (!(w == "," && depth == 0 && angle == 0)) continue;
        }
        if (i == start) return i == close && start == open + 1;  // "()" or an empty slot
        size_t end = i;
        for (size_t k = start; k < i; ++k) {
            if (t[k].Is(":")) return false;
            if (t[k].Is("=")) {  // a default value: the overloads take every argument
                end = k;
                break;
            }
        }
        Parameter p;
        size_t k = start;
        bool fixed = false;
        static const std::set<std::string> kModifiers = {
            "in",        "out",           "inout",   "const",  "uniform",
            "row_major", "column_major",  "precise", "linear", "nointerpolation",
            "centroid",  "noperspective", "sample"};
        for (; k < end && kModifiers.count(t[k].text); ++k) {
            if (t[k].Is("out") || t[k].Is("inout")) fixed = true;
            p.modifiers += t[k].text + " ";
        }
        if (end - k < 2 || !IsHlslWordStart(t[end - 1].text[0])) return false;
        p.name = t[end - 1].text;
        p.type = Join(t, k, end - 1);
        if (!fixed) p.matrix = MatrixOf(t, k, end - 1);
        out->push_back(std::move(p));
        start = i + 1;
    }
    return true;
}

std::vector<Function> FileScopeFunctions(const std::vector<Token>& t) {
    std::vector<Function> functions;
    size_t declStart = 0;
    for (size_t i = 0; i < t.size(); ++i) {
        const std::string& w = t[i].text;
        if (w == ";" || w == "}") {
            declStart = i + 1;
            continue;
        }
        if (w == "{" || w == "[") {  // a body or attribute not taken for a function's
            i = Closing(t, i);
            declStart = i + 1;
            continue;
        }
        if (!(IsHlslWordStart(w[0]) && i + 1 < t.size() && t[i + 1].Is("(") && i > declStart))
            continue;
        const size_t close = Closing(t, i + 1);
        bool typeOnly = true;  // the tokens before the name spell a return type
        for (size_t k = declStart; k < i; ++k)
            if (!(IsHlslWordStart(t[k].text[0]) || t[k].Is("<") || t[k].Is(">") || t[k].Is(",") ||
                  std::isdigit(static_cast<unsigned char>(t[k].text[0]))))
                typeOnly = false;
        static const std::set<std::string> kNotTypes = {
            "struct", "cbuffer", "tbuffer", "typedef", "return", "interface", "class", "namespace"};
        if (!typeOnly || kNotTypes.count(t[declStart].text) || close + 1 >= t.size()) {
            i = close;
            continue;
        }
        Function f;
        f.returnType = Join(t, declStart, i);
        f.name = w;
        f.convertible = ReadParameters(t, i + 1, close, &f.parameters);
        if (t[close + 1].Is("{")) {
            const size_t end = Closing(t, close + 1);
            if (end == t.size()) break;
            f.bodyEnd = t[end].end;
            i = end;
            declStart = end + 1;
        } else {
            i = close;
        }
        functions.push_back(std::move(f));
    }
    return functions;
}

std::string SignatureOf(const std::string& name, const std::vector<std::string>& types) {
    std::string s = name + "(";
    for (const std::string& type : types) s += type + ",";
    return s + ")";
}

std::vector<std::string> TypesOf(const Function& f) {
    std::vector<std::string> types;
    for (const Parameter& p : f.parameters)
        types.push_back(p.matrix.element.empty() ? p.type : p.matrix.Name(p.matrix.element));
    return types;
}

bool NamesIntegerMatrix(const std::vector<Token>& t) {
    for (size_t i = 0; i < t.size(); ++i) {
        const MatrixType one = MatrixOf(t, i, i + 1);
        const MatrixType spelled = i + 8 <= t.size() ? MatrixOf(t, i, i + 8) : MatrixType{};
        for (const MatrixType& m : {one, spelled})
            if (!m.element.empty() && m.element != "float") return true;
    }
    return false;
}

// A look before the scan: "matrix", or a digit, x and a digit after int, uint, bool or dword.
bool MayNameIntegerMatrix(const std::string& text) {
    if (text.find("matrix") != std::string::npos) return true;
    auto digit = [](char c) { return c >= '1' && c <= '4'; };
    for (size_t at = text.find('x', 1); at != std::string::npos; at = text.find('x', at + 1)) {
        if (at + 1 >= text.size() || !digit(text[at - 1]) || !digit(text[at + 1])) continue;
        size_t begin = at - 1;
        while (begin > 0 && std::isalpha(static_cast<unsigned char>(text[begin - 1]))) --begin;
        const std::string element = text.substr(begin, at - 1 - begin);
        if (element == "int" || element == "uint" || element == "bool" || element == "dword")
            return true;
    }
    return false;
}

}  // namespace

std::string AddMatrixParameterOverloads(const std::string& text) {
    if (!MayNameIntegerMatrix(text)) return text;
    const std::vector<Token> tokens = Scan(text);
    if (!NamesIntegerMatrix(tokens)) return text;
    const std::vector<Function> functions = FileScopeFunctions(tokens);
    std::set<std::string> defined;
    for (const Function& f : functions) defined.insert(SignatureOf(f.name, TypesOf(f)));

    std::vector<SourceEdit> insertions;
    for (const Function& f : functions) {
        if (!f.bodyEnd || !f.convertible) continue;
        std::vector<size_t> varied;
        for (size_t p = 0; p < f.parameters.size(); ++p) {
            const std::string& e = f.parameters[p].matrix.element;
            if (e == "int" || e == "uint" || e == "bool") varied.push_back(p);
        }
        if (varied.empty() || varied.size() > 2) continue;
        const std::string& r = f.returnType;
        const bool returns =
            r != "void" && !(r.size() > 5 && r.compare(r.size() - 5, 5, " void") == 0);
        std::string added;
        const size_t choices = varied.size() == 1 ? 4 : 16;
        for (size_t choice = 0; choice < choices; ++choice) {
            std::vector<std::string> types = TypesOf(f);
            std::string parameters, arguments;
            for (size_t p = 0; p < f.parameters.size(); ++p) {
                const Parameter& param = f.parameters[p];
                std::string type = param.type, argument = param.name;
                for (size_t v = 0; v < varied.size(); ++v) {
                    if (varied[v] != p) continue;
                    const std::string element = kElementTypes[(choice >> (2 * v)) & 3];
                    if (element == param.matrix.element) break;
                    type = types[p] = param.matrix.Name(element);
                    argument = "(" + param.matrix.Name(param.matrix.element) + ")" + param.name;
                }
                parameters += (p ? ", " : "") + param.modifiers + type + " " + param.name;
                arguments += (p ? ", " : "") + argument;
            }
            if (!defined.insert(SignatureOf(f.name, types)).second) continue;
            added += " " + f.returnType + " " + f.name + "(" + parameters + ") { " +
                     (returns ? "return " : "") + f.name + "(" + arguments + "); }";
        }
        if (!added.empty()) insertions.push_back({f.bodyEnd, f.bodyEnd, added});
    }
    return insertions.empty() ? text : ApplyEdits(text, std::move(insertions));
}

}  // namespace gw::d3dx
