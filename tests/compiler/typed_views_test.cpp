// The compiler on typed views: Buffer<T>, RWBuffer<T>, RWTexture2D<T> and byte-address buffers
// are reported as what the device binds them as, and a load from a typed UAV is accepted only
// for a single 32-bit component, as the platform's compiler accepts it (a store is accepted
// for any element type).
#include "compiler_test_support.h"

namespace gw::test {
namespace {

using shader::DescriptorKind;

// One shader declares five kinds of view and uses each of them. The typed UAVs are only written,
// because loading their float4 elements would be refused and the shader would not compile.
TEST_F(CompilerTest, TypedAndRawViewsAreReportedByKind) {
    Compiled result = Compile("views.hlsl", R"(
Buffer<float4> typedIn : register(t0);
ByteAddressBuffer rawIn : register(t1);
RWBuffer<float4> typedOut : register(u0);
RWTexture2D<float4> image : register(u1);
RWByteAddressBuffer rawOut : register(u2);
[numthreads(1, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID) {
    typedOut[id.x] = typedIn[id.x] + asfloat(rawIn.Load4(16 * id.x));
    image[id.xy] = 1;
    rawOut.Store(4 * id.x, 1);
}
)",
                              "CS", "cs_5_0");
    ASSERT_EQ(result.hr, S_OK) << result.text;
    struct Expected {
        uint32_t binding;
        DescriptorKind kind;
        bool readOnly;
    };
    // Rows follow the binding order: t0 and t1 become 32 and 33, and u0 to u2 become 160 to 162.
    // Both byte-address buffers are plain storage buffers, told apart by `readOnly`, whereas the
    // typed buffers become texel buffers, uniform for t and storage for u.
    const Expected expected[] = {{32, DescriptorKind::UniformTexelBuffer, true},
                                 {33, DescriptorKind::StorageBuffer, true},
                                 {160, DescriptorKind::StorageTexelBuffer, false},
                                 {161, DescriptorKind::StorageImage, false},
                                 {162, DescriptorKind::StorageBuffer, false}};
    ASSERT_EQ(result.info.bindings.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        // The table has no names, so the reported name labels a failure. This access relies on the
        // size check above.
        SCOPED_TRACE(result.info.bindings[i].name);
        EXPECT_EQ(result.info.bindings[i].binding, expected[i].binding);
        EXPECT_EQ(result.info.bindings[i].kind, expected[i].kind);
        EXPECT_EQ(result.info.bindings[i].readOnly, expected[i].readOnly);
    }
}

// Each case is a declaration and one statement, and the resource is named `u` throughout because
// the expected error text quotes that name.
TEST_F(CompilerTest, TypedUnorderedLoadsNeedOne32BitComponent) {
    struct Case {
        const char* declaration;
        const char* body;
        bool accepted;
    };
    // What counts is the load, not the declared type: RWBuffer<float4> passes when `u[i]` is only
    // assigned and fails once it also appears on the right. A compound `+=` reads before it
    // writes, so it is accepted for float and refused for float4. The uint2 case shows that 32-bit
    // components do not suffice when there are two of them.
    const Case cases[] = {
        {"RWBuffer<uint> u : register(u0);", "u[i] = u[i] + 1;", true},
        {"RWBuffer<int> u : register(u0);", "u[i] = u[i] - 1;", true},
        {"RWBuffer<float> u : register(u0);", "u[i] = u[i] * 2;", true},
        {"RWTexture2D<float> u : register(u0);", "u[uint2(i, 0)] += 1;", true},
        {"RWTexture2D<uint> u : register(u0);", "u[uint2(i, 0)] = u[uint2(0, i)];", true},
        {"RWBuffer<float4> u : register(u0);", "u[i] = float4(1, 2, 3, 4);", true},
        {"RWTexture2D<float4> u : register(u0);", "u[uint2(i, 0)] = 0.5;", true},
        {"RWBuffer<float4> u : register(u0);", "u[i] = u[i] + 1;", false},
        {"RWBuffer<uint2> u : register(u0);", "u[i] = u[i].yx;", false},
        {"RWTexture2D<float4> u : register(u0);", "u[uint2(i, 0)] += 1;", false},
        {"RWTexture2D<float2> u : register(u0);", "u[uint2(i, 0)] = u[uint2(0, 0)];", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.declaration) + " " + c.body);
        // Wraps the statement in a minimal kernel that supplies `i`, the index the bodies use.
        const std::string source = std::string(c.declaration) +
                                   "\n[numthreads(1, 1, 1)]\nvoid CS(uint3 id : "
                                   "SV_DispatchThreadID) {\n    uint i = id.x;\n    " +
                                   c.body + "\n}\n";
        Compiled result = Compile("load.hlsl", source, "CS", "cs_5_0");
        if (c.accepted) {
            EXPECT_EQ(result.hr, S_OK) << result.text;
        } else {
            // Any failure code will do here; the text checks below make sure that the failure is
            // the intended one and not, say, a syntax error in the assembled source.
            EXPECT_TRUE(FAILED(result.hr));
            EXPECT_NE(result.text.find("load.hlsl"), std::string::npos) << result.text;
            EXPECT_NE(result.text.find("'u': typed UAV loads are only allowed for "
                                       "single-component 32-bit element types"),
                      std::string::npos)
                << result.text;
        }
    }
}

}  // namespace
}  // namespace gw::test
