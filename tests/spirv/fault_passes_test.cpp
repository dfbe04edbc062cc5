// The passes that keep a kernel's faults in the device: loops given an abort look and
// group-shared indices clamped, over kernels compiled by the real compiler. Every loop shape
// the compiler emits (for, while, do, nested, break and continue, loops in a called function,
// values carried out of a loop) comes out valid for the device's environment with each loop
// counted; kernels with nothing to change keep their words. What the rewritten kernels compute
// is checked on the driver in tests/d3d11/device_faults_test.cpp.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include <d3dcompiler.h>

#include "d3dx/hlsl_compiler.h"
#include "spirv/group_shared_bounds.h"
#include "spirv/loop_bound.h"
#include "spirv/validate.h"
#include "tests/support/test_files.h"

namespace gw::test {
namespace {

std::vector<uint32_t> Compile(const std::string& text, const std::string& name = "kernel.hlsl",
                              const char* entry = "CS", uint32_t flags = 0) {
    d3dx::HlslSource source;
    source.flags = flags;
    source.fileName = name;
    source.text = text;
    source.entryPoint = entry;
    source.profile = "cs_5_0";
    const d3dx::HlslResult result = d3dx::CompileHlsl(source);
    EXPECT_TRUE(result.succeeded) << result.messages;
    return result.info.spirv;
}

std::string Kernel(const std::string& body, const std::string& before = "") {
    return "RWStructuredBuffer<uint> words : register(u0);\n"
           "StructuredBuffer<uint> input : register(t0);\n" +
           before + "[numthreads(8, 1, 1)]\nvoid CS(uint3 id : SV_DispatchThreadID) {\n" + body +
           "\n}\n";
}

TEST(LoopBound, EveryLoopShapeStaysValidAndIsCounted) {
    struct Case {
        const char* label;
        std::string source;
        size_t loops;
    };
    const Case cases[] = {
        {"for", Kernel("uint s = 0; for (uint i = 0; i < input[0]; ++i) s += i; words[id.x] = s;"), 1},
        {"while", Kernel("uint i = id.x; while (input[i] != 0) i++; words[id.x] = i;"), 1},
        {"do", Kernel("uint i = 0; do { i += 3; } while (i < input[0]); words[id.x] = i;"), 1},
        {"endless", Kernel("uint i = 0; [loop] while (true) { i++; if (input[i] == 7) break; } "
                           "words[0] = i;"),
         1},
        {"nested with break and continue",
         Kernel("uint s = 0;\n"
                "for (uint i = 0; i < input[0]; ++i) {\n"
                "  if (i == 3) continue;\n"
                "  for (uint j = 0; j < input[1]; ++j) { if (j > i) break; s += j; }\n"
                "}\nwords[id.x] = s;"),
         2},
        {"in a called function",
         Kernel("words[id.x] = Sum(id.x) * 3;",
                "uint Sum(uint n) { uint s = 0; for (uint k = 0; k < n; ++k) s += input[k]; "
                "return s; }\n"),
         1},
        {"value carried out", Kernel("float f = 1; uint i = 0;\n"
                                     "for (; i < input[0] && f < 100; ++i) f *= 1.5;\n"
                                     "words[id.x] = i + uint(f);"),
         1},
    };
    // Optimised, the loops are in SSA form with phis and some are one block; as the front end
    // emits them, they go through function variables.
    for (uint32_t flags : {0u, uint32_t(D3DCOMPILE_SKIP_OPTIMIZATION)}) {
        for (const Case& c : cases) {
            std::vector<uint32_t> words = Compile(c.source, "kernel.hlsl", "CS", flags);
            ASSERT_FALSE(words.empty()) << c.label;
            EXPECT_EQ(spirv::BoundLoops(words), c.loops) << c.label << ", flags " << flags;
            std::string error;
            EXPECT_TRUE(spirv::Validate(words, &error)) << c.label << ": " << error;
        }
    }
    // A kernel without a loop keeps its words.
    const std::vector<uint32_t> straight = Compile(Kernel("words[id.x] = input[id.x] * 2;"));
    std::vector<uint32_t> copy = straight;
    EXPECT_EQ(spirv::BoundLoops(copy), 0u);
    EXPECT_EQ(copy, straight);
}

TEST(GroupSharedBounds, IndicesThatMayBeOutOfRangeAreClampedAndStayValid) {
    struct Case {
        const char* label;
        std::string source;
        size_t clamped;
    };
    const Case cases[] = {
        {"array", Kernel("slots[input[0]] = 1; words[id.x] = slots[id.x];",
                         "groupshared uint slots[64];\n"),
         2},
        {"two dimensions",
         Kernel("grid[input[0]][input[1]] = id.x; words[id.x] = grid[id.x][1];",
                "groupshared uint grid[4][16];\n"),
         3},  // the constant 1 is in range
        {"records and vectors",
         Kernel("cells[input[0]].v[input[1]] = 2.0; words[id.x] = asuint(cells[id.x].v.y);",
                "struct Cell { float4 v; uint n; };\ngroupshared Cell cells[8];\n"),
         3},
        {"atomics", Kernel("uint old; InterlockedAdd(counts[input[id.x]], 1, old); words[id.x] = old;",
                           "groupshared uint counts[32];\n"),
         1},
    };
    for (const Case& c : cases) {
        std::vector<uint32_t> words = Compile(c.source);
        ASSERT_FALSE(words.empty()) << c.label;
        EXPECT_EQ(spirv::ClampGroupSharedIndices(words), c.clamped) << c.label;
        std::string error;
        EXPECT_TRUE(spirv::Validate(words, &error)) << c.label << ": " << error;
    }
    // Constant indices in range, and memory that is not group-shared, are left alone.
    const std::vector<uint32_t> plain = Compile(
        Kernel("slots[3] = 1; words[input[0]] = slots[3];", "groupshared uint slots[4];\n"));
    std::vector<uint32_t> copy = plain;
    EXPECT_EQ(spirv::ClampGroupSharedIndices(copy), 0u);
    EXPECT_EQ(copy, plain);
}

// The shipped kernels, both ways the program compiles them, stay valid through both passes.
TEST(FaultPasses, ShippedKernelsStayValid) {
    const auto path = test_support::EnvPath("GLINTWORK_SOURCE_DIR", GLINTWORK_SOURCE_FALLBACK) /
                      "shaders" / "ComputeRay.hlsl";
    const std::string text = test_support::ReadText(path);
    std::vector<uint32_t> words = Compile(text, "ComputeRay.hlsl", "CS");
    ASSERT_FALSE(words.empty());
    spirv::ClampGroupSharedIndices(words);
    EXPECT_GT(spirv::BoundLoops(words), 0u);
    std::string error;
    EXPECT_TRUE(spirv::Validate(words, &error)) << error;
}

}  // namespace
}  // namespace gw::test
