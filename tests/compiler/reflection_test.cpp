// Reflection of compiled shaders: bindings decoded into register class and slot, signatures
// with semantics, thread-group size; and the HLSL-only decorations gone from the final module.
#include "compiler_test_support.h"

#include "d3dx/shader_reflection.h"
#include "tests/support/test_files.h"

namespace gw::test {
namespace {

using shader::ComponentType;
using shader::DescriptorKind;
using shader::RegisterClass;

// The sizes expected below follow from these declarations. In the constant buffer the matrix takes
// 64 bytes, sceneVector the next 12, and width fills the rest of that 16-byte row, making 80. In a
// structured buffer FaceRecord is packed tightly, 12 + 16 = 28 bytes.
constexpr const char* kKernel = R"(
cbuffer FrameConstants : register(b0) { float4x4 viewInverse; float3 sceneVector; int width; };
struct FaceRecord { int3 indices; float4 plane; };
StructuredBuffer<float3> rayDirections : register(t0);
StructuredBuffer<float3> gemPositions : register(t1);
StructuredBuffer<FaceRecord> gemFaces : register(t2);
RWStructuredBuffer<uint> outputWords : register(u0);
[numthreads(8, 2, 1)]
void CS(uint3 group : SV_GroupID, uint3 thread : SV_GroupThreadID) {
    uint i = group.y * width + group.x;
    float3 p = rayDirections[i] + gemPositions[gemFaces[thread.x].indices.x] + sceneVector;
    outputWords[i] = asuint(p.x + gemFaces[0].plane.w + viewInverse[3][0]);
}
)";

// Checks that a binding is the register's slot plus a base for its class: 0 for b registers, 32
// for t and 160 for u. Thus gemFaces at t2 is expected at 34.
TEST_F(CompilerTest, KernelBindingsFollowTheRegisterMap) {
    Compiled result = Compile("ComputeRay.hlsl", kKernel, "CS", "cs_5_0", 0);
    ASSERT_EQ(result.hr, S_OK) << result.text;
    const shader::ShaderInfo& info = result.info;
    EXPECT_EQ(info.stage, shader::Stage::Compute);
    EXPECT_EQ(info.entryPoint, "CS");
    EXPECT_EQ(info.threadGroupSize[0], 8u);
    EXPECT_EQ(info.threadGroupSize[1], 2u);
    EXPECT_EQ(info.threadGroupSize[2], 1u);

    // byteSize is filled in for the constant buffer and elementStride for the structured buffers;
    // the other of the two is expected to be 0.
    struct Expected {
        const char* name;
        RegisterClass registerClass;
        uint32_t slot, binding;
        DescriptorKind kind;
        uint32_t byteSize, elementStride;
        bool readOnly;
    };
    // The order matters, since entries are compared by index: the bindings are expected in
    // ascending binding number.
    const Expected expected[] = {
        {"FrameConstants", RegisterClass::ConstantBuffer, 0, 0, DescriptorKind::UniformBuffer, 80,
         0, true},
        {"rayDirections", RegisterClass::ShaderResource, 0, 32, DescriptorKind::StorageBuffer, 0,
         12, true},
        {"gemPositions", RegisterClass::ShaderResource, 1, 33, DescriptorKind::StorageBuffer, 0, 12,
         true},
        {"gemFaces", RegisterClass::ShaderResource, 2, 34, DescriptorKind::StorageBuffer, 0, 28,
         true},
        {"outputWords", RegisterClass::UnorderedAccess, 0, 160, DescriptorKind::StorageBuffer, 0, 4,
         false},
    };
    // This has to stop the test on a mismatch, because the loop indexes info.bindings by the
    // length of the expected table.
    ASSERT_EQ(info.bindings.size(), std::size(expected));
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].name);
        const shader::ResourceBinding& b = info.bindings[i];
        EXPECT_EQ(b.name, expected[i].name);
        EXPECT_EQ(b.registerClass, expected[i].registerClass);
        EXPECT_EQ(b.slot, expected[i].slot);
        EXPECT_EQ(b.binding, expected[i].binding);
        EXPECT_EQ(b.kind, expected[i].kind);
        EXPECT_EQ(b.byteSize, expected[i].byteSize);
        EXPECT_EQ(b.elementStride, expected[i].elementStride);
        EXPECT_EQ(b.readOnly, expected[i].readOnly);
    }
}

// Explicit registers are honoured before free slots are handed out, whatever the order of
// declaration. Extra comes first in the source, yet Fixed holds b0, so Extra gets 1; likewise
// placed keeps t0 at 32 and unplaced moves on to 33.
TEST_F(CompilerTest, UnregisteredResourcesTakeTheNextFreeSlot) {
    const std::string source = R"(
cbuffer Extra { float4 more; };
cbuffer Fixed : register(b0) { float4 fixedValue; };
StructuredBuffer<float> unplaced;
StructuredBuffer<float> placed : register(t0);
RWStructuredBuffer<float> results;
[numthreads(1, 1, 1)]
void CS() { results[0] = unplaced[0] + placed[0] + more.x + fixedValue.y; }
)";
    Compiled result = Compile("free.hlsl", source, "CS", "cs_5_0", 0);
    ASSERT_EQ(result.hr, S_OK) << result.text;
    std::vector<std::pair<std::string, uint32_t>> bindings;
    for (const auto& b : result.info.bindings) bindings.emplace_back(b.name, b.binding);
    EXPECT_EQ(bindings,
              (std::vector<std::pair<std::string, uint32_t>>{
                  {"Fixed", 0}, {"Extra", 1}, {"placed", 32}, {"unplaced", 33}, {"results", 160}}));
}

// Both stages share this source and the VertexOut struct, so the outputs of VS and the inputs of
// PS can be checked against the same semantics. The last vertex input is written texcoord1 in
// lower case without a separate index, and must still be reported as TEXCOORD with index 1.
constexpr const char* kRaster = R"(
cbuffer Transform : register(b1) { float4x4 worldViewProjection; };
Texture2D diffuse : register(t3);
SamplerState linearSampler : register(s2);
struct VertexIn { float3 position : POSITION; float3 normal : NORMAL; float2 uv : TEXCOORD; float2 uv1 : texcoord1; };
struct VertexOut { float4 position : SV_POSITION; float2 uv : TEXCOORD0; float3 normal : NORMAL; };
VertexOut VS(VertexIn input) {
    VertexOut o;
    o.position = mul(float4(input.position, 1), worldViewProjection);
    o.uv = input.uv + input.uv1;
    o.normal = input.normal;
    return o;
}
float4 PS(VertexOut input) : SV_TARGET { return diffuse.Sample(linearSampler, input.uv) * input.normal.x; }
)";

// One expected signature element. location is ignored when systemValue is set, so the 0 given in
// those rows is only a filler.
struct ElementCase {
    const char* semantic;
    uint32_t index, location, components;
    bool systemValue;
};

// Compares a signature element by element, in order, and expects float components throughout, so a
// signature with integer elements can't use it as it is. The fatal size check leaves only this
// helper; the calling test carries on with its later checks.
void ExpectElements(const std::vector<shader::SignatureElement>& actual,
                    const std::vector<ElementCase>& expected) {
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
        SCOPED_TRACE(expected[i].semantic);
        EXPECT_EQ(actual[i].semantic, expected[i].semantic);
        EXPECT_EQ(actual[i].semanticIndex, expected[i].index);
        EXPECT_EQ(actual[i].systemValue, expected[i].systemValue);
        EXPECT_EQ(actual[i].componentCount, expected[i].components);
        EXPECT_EQ(actual[i].componentType, ComponentType::Float);
        // A system value is matched by its semantic, and its location is not part of what is
        // tested.
        if (!expected[i].systemValue) {
            EXPECT_EQ(actual[i].location, expected[i].location);
        }
    }
}

TEST_F(CompilerTest, VertexSignatureCarriesSemantics) {
    for (const char* profile : {"vs_4_0", "vs_5_0"}) {
        SCOPED_TRACE(profile);
        Compiled result = Compile("MESH.hlsl", kRaster, "VS", profile, 0);
        ASSERT_EQ(result.hr, S_OK) << result.text;
        EXPECT_EQ(result.info.stage, shader::Stage::Vertex);
        // Input locations follow the order of the struct's fields, 0 to 3. A TEXCOORD without a
        // number counts as index 0.
        ExpectElements(result.info.inputs, {{"POSITION", 0, 0, 3, false},
                                            {"NORMAL", 0, 1, 3, false},
                                            {"TEXCOORD", 0, 2, 2, false},
                                            {"TEXCOORD", 1, 3, 2, false}});
        // SV_POSITION is declared first in VertexOut but expected last, and it uses up no
        // location: uv still starts at 0 and normal follows at 1.
        ExpectElements(result.info.outputs, {{"TEXCOORD", 0, 0, 2, false},
                                             {"NORMAL", 0, 1, 3, false},
                                             {"SV_POSITION", 0, 0, 4, true}});
        ASSERT_EQ(result.info.bindings.size(), 1u);
        // The buffer sits at b1, so the binding is 1 even though it is the only resource. Its
        // single float4x4 takes 64 bytes.
        EXPECT_EQ(result.info.bindings[0].binding, 1u);
        EXPECT_EQ(result.info.bindings[0].byteSize, 64u);
    }
}

// Covers the two register classes the kernel test lacks, s registers and textures, with debug
// information on and optimization off. The constant buffer of the shared source is used by VS
// alone and must not show up here, hence two bindings.
TEST_F(CompilerTest, PixelShaderBindsTextureAndSampler) {
    Compiled result = Compile("MESH.hlsl", kRaster, "PS", "ps_5_0",
                              D3DCOMPILE_DEBUG | D3DCOMPILE_SKIP_OPTIMIZATION);
    ASSERT_EQ(result.hr, S_OK) << result.text;
    EXPECT_EQ(result.info.stage, shader::Stage::Pixel);
    ASSERT_EQ(result.info.bindings.size(), 2u);
    // The sampler comes first because its binding is lower: s2 gives 16 + 2 = 18, while the
    // texture at t3 gives 32 + 3 = 35.
    EXPECT_EQ(result.info.bindings[0].kind, DescriptorKind::Sampler);
    EXPECT_EQ(result.info.bindings[0].registerClass, RegisterClass::Sampler);
    EXPECT_EQ(result.info.bindings[0].slot, 2u);
    EXPECT_EQ(result.info.bindings[0].binding, 18u);
    EXPECT_EQ(result.info.bindings[1].kind, DescriptorKind::SampledImage);
    EXPECT_EQ(result.info.bindings[1].registerClass, RegisterClass::ShaderResource);
    EXPECT_EQ(result.info.bindings[1].binding, 35u);
    // Pixel inputs match the vertex outputs by semantic.
    ExpectElements(
        result.info.inputs,
        {{"TEXCOORD", 0, 0, 2, false}, {"NORMAL", 0, 1, 3, false}, {"SV_POSITION", 0, 0, 4, true}});
    ExpectElements(result.info.outputs, {{"SV_TARGET", 0, 0, 4, true}});
}

// The semantics are carried into the module as string decorations, which are needed only until
// reflection has read them. The final module must have neither those instructions nor the
// extension declarations that go with them.
TEST_F(CompilerTest, SemanticDecorationsAreStrippedAfterReflection) {
    for (const char* entry : {"VS", "PS"}) {
        Compiled result =
            Compile("MESH.hlsl", kRaster, entry, entry[0] == 'V' ? "vs_5_0" : "ps_5_0", 0);
        ASSERT_EQ(result.hr, S_OK) << result.text;
        const spirv::Module module = ModuleOf(result.info);
        EXPECT_EQ(CountOps(module, spv::OpDecorateString), 0u) << entry;
        for (const auto& inst : module.instructions) {
            if (inst.op == spv::OpExtension) {
                // Matching on a part of the name catches each extension of that vendor, not just
                // one.
                EXPECT_EQ(spirv::LiteralString(inst.operands, 0).find("GOOGLE"), std::string::npos);
            }
        }
    }
}

// Trailing digits become the index as a whole number, so COLOR12 gives 12 and not 2. The name is
// returned in upper case, and a semantic without digits gets index 0.
TEST(SplitSemantic, SplitsTheTrailingIndex) {
    struct Case {
        const char* in;
        const char* name;
        uint32_t index;
    };
    for (const Case& c :
         {Case{"TEXCOORD1", "TEXCOORD", 1}, Case{"position", "POSITION", 0},
          Case{"SV_Target0", "SV_TARGET", 0}, Case{"COLOR12", "COLOR", 12}, Case{"", "", 0}}) {
        std::string name;
        // Starts at a value no case expects, so a call that leaves the index unset fails even
        // where 0 is the right answer.
        uint32_t index = 99;
        d3dx::SplitSemantic(c.in, &name, &index);
        EXPECT_EQ(name, c.name) << c.in;
        EXPECT_EQ(index, c.index) << c.in;
    }
}

// The program's own shader files compile with the parameters the program uses.
TEST(ProgramShaders, CompileAsTheProgramCompilesThem) {
    const std::filesystem::path source =
        test_support::EnvPath("GLINTWORK_SOURCE_DIR", GLINTWORK_SOURCE_FALLBACK);
    struct Case {
        const char* file;
        const char* entry;
        const char* profile;
        UINT flags;
    };
    // The working directory belongs to the whole process, so it is saved here and put back after
    // the loop; otherwise later tests would resolve relative paths in the shader folder.
    const auto previous = std::filesystem::current_path();
    // The files are named without a folder below, so they are found only from this directory.
    std::filesystem::current_path(source / "shaders");
    for (const Case& c :
         {Case{"SimpleTex.hlsl", "VS", "vs_5_0", 5}, Case{"SimpleTex.hlsl", "PS", "ps_5_0", 5},
          Case{"ComputeRay.hlsl", "CS", "cs_5_0", 0}, Case{"MESH.hlsl", "VS", "vs_4_0", 0},
          Case{"MESH.hlsl", "PS", "ps_4_0", 0}}) {
        const std::string file = c.file;
        // Widening character by character is enough because the file names are plain ASCII.
        Compiled result =
            CompileFile(std::wstring(file.begin(), file.end()), c.entry, c.profile, c.flags);
        // Must stay an EXPECT: an ASSERT would return from the test before the working directory
        // is restored.
        EXPECT_EQ(result.hr, S_OK) << c.file << " " << c.entry << ":\n" << result.text;
    }
    std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace gw::test
