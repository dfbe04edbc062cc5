// The source pass's overloads for matrix arguments of another element type: which functions
// get them and what they say. Lines never move; entry points, out and inout parameters,
// declarations without a body, text in comments, functions with three such parameters and
// overloads the source writes itself are left as they are.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "d3dx/matrix_parameters.h"

namespace gw::test {
namespace {

size_t Count(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\n')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    return lines;
}

TEST(MatrixParameters, OverloadsFollowTheFunctionsThatTakeIntegerMatrices) {
    struct Case {
        const char* what;
        const char* text;
        std::vector<const char*> added;  // each once; nothing else added when empty
    };
    const Case cases[] = {
        {"no integer matrix", "float F(float2x2 m) { return m[0][0]; }", {}},
        {"one parameter",
         "int2x2 F(int2x2 k) { return k * 2; }\n",
         {" int2x2 F(uint2x2 k) { return F((int2x2)k); }", "int2x2 F(float2x2 k)",
          "int2x2 F(bool2x2 k)"}},
        {"spelled as a template, with another parameter and a default",
         "static uint G(in matrix<uint, 3, 2> m, float s = 1) { return m[0][0] * s; }",
         {"static uint G(in int3x2 m, float s) { return G((uint3x2)m, s); }",
          "G(in float3x2 m, float s)", "G(in bool3x2 m, float s)"}},
        {"two parameters",
         "void H(int2x2 a, bool2x2 b) { }",
         {"void H(uint2x2 a, bool2x2 b) { H((int2x2)a, b); }",
          "void H(int2x2 a, int2x2 b) { H(a, (bool2x2)b); }",
          "void H(float2x2 a, uint2x2 b) { H((int2x2)a, (bool2x2)b); }"}},
        {"an inout parameter", "void V(inout int2x2 k) { k += 1; }", {}},
        {"an entry point", "float4 PS(uint2x2 m : TEXCOORD0) : SV_TARGET { return 0; }", {}},
        {"a declaration", "int2x2 F(int2x2 k);", {}},
        {"a comment", "// int2x2 F(int2x2 k) { return k; }\nuint2x2 m;", {}},
        {"three parameters", "uint T(int2x2 a, int2x2 b, int2x2 c) { return 0; }", {}},
    };
    for (const Case& c : cases) {
        const std::string out = gw::d3dx::AddMatrixParameterOverloads(c.text);
        // Each line as it was, what is added at its end.
        const std::vector<std::string> before = Lines(c.text), after = Lines(out);
        ASSERT_EQ(after.size(), before.size()) << c.what;
        for (size_t i = 0; i < before.size(); ++i)
            EXPECT_EQ(after[i].compare(0, before[i].size(), before[i]), 0) << c.what << ":\n"
                                                                           << out;
        if (c.added.empty()) {
            EXPECT_EQ(out, c.text) << c.what;
        }
        for (const char* added : c.added)
            EXPECT_EQ(Count(out, added), 1u) << c.what << ":\n" << out;
    }
    // A function pair the source overloads itself: neither gets the other written again.
    const std::string pair = "uint P(int2x2 k) { return 1; } uint P(uint2x2 k) { return 2; }";
    const std::string out = gw::d3dx::AddMatrixParameterOverloads(pair);
    for (const char* type : {"int2x2", "uint2x2", "float2x2", "bool2x2"})
        EXPECT_EQ(Count(out, std::string("P(") + type + " k)"), 1u) << type << ":\n" << out;
}

}  // namespace
}  // namespace gw::test
