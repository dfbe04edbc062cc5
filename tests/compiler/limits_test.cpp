// The profiles' compile-time limits: a compute group's size, its group-shared memory, a vertex
// shader's outputs and cs_4_x's unordered-access views. Each side of each limit, with the
// refusal's whole text (its line, columns and code).
#include "compiler_test_support.h"

namespace gw::test {
namespace {

// A kernel of the given group size whose body (line 4 on) is `body`, with `declarations` on
// line 1.
std::string Kernel(const std::string& threads, const std::string& declarations = "",
                   const std::string& body = "") {
    return declarations + "\nRWStructuredBuffer<float> o : register(u0);\n[numthreads(" + threads +
           ")] void CS(uint3 id : SV_DispatchThreadID) {\n" + body + "    o[id.x] = 1;\n}\n";
}

// One source with its expected outcome. The label becomes part of the test's name, so it must be
// unique in the list and made of letters and digits.
struct LimitCase {
    const char* label;
    std::string source;
    const char* entry;
    const char* profile;
    std::string text;  // "" when it compiles; else the whole error text
};

class LimitTest : public CompilerTest, public ::testing::WithParamInterface<LimitCase> {};

// The file name passed here is the one that the expected texts begin with, so the two change
// together.
TEST_P(LimitTest, RefusedPastTheLimitAtItsLine) {
    const LimitCase& c = GetParam();
    Compiled r = Compile("limits.hlsl", c.source, c.entry, c.profile, 0);
    if (c.text.empty()) {
        EXPECT_EQ(r.hr, S_OK) << r.text;
        EXPECT_TRUE(r.hasCode);
    } else {
        EXPECT_EQ(r.hr, E_FAIL);
        // A refusal must hand out no bytecode along with its error.
        EXPECT_FALSE(r.hasCode);
        // Whole-text equality, final line end included, so a second message or an extra warning
        // fails the case too.
        EXPECT_EQ(r.text, c.text);
    }
}

const std::string kGroup = "limits.hlsl(3,2-11): error X3670: ";
// Points at the entry's name and not at the array. In "[numthreads(8, 1, 1)] void CS" the name
// sits at columns 28 and 29, which holds only while the thread list keeps its seven characters.
// The text stops at the bracket so that each case can append its byte count.
const std::string kShared =
    "limits.hlsl(3,28-29): error X4586: The total amount of group shared memory (";
// Group-shared arrays of `count` elements of `type`, all written, so that none is unused.
std::string Shared(const std::string& type, const std::string& count) {
    // The cast turns 0 into a zero of either a scalar or a vector type. Without this store the
    // array would go uncounted, as in the UnusedSharedArray case.
    return Kernel("8, 1, 1", "groupshared " + type + " g[" + count + "];",
                  "    g[id.x] = (" + type + ")0;\n");
}

// Limits are tried at their edge and just past it: 16 * 1 * 64 is exactly 1024 threads, 32 * 24
// exactly 768, and 8192 floats of 4 bytes exactly 32768, where one more gives 32772. A size that
// breaks both an axis and the total, such as 1025, is reported by its axis; 64, 64, 64 keeps every
// axis in range, so its total of 262144 is named. Semantics are quoted as the source spells them,
// index included, and a name one character long gives a single column instead of a range.
INSTANTIATE_TEST_SUITE_P(
    Compiler, LimitTest,
    ::testing::Values(
        LimitCase{"LargestGroup50", Kernel("1024, 1, 1"), "CS", "cs_5_0", ""},
        LimitCase{"DeepestGroup50", Kernel("16, 1, 64"), "CS", "cs_5_0", ""},
        LimitCase{"EmptyAxis", Kernel("0, 1, 1"), "CS", "cs_5_0",
                  kGroup + "numthreads(0, 1, 1): X must be between 1 and 1024 in cs_5_0\n"},
        LimitCase{"WideAxis", Kernel("1, 1025, 1"), "CS", "cs_5_0",
                  kGroup + "numthreads(1, 1025, 1): Y must be between 1 and 1024 in cs_5_0\n"},
        LimitCase{"DeepAxis", Kernel("1, 1, 65"), "CS", "cs_5_0",
                  kGroup + "numthreads(1, 1, 65): Z must be between 1 and 64 in cs_5_0\n"},
        LimitCase{"TooManyThreadsThroughAMacro",
                  "#define N 64\nRWStructuredBuffer<float> o : register(u0);\n[numthreads(N, N, "
                  "N)] void CS() { o[0] = 1; }\n",
                  "CS", "cs_5_0",
                  kGroup + "numthreads(64, 64, 64): 262144 threads in a group, more than the 1024 "
                           "of cs_5_0\n"},
        LimitCase{"LargestGroup40", Kernel("32, 24, 1"), "CS", "cs_4_0", ""},
        LimitCase{"WideAxis40", Kernel("769, 1, 1"), "CS", "cs_4_1",
                  kGroup + "numthreads(769, 1, 1): X must be between 1 and 768 in cs_4_1\n"},
        LimitCase{"DeepAxis40", Kernel("8, 8, 2"), "CS", "cs_4_0",
                  kGroup + "numthreads(8, 8, 2): Z must be 1 in cs_4_0\n"},
        LimitCase{"TooManyThreads40", Kernel("32, 32, 1"), "CS", "cs_4_0",
                  kGroup + "numthreads(32, 32, 1): 1024 threads in a group, more than the 768 of "
                           "cs_4_0\n"},
        // Of two kernels in a file, the entry's own attribute is the one named.
        LimitCase{"SecondKernelsAttribute",
                  "RWStructuredBuffer<float> o : register(u0);\n"
                  "[numthreads(8, 1, 1)] void A() { o[0] = 1; }\n"
                  "[numthreads(2048, 1, 1)] void B() { o[0] = 2; }\n",
                  "B", "cs_5_0",
                  kGroup + "numthreads(2048, 1, 1): X must be between 1 and 1024 in cs_5_0\n"},
        LimitCase{"AllTheSharedMemory", Shared("float", "8192"), "CS", "cs_5_0", ""},
        LimitCase{"OneFloatTooMany", Shared("float", "8193"), "CS", "cs_5_0",
                  kShared + "32772 bytes) exceeds the cs_5_0 limit of 32768 bytes\n"},
        // float3 takes 12 bytes, not 16: 2731 of them are 32,772.
        LimitCase{"PackedVectors", Shared("float3", "2731"), "CS", "cs_5_0",
                  kShared + "32772 bytes) exceeds the cs_5_0 limit of 32768 bytes\n"},
        LimitCase{"SixtyFourMegabytes", Shared("float", "16777216"), "CS", "cs_5_0",
                  kShared + "67108864 bytes) exceeds the cs_5_0 limit of 32768 bytes\n"},
        LimitCase{"AllTheSharedMemory40", Shared("uint", "4096"), "CS", "cs_4_0", ""},
        LimitCase{"OneUintTooMany40", Shared("uint", "4097"), "CS", "cs_4_0",
                  kShared + "16388 bytes) exceeds the cs_4_0 limit of 16384 bytes\n"},
        // Declared but never used: not part of the group's memory.
        LimitCase{"UnusedSharedArray", Kernel("8, 1, 1", "groupshared float unused[100000];"), "CS",
                  "cs_5_0", ""},
        LimitCase{"TargetOutOfAVertexShader",
                  "float4 VS(float3 p : POSITION) : SV_Target { return float4(p, 1); }\n", "VS",
                  "vs_5_0",
                  "limits.hlsl(1,34-42): error X4502: invalid vs_5_0 output semantic "
                  "'SV_Target'\n"},
        LimitCase{"TargetInAnOutputStruct",
                  "struct O { float4 p : SV_Position; float4 c : SV_TARGET1; };\n"
                  "O VS(float3 p : POSITION) { O o; o.p = float4(p, 1); o.c = 1; return o; }\n",
                  "VS", "vs_4_0",
                  "limits.hlsl(1,47-56): error X4502: invalid vs_4_0 output semantic "
                  "'SV_TARGET1'\n"},
        LimitCase{"TargetOutOfAPixelShader",
                  "float4 PS(float4 p : SV_Position) : SV_Target { return p; }\n", "PS", "ps_4_0",
                  ""},
        LimitCase{"TypedTextureView40",
                  "RWTexture2D<float> t : register(u0);\n"
                  "[numthreads(1, 1, 1)] void CS(uint3 id : SV_DispatchThreadID) { t[id.xy] = 1; "
                  "}\n",
                  "CS", "cs_4_0",
                  "limits.hlsl(1,20): error X3671: 't': typed UAVs are not available in cs_4_0, "
                  "which has only RWStructuredBuffer and RWByteAddressBuffer\n"},
        LimitCase{"TypedBufferView40",
                  "RWBuffer<uint> typed : register(u0);\n"
                  "[numthreads(1, 1, 1)] void CS(uint3 id : SV_DispatchThreadID) { typed[id.x] = "
                  "1; }\n",
                  "CS", "cs_4_1",
                  "limits.hlsl(1,16-20): error X3671: 'typed': typed UAVs are not available in "
                  "cs_4_1, which has only RWStructuredBuffer and RWByteAddressBuffer\n"},
        LimitCase{"TypedTextureView50",
                  "RWTexture2D<float> t : register(u0);\n"
                  "[numthreads(1, 1, 1)] void CS(uint3 id : SV_DispatchThreadID) { t[id.xy] = 1; "
                  "}\n",
                  "CS", "cs_5_0", ""},
        LimitCase{"RawAndStructuredViews40",
                  "RWByteAddressBuffer raw : register(u1);\n"
                  "RWStructuredBuffer<uint> o : register(u0);\n"
                  "[numthreads(1, 1, 1)] void CS() { raw.Store(0, 1u); o[0] = 2; }\n",
                  "CS", "cs_4_0", ""}),
    [](const ::testing::TestParamInfo<LimitCase>& info) { return std::string(info.param.label); });

}  // namespace
}  // namespace gw::test
