// Casts of comparisons of matrices written in place, and all()/any() of them, which glslang's
// parser refuses before the integer matrix lowering sees them: each compiles under the 4.x and
// 5.x profiles, and messages keep the source's own lines and columns.
#include "compiler_test_support.h"

namespace gw::test {
namespace {

class MatrixFormsTest : public CompilerTest {};

// One row of the table: name only labels a failure, while body is pasted into the kernel after the
// locals and must leave its result in r.
struct Form {
    const char* name;
    const char* body;  // statements; m is uint2x2, n int2x3, f float2x2, b bool2x2, r uint
};

TEST_F(MatrixFormsTest, EachFormCompilesUnderBothProfiles) {
    // The spellings vary on purpose within the rows: a scalar on the left of a comparison, no
    // spaces around ==, a space before an argument list, a shift inside a comparison. The row that
    // declares q twice, first as a matrix and then as a scalar in a sibling block, needs the type
    // of a name to follow its scope.
    const Form forms[] = {
        {"cast of a comparison", "uint2x2 c = (uint2x2)(m >= 1); r = c[1][0];"},
        {"cast of a comparison to bool", "bool2x3 c = (bool2x3)(n != 2); r = c[1][2];"},
        {"cast of a scalar comparison", "uint2x2 c = (uint2x2)(r > 3); r = c[1][1];"},
        {"all and any of comparisons",
         "r = all(m >= 1) + any(n < 0) + all(1 != m) + any(m==r) + all(b == b);"},
        {"all of a vector comparison", "r = all(m[0] > 1) + any(id.xy == m[1]);"},
        {"and, or",
         "bool2x2 c = b && (m > 1); bool2x2 d = b || m == 0; bool2x2 e = (m < 1) && b || !b;"
         "r = c[0][0] + d[1][1] + e[0][1] + (r > 2 && r < 9);"},
        {"selection by a matrix",
         "uint2x2 c = b ? m : 7; bool2x3 e = (bool2x3)(n > 1); int2x3 k = e ? n : -n;"
         "r = c[1][0] + k[0][2];"},
        {"a scalar of the same name later",
         "{ bool2x2 q = b; r += q[0][0]; } { bool q = r > 1; uint s = q ? 4 : 5; "
         "r = s + (q && r > 2); }"},
        {"bit intrinsics",
         "uint2x2 c = countbits(m) + reversebits(m) + firstbithigh (m) + firstbitlow(m);"
         "int2x3 k = firstbithigh(n) + reversebits(n) + (int2x3)countbits(n); r = c[1][0] + "
         "k[1][2];"},
        {"cast to a float matrix", "float2x2 c = (float2x2)(m == r); r = (uint)c[1][0];"},
        {"casts in one expression",
         "uint2x2 c = (uint2x2)(m <= 2) + (uint2x2)((m << 1) > 3) * (uint2x2)(b != (m >> 2 > 1));"
         "r = c[0][1];"},
    };
    for (const Form& form : forms) {
        // The locals are loaded from a constant buffer, so their values are unknown at compile
        // time and the forms can't be folded away as constants. Storing r at the end keeps the
        // result of the body in use.
        const std::string source = std::string(R"(
RWStructuredBuffer<uint> o : register(u0);
cbuffer Constants : register(b0) { uint2x2 cm; int2x3 cn; float2x2 cf; bool2x2 cb; };
[numthreads(4, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID) {
    uint2x2 m = cm; int2x3 n = cn; float2x2 f = cf; bool2x2 b = cb; uint r = id.x;
    )") + form.body + R"(
    o[id.x] = r;
}
)";
        for (const char* profile : {"cs_4_0", "cs_5_0"}) {
            Compiled out = Compile("forms.hlsl", source, "CS", profile);
            // Only success is checked here, not the values computed. EXPECT lets the remaining
            // forms and profiles run after one fails.
            EXPECT_EQ(out.hr, S_OK) << form.name << " under " << profile << ":\n" << out.text;
        }
    }
}

// Each source holds rewritten forms followed by an undeclared name on the same line. If a rewrite
// changed the length of the text before that name without correcting for it, the reported columns
// would move.
TEST_F(MatrixFormsTest, MessagesAfterARewrittenFormKeepTheirColumns) {
    // Columns count from 1 and include the four spaces put before each line. In the second case
    // undeclaredThing starts after 35 characters, so 4 + 35 + 1 gives 40, and its 15 letters end
    // at 54.
    const std::pair<const char*, const char*> cases[] = {
        {"uint2x2 c = (uint2x2)(m >= 1) + ( uint2x2 )(m < 2); o[0] = c[0][0] + undeclaredThing;",
         "columns.hlsl(5,74-88)"},
        {"o[1] = all(m >= 1) + any(m != m) + undeclaredThing;", "columns.hlsl(5,40-54)"},
        {"bool2x2 b = m > 1; uint2x2 c = b ? m : 7; o[0] = c[0][0] + undeclaredThing;",
         "columns.hlsl(5,64-78)"},
    };
    for (const auto& [line, where] : cases) {
        Compiled out =
            Compile("columns.hlsl", std::string(R"(RWStructuredBuffer<uint> o : register(u0);
[numthreads(1, 1, 1)]
void CS() {
    uint2x2 m = 3;
    )") + line + "\n}\n",
                    "CS", "cs_5_0");
        EXPECT_NE(out.hr, S_OK);
        EXPECT_NE(out.text.find(where), std::string::npos) << line << ":\n" << out.text;
    }
}

}  // namespace
}  // namespace gw::test
