// The source passes' shared scanner: what a token is, where it is (lines as messages count
// them), which tokens belong to a preprocessor line; and that the passes built on it leave
// comments and strings alone.
#include <gtest/gtest.h>

#include "d3dx/hlsl_dialect.h"
#include "d3dx/hlsl_tokens.h"
#include "d3dx/integer_matrices.h"
#include "d3dx/packoffset_scan.h"

#include <set>
#include <string>

namespace gw::d3dx {
namespace {

// "kind:text@line:column", a "#" after it for a preprocessor line's token, "!" for the one
// that opens it; tokens separated by blanks.
std::string Describe(const std::string& text) {
    std::string out;
    for (const HlslToken& t : ScanHlsl(text)) {
        const char* kind = t.kind == TokenKind::Word     ? "W"
                           : t.kind == TokenKind::Number ? "N"
                           : t.kind == TokenKind::String ? "S"
                                                         : "P";
        out += (out.empty() ? "" : " ") + std::string(kind) + ":" + std::string(t.text) + "@" +
               std::to_string(t.line) + ":" + std::to_string(t.column) +
               (t.directiveStart ? "!"
                : t.directive    ? "#"
                                 : "");
        EXPECT_EQ(text.substr(t.offset, t.text.size()), t.text);
    }
    return out;
}

TEST(HlslTokensTest, SplitsAndPlacesEachKindOfToken) {
    const struct {
        const char* name;
        const char* text;
        const char* tokens;
    } cases[] = {
        {"comments skipped, their lines counted", "a // b(\n/* c\n d */ e", "W:a@1:1 W:e@3:7"},
        {"numbers whole, exponents and suffixes in them", "1e-5f+.5 0x1F 2.0E+3h",
         "N:1e-5f@1:1 P:+@1:6 N:.5@1:7 N:0x1F@1:10 N:2.0E+3h@1:15"},
        {"strings whole, escapes kept, unclosed ones end at the line", "\"a\\\"b\" 'c' \"d\ne",
         "S:\"a\\\"b\"@1:1 S:'c'@1:8 S:\"d@1:12 W:e@2:1"},
        {"a string continued on the next line", "\"a\\\nb\" c", "S:\"a\\\nb\"@1:1 W:c@2:4"},
        {"scope operator one token, other punctuation one character each", "A::B(x)->y",
         "W:A@1:1 P:::@1:2 W:B@1:4 P:(@1:5 W:x@1:6 P:)@1:7 P:-@1:8 P:>@1:9 W:y@1:10"},
        {"a preprocessor line, continued", "  #define X 1 \\\n 2\nint",
         "P:#@1:3! W:define@1:4# W:X@1:11# N:1@1:13# N:2@2:2# W:int@3:1"},
        {"a continued line ending in CR LF", "#if A \\\r\n B\nc",
         "P:#@1:1! W:if@1:2# W:A@1:5# W:B@2:2# W:c@3:1"},
        {"a # after other tokens opens nothing", "a # b\n/* x */ #c",
         "W:a@1:1 P:#@1:3 W:b@1:5 P:#@2:9! W:c@2:10#"},
        {"#line renumbers the line after it", "#line 10\na\n# line 20 \"f.hlsl\"\nb\n#line x\nc",
         "P:#@1:1! W:line@1:2# N:10@1:7# W:a@10:1 P:#@11:1! W:line@11:3# N:20@11:8# "
         "S:\"f.hlsl\"@11:11# W:b@20:1 P:#@21:1! W:line@21:2# W:x@21:7# W:c@22:1"},
        {"a line number past 2^30 is held there", "#line 99999999999\na",
         "P:#@1:1! W:line@1:2# N:99999999999@1:7# W:a@1073741824:1"},
        {"an unclosed comment ends the text", "a /* b", "W:a@1:1"},
        {"nothing", "", ""},
    };
    for (const auto& c : cases) EXPECT_EQ(Describe(c.text), c.tokens) << c.name;
}

TEST(HlslTokensTest, PassesLeaveCommentsAndStringsAlone) {
    // A form, a type and a keyword that the passes act on, each only in a comment or a string.
    std::string warnings;
    const std::string text =
        "uint2x2 m; // all(m >= 1), (uint2x2)(m < 1)\n"
        "static const uint s = 1; /* unsigned int */ string t = \"(uint2x2)(m < 1)\";\n";
    EXPECT_EQ(RewriteHlslDialect(text, "comments.hlsl", &warnings), text);
    EXPECT_EQ(warnings, "");
    EXPECT_EQ(IntegerMatrixFunctions("float f; // uint3x3, matrix<int, 2, 2>\n"), "");
    std::set<std::string> packed;
    FindUserPackedBuffers(
        "cbuffer A { float x; /* packoffset */ };\n"
        "cbuffer B { float y : packoffset(c0); };\n",
        &packed);
    EXPECT_EQ(packed, std::set<std::string>{"B"});
}

}  // namespace
}  // namespace gw::d3dx
