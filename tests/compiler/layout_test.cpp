// Memory layout of compiled kernels: structured buffers packed tightly and cbuffers packed into
// 16-byte registers exactly as Direct3D does, checked on the decorations of the final module
// (which the compiler has already validated with scalar block layout).
#include "compiler_test_support.h"

#include "spirv/validate.h"

namespace gw::test {
namespace {

// Offset of each member of a struct type.
std::vector<uint32_t> Offsets(const spirv::Module& module, uint32_t structId) {
    std::vector<uint32_t> offsets;
    const spirv::Instruction* def = module.Definition(structId);
    for (uint32_t m = 0; m + 1 < def->operands.size(); ++m) {
        offsets.push_back(
            module.MemberDecoration(structId, m, spv::DecorationOffset).value_or(~0u));
    }
    return offsets;
}

// The element type and stride of a structured buffer { T data[]; } bound at binding.
std::pair<uint32_t, uint32_t> Element(const spirv::Module& module, uint32_t binding) {
    const uint32_t block = BoundType(module, binding);
    const uint32_t array = module.Definition(block)->operands[1];
    return {module.Definition(array)->operands[1],
            module.Decoration(array, spv::DecorationArrayStride).value_or(0)};
}

const shader::ResourceBinding* Binding(const shader::ShaderInfo& info, uint32_t binding) {
    for (const auto& b : info.bindings) {
        if (b.binding == binding) return &b;
    }
    return nullptr;
}

constexpr const char* kKernel = R"(
struct ModelConstants { float3 position; float radius; float4x4 world; };
cbuffer FrameConstants : register(b0) {
    ModelConstants models[2];
    float4x4 viewInverse;
    float3 zeroVector;
    float3 sceneVector;
    int width;
};
cbuffer Tails : register(b1) {
    float weights[3];
    float afterArray;
    float3x3 basis;
    float afterMatrix;
    float2 pair;
    float3 movesOn;
};
struct FaceRecord { int3 indices; float4 plane; };
struct Frame { float3x3 rotation; float scale; };
StructuredBuffer<float3> rays : register(t0);
StructuredBuffer<float3> positions : register(t1);
StructuredBuffer<FaceRecord> faces : register(t2);
StructuredBuffer<Frame> frames : register(t3);
RWStructuredBuffer<uint> outputWords : register(u0);

[numthreads(8, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID) {
    FaceRecord f = faces[id.x];
    float3 r = mul(rays[id.x] + positions[f.indices.y], frames[0].rotation) * frames[0].scale;
    float v = r.x + f.plane.w + models[1].world[2][3] + viewInverse[0][1] + zeroVector.y + sceneVector.z +
              weights[2] + afterArray + basis[1][2] + afterMatrix + pair.y + movesOn.z;
    outputWords[id.y * width + id.x] = asuint(v);
}
)";

class LayoutTest : public CompilerTest, public ::testing::WithParamInterface<UINT> {};

TEST_P(LayoutTest, StructuredBuffersArePackedTightly) {
    Compiled result = Compile("ComputeRay.hlsl", kKernel, "CS", "cs_5_0", GetParam());
    ASSERT_EQ(result.hr, S_OK) << result.text;
    const spirv::Module module = ModuleOf(result.info);

    EXPECT_EQ(Element(module, 32).second, 12u);  // StructuredBuffer<float3>
    EXPECT_EQ(Element(module, 33).second, 12u);
    auto [face, faceStride] = Element(module, 34);
    EXPECT_EQ(faceStride, 28u);  // { int3; float4 }
    EXPECT_EQ(Offsets(module, face), (std::vector<uint32_t>{0, 12}));
    auto [frame, frameStride] = Element(module, 35);
    EXPECT_EQ(frameStride, 40u);  // { float3x3; float }: 36 bytes of matrix, the float right after
    EXPECT_EQ(Offsets(module, frame), (std::vector<uint32_t>{0, 36}));
    EXPECT_EQ(module.MemberDecoration(frame, 0, spv::DecorationMatrixStride), 12u);
    EXPECT_EQ(Element(module, 160).second, 4u);

    // The same strides in Direct3D terms in the reflection.
    EXPECT_EQ(Binding(result.info, 32)->elementStride, 12u);
    EXPECT_EQ(Binding(result.info, 34)->elementStride, 28u);
    EXPECT_EQ(Binding(result.info, 35)->elementStride, 40u);
    EXPECT_EQ(Binding(result.info, 160)->elementStride, 4u);
}

TEST_P(LayoutTest, ConstantBuffersFollowRegisterPacking) {
    Compiled result = Compile("ComputeRay.hlsl", kKernel, "CS", "cs_5_0", GetParam());
    ASSERT_EQ(result.hr, S_OK) << result.text;
    const spirv::Module module = ModuleOf(result.info);

    // models[2] at 0 (80-byte records in 16-byte registers: stride 80), viewInverse at 160,
    // zeroVector at 224, sceneVector in the next register at 240, width in its tail at 252.
    const uint32_t frame = BoundType(module, 0);
    EXPECT_EQ(Offsets(module, frame), (std::vector<uint32_t>{0, 160, 224, 240, 252}));
    EXPECT_EQ(Binding(result.info, 0)->byteSize, 256u);

    // After an array or a matrix the next scalar goes into the last register's tail; a float2
    // then a float3 moves the float3 to a new register.
    //   weights[3]: 0..36   afterArray: 36   basis (3 registers): 48..92   afterMatrix: 92
    //   pair: 96   movesOn: 112
    const uint32_t tails = BoundType(module, 1);
    EXPECT_EQ(Offsets(module, tails), (std::vector<uint32_t>{0, 36, 48, 92, 96, 112}));
    EXPECT_EQ(Binding(result.info, 1)->byteSize, 128u);
}

// The tight layout is valid under scalar block layout, and the validator used for every compile
// still catches a layout that really is broken (a member overlapping the one before it).
TEST_F(CompilerTest, ValidatorAcceptsTightLayoutAndRejectsOverlap) {
    Compiled result =
        Compile("ComputeRay.hlsl", kKernel, "CS", "cs_5_0", D3DCOMPILE_SKIP_OPTIMIZATION);
    ASSERT_EQ(result.hr, S_OK) << result.text;
    std::string error;
    EXPECT_TRUE(spirv::Validate(result.info.spirv, &error)) << error;

    spirv::Module module = ModuleOf(result.info);
    const uint32_t face = Element(module, 34).first;
    for (auto& inst : module.instructions) {
        if (inst.op == spv::OpMemberDecorate && inst.operands[0] == face && inst.operands[1] == 1 &&
            inst.operands[2] == spv::DecorationOffset) {
            inst.operands[3] = 8;  // the float4 inside the int3
        }
    }
    EXPECT_FALSE(spirv::Validate(module.Serialize(), &error));
    EXPECT_NE(error.find("overlaps"), std::string::npos) << error;
}

INSTANTIATE_TEST_SUITE_P(Compiler, LayoutTest,
                         ::testing::Values(0u, UINT(D3DCOMPILE_SKIP_OPTIMIZATION)),
                         [](const ::testing::TestParamInfo<UINT>& info) {
                             return info.param ? std::string("Unoptimised")
                                               : std::string("Optimised");
                         });

// The program's own 416-byte record: sceneVector at 400 and width at 412 of register 25.
TEST_F(CompilerTest, FrameConstantsKeepTheirOffsets) {
    const std::string source = R"(
struct ModelConstants { float3 position; float positionPad; float radius; float3 radiusPad;
                        float4x4 world; float4x4 worldInverse; };
cbuffer FrameConstants : register(b0) {
    ModelConstants models[2];
    float4x4 viewInverse;
    float3 zeroVector;
    float zeroVectorPad;
    float3 sceneVector;
    int width;
};
RWStructuredBuffer<float> o : register(u0);
[numthreads(1, 1, 1)]
void CS() { o[0] = models[1].worldInverse[3][3] + viewInverse[0][0] + zeroVector.x + sceneVector.z + width; }
)";
    Compiled result = Compile("frame.hlsl", source, "CS", "cs_5_0", 0);
    ASSERT_EQ(result.hr, S_OK) << result.text;
    const spirv::Module module = ModuleOf(result.info);
    const uint32_t frame = BoundType(module, 0);
    EXPECT_EQ(Offsets(module, frame), (std::vector<uint32_t>{0, 320, 384, 396, 400, 412}));
    const uint32_t models = module.Definition(frame)->operands[1];
    EXPECT_EQ(module.Decoration(models, spv::DecorationArrayStride), 160u);
    EXPECT_EQ(Offsets(module, module.Definition(models)->operands[1]),
              (std::vector<uint32_t>{0, 12, 16, 20, 32, 96}));
    EXPECT_EQ(Binding(result.info, 0)->byteSize, 416u);
}

// GetDimensions reports the Direct3D stride too: after optimisation the kernel below stores
// just two constants, and they are 28 and 12 (glslang's own strides would be 32 and 16).
TEST_F(CompilerTest, GetDimensionsGivesTheDirect3DStride) {
    const std::string source = R"(
struct FaceRecord { int3 indices; float4 plane; };
StructuredBuffer<FaceRecord> faces : register(t2);
StructuredBuffer<float3> rays : register(t0);
RWStructuredBuffer<uint> o : register(u0);
[numthreads(1, 1, 1)]
void CS() {
    uint count, stride, rayCount, rayStride;
    faces.GetDimensions(count, stride);
    rays.GetDimensions(rayCount, rayStride);
    o[0] = stride;
    o[1] = rayStride;
}
)";
    Compiled result = Compile("dims.hlsl", source, "CS", "cs_5_0", 0);
    ASSERT_EQ(result.hr, S_OK) << result.text;
    const spirv::Module module = ModuleOf(result.info);
    std::vector<uint32_t> stored;
    for (const auto& inst : module.instructions) {
        if (inst.op != spv::OpStore) continue;
        if (auto value = module.ConstantValue(inst.operands[1])) stored.push_back(*value);
    }
    EXPECT_EQ(stored, (std::vector<uint32_t>{28, 12}));
}

// Matrices are column-major unless the source or the compile flags say otherwise. glslang
// stores HLSL matrices transposed, so HLSL column-major shows as SPIR-V RowMajor.
TEST_F(CompilerTest, MatrixPackingFollowsTheFlags) {
    const std::string source =
        "cbuffer C : register(b0) { float4x4 m; };\nRWStructuredBuffer<float> o : register(u0);\n"
        "[numthreads(1, 1, 1)]\nvoid CS() { o[0] = m[1][2]; }\n";
    struct Case {
        UINT flags;
        spv::Decoration expected;
    };
    for (const Case& c : {Case{0, spv::DecorationRowMajor},
                          Case{D3DCOMPILE_PACK_MATRIX_COLUMN_MAJOR, spv::DecorationRowMajor},
                          Case{D3DCOMPILE_PACK_MATRIX_ROW_MAJOR, spv::DecorationColMajor}}) {
        Compiled result = Compile("pack.hlsl", source, "CS", "cs_5_0", c.flags);
        ASSERT_EQ(result.hr, S_OK) << result.text;
        const spirv::Module module = ModuleOf(result.info);
        EXPECT_TRUE(module.MemberDecoration(BoundType(module, 0), 0, c.expected).has_value())
            << "flags " << c.flags;
    }
}

// row_major matrices: whole registers are fine; a scalar in the tail of a partial one cannot be
// expressed in SPIR-V and fails with a text that says so, rather than reading the wrong bytes.
TEST_F(CompilerTest, RowMajorMatricesInConstantBuffers) {
    const std::string kernel =
        "RWStructuredBuffer<float> o : register(u0);\n[numthreads(1, 1, 1)]\n"
        "void CS() { o[0] = m[1][1] + after; }\n";
    Compiled whole = Compile(
        "whole.hlsl", "cbuffer C : register(b0) { row_major float4x4 m; float after; };\n" + kernel,
        "CS", "cs_5_0", 0);
    ASSERT_EQ(whole.hr, S_OK) << whole.text;
    EXPECT_EQ(Offsets(ModuleOf(whole.info), BoundType(ModuleOf(whole.info), 0)),
              (std::vector<uint32_t>{0, 64}));

    Compiled partial =
        Compile("partial.hlsl",
                "cbuffer C : register(b0) { row_major float3x2 m; float after; };\n" + kernel, "CS",
                "cs_5_0", 0);
    EXPECT_EQ(partial.hr, E_FAIL);
    EXPECT_NE(partial.text.find("partial.hlsl(1,56-60): error X3999: cbuffer member 'after' "
                                "would share the last register of the row_major matrix"),
              std::string::npos)
        << partial.text;
}

}  // namespace
}  // namespace gw::test
