// The functions put before a source that names integer matrix types: mul() for each shape the
// text names, which glslang's own mul() takes only in float.
#include "d3dx/integer_matrices.h"

#include "d3dx/hlsl_tokens.h"

#include <algorithm>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace gw::d3dx {
namespace {

// The integer matrix shapes a text names, as typeRxC or matrix<type, R, C> (int and uint; bool
// matrices have no mul()). One pass over the tokens, without regular expressions: this runs on
// every compile.
void NamedIntegerMatrixShapes(const std::string& text,
                              std::set<std::tuple<std::string, int, int>>* shapes) {
    auto baseType = [](std::string_view word) -> std::string {
        if (word == "int") return "int";
        if (word == "uint" || word == "dword") return "uint";
        return "";
    };
    const std::vector<HlslToken> tokens = ScanHlsl(text);
    auto is = [&](size_t i, std::string_view spelling) {
        return i < tokens.size() && tokens[i].text == spelling;
    };
    // A dimension: one digit, 1 to 4.
    auto dimension = [&](size_t i) {
        if (i >= tokens.size() || tokens[i].text.size() != 1) return 0;
        const char d = tokens[i].text[0];
        return d >= '1' && d <= '4' ? d - '0' : 0;
    };
    for (size_t i = 0; i < tokens.size(); ++i) {
        if (!tokens[i].IsWord()) continue;
        const std::string_view word = tokens[i].text;
        const size_t size = word.size();
        if (size >= 6 && word[size - 2] == 'x') {
            const char r = word[size - 3], c = word[size - 1];
            const std::string base = baseType(word.substr(0, size - 3));
            if (!base.empty() && r >= '1' && r <= '4' && c >= '1' && c <= '4')
                shapes->insert({base, r - '0', c - '0'});
        } else if (word == "matrix" && is(i + 1, "<") && i + 2 < tokens.size() &&
                   tokens[i + 2].IsWord() && is(i + 3, ",") && dimension(i + 4) && is(i + 5, ",") &&
                   dimension(i + 6) && is(i + 7, ">")) {
            // matrix < type , R , C >
            const std::string base = baseType(tokens[i + 2].text);
            if (!base.empty()) shapes->insert({base, dimension(i + 4), dimension(i + 6)});
        }
    }
}

}  // namespace

std::string IntegerMatrixFunctions(const std::string& text) {
    std::set<std::tuple<std::string, int, int>> shapes;
    NamedIntegerMatrixShapes(text, &shapes);
    if (shapes.empty()) return "";
    std::set<std::string> made;
    std::string out;
    auto matrix = [](const std::string& t, int r, int c) {
        return t + std::to_string(r) + "x" + std::to_string(c);
    };
    auto vector = [](const std::string& t, int n) { return n == 1 ? t : t + std::to_string(n); };
    // mul(a, b) for an RxK a (or a K-vector when R is 0) and a KxC b (or a K-vector when C is 0).
    auto add = [&](const std::string& t, int r, int k, int c) {
        const std::string a = r ? matrix(t, r, k) : vector(t, k);
        const std::string b = c ? matrix(t, k, c) : vector(t, k);
        const std::string result = r && c ? matrix(t, r, c) : r ? vector(t, r) : vector(t, c);
        const std::string signature = a + "," + b;
        if (!made.insert(signature).second) return;
        out += result + " mul(" + a + " a, " + b + " b) { " + result + " r; ";
        for (int i = 0; i < std::max(r, 1); ++i) {
            for (int j = 0; j < std::max(c, 1); ++j) {
                out += "r";
                if (r && c)
                    out += "[" + std::to_string(i) + "][" + std::to_string(j) + "]";
                else if (std::max(r, c) > 1)
                    out += "[" + std::to_string(r ? i : j) + "]";
                out += " = ";
                for (int m = 0; m < k; ++m) {
                    if (m) out += " + ";
                    out += "a";
                    if (r)
                        out += "[" + std::to_string(i) + "][" + std::to_string(m) + "]";
                    else if (k > 1)
                        out += "[" + std::to_string(m) + "]";
                    out += " * b";
                    if (c)
                        out += "[" + std::to_string(m) + "][" + std::to_string(j) + "]";
                    else if (k > 1)
                        out += "[" + std::to_string(m) + "]";
                }
                out += "; ";
            }
        }
        out += "return r; }\n";
    };
    for (const auto& [type, rows, columns] : shapes) {
        if (rows == 1 || columns == 1) continue;  // those are vectors to mul()
        add(type, rows, columns, 0);              // matrix times column vector
        add(type, 0, rows, columns);              // row vector times matrix
        for (int other = 2; other <= 4; ++other) {
            add(type, rows, columns, other);
            add(type, other, rows, columns);
        }
    }
    return out;
}

}  // namespace gw::d3dx
