// Buffers read at an index made from the dispatch-wide ids, found in kernels from the real
// compiler: directly, through arithmetic, a local variable and a helper's parameter; and not
// when the index comes from the thread's place in its group, a constant buffer, a loop counter
// or a value read from a buffer.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <vector>

#include "d3dx/hlsl_compiler.h"
#include "spirv/invocation_indexed.h"
#include "tests/support/test_files.h"

namespace gw::test {
namespace {

std::vector<uint32_t> Compile(const std::string& text, const char* file = "kernel.hlsl") {
    d3dx::HlslSource source;
    source.fileName = file;
    source.text = text;
    source.entryPoint = "CS";
    source.profile = "cs_5_0";
    const d3dx::HlslResult result = d3dx::CompileHlsl(source);
    EXPECT_TRUE(result.succeeded) << result.messages;
    return result.info.spirv;
}

// t n is at binding 32 + n.
constexpr uint32_t T(uint32_t slot) { return 32 + slot; }

TEST(InvocationIndexed, FollowsTheIdsButNotTheDataReadWithThem) {
    const std::vector<uint32_t> spirv = Compile(R"(
cbuffer Constants : register(b0) { uint width; uint pick; };
StructuredBuffer<float3> perPixel : register(t0);    // [id.y * width + id.x]
StructuredBuffer<float> perThread : register(t1);     // through a helper's parameter
StructuredBuffer<float> lanes : register(t5);         // at the thread's place in its group
StructuredBuffer<uint> table : register(t2);          // at a constant buffer's value
StructuredBuffer<float> looped : register(t3);        // at a loop counter
StructuredBuffer<float> lookedUp : register(t4);      // at a value read from t2
RWStructuredBuffer<float> output : register(u0);
float Thread(uint id) { return perThread[id * 2 + 1]; }
[numthreads(8, 1, 1)]
void CS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID, uint3 id : SV_DispatchThreadID) {
    uint pixel = group.y * width + group.x;
    float sum = perPixel[pixel].x + Thread(id.x) + lanes[thread.x];
    for (uint i = 0; i < 4; ++i) sum += looped[i];
    sum += lookedUp[table[pick]];
    output[pixel] = sum;
}
)");
    ASSERT_FALSE(spirv.empty());
    // u0, at binding 160, is written per pixel too.
    EXPECT_EQ(spirv::BindingsIndexedByInvocation(spirv), (std::set<uint32_t>{T(0), T(1), 160}));
}

TEST(InvocationIndexed, TheRayKernelsRaysAreReadPerPixelAndTheGemIsNot) {
    const std::vector<uint32_t> spirv =
        Compile(test_support::ReadText(
                    test_support::EnvPath("GLINTWORK_SOURCE_DIR", GLINTWORK_SOURCE_FALLBACK) /
                    "shaders" / "ComputeRay.hlsl"),
                "ComputeRay.hlsl");
    ASSERT_FALSE(spirv.empty());
    const std::set<uint32_t> found = spirv::BindingsIndexedByInvocation(spirv);
    EXPECT_TRUE(found.count(T(0))) << "rayDirections";
    EXPECT_FALSE(found.count(T(1))) << "gemPositions";
    EXPECT_FALSE(found.count(T(2))) << "gemFaces";
}

TEST(InvocationIndexed, WordsThatAreNotSpirvGiveNothing) {
    EXPECT_TRUE(spirv::BindingsIndexedByInvocation({}).empty());
    EXPECT_TRUE(spirv::BindingsIndexedByInvocation({1, 2, 3, 4, 5, 6}).empty());
}

}  // namespace
}  // namespace gw::test
