// What reflection says, checked on the device: members placed with packoffset are read from
// the bytes the application wrote there, a stripped shader still runs, and an input signature
// taken out of a vertex shader makes an input layout.
#include <d3dcompiler.h>

#include "tests/d3d11/d3d11_test_support.h"

namespace gw::test {
namespace {

class ShaderPartsGpuTest : public DeviceTest {
  protected:
    // A failed compile is recorded with the compiler's message but does not end the test, since
    // EXPECT_EQ carries on; callers therefore check the returned pointer with ASSERT_TRUE before
    // they use it.
    ComPtr<ID3D10Blob> Compile(const std::string& source, const char* entry, const char* profile) {
        ID3D10Blob* code = nullptr;
        ID3D10Blob* errors = nullptr;
        const HRESULT hr = D3DCompile(source.data(), source.size(), "parts.hlsl", nullptr, nullptr,
                                      entry, profile, 0, 0, &code, &errors);
        EXPECT_EQ(hr, S_OK) << (errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        if (errors) errors->Release();
        return ComPtr<ID3D10Blob>::Adopt(code);
    }
};

// The members are declared in a different order from their places, so packing them by declaration
// would give wrong values. A c register is 16 bytes: `first` is at byte 0, `middle` at 16 + 4 = 20
// and `late` at 32 + 8 = 40, ending at byte 48.
constexpr const char* kPackedKernel = R"(
cbuffer Placed : register(b0) {
    uint2 late : packoffset(c2.z);
    uint first : packoffset(c0);
    uint middle : packoffset(c1.y);
};
RWStructuredBuffer<uint> words : register(u0);
[numthreads(1, 1, 1)]
void CS() { words[0] = first; words[1] = middle; words[2] = late.x; words[3] = late.y; }
)";

TEST_F(ShaderPartsGpuTest, PackoffsetMembersReadWhereReflectionSaysTheyAre) {
    ComPtr<ID3D10Blob> code = Compile(kPackedKernel, "CS", "cs_5_0");
    ASSERT_TRUE(code);
    ID3D11ShaderReflection* reflection = nullptr;
    ASSERT_EQ(D3DReflect(code->GetBufferPointer(), code->GetBufferSize(),
                         IID_ID3D11ShaderReflection, reinterpret_cast<void**>(&reflection)),
              S_OK);
    // The application lays its buffer out from the reflection, as an engine does.
    uint32_t words[12] = {};
    const struct {
        const char* name;
        uint32_t value;
    } members[] = {{"first", 11}, {"middle", 22}, {"late", 33}};
    for (const auto& m : members) {
        D3D11_SHADER_VARIABLE_DESC v{};
        // The variable object belongs to the reflection and is not released by itself, so it may
        // be used only until the Release below.
        ASSERT_EQ(reflection->GetVariableByName(m.name)->GetDesc(&v), S_OK);
        // StartOffset counts bytes and the array holds 4-byte words: `late` at byte 40 goes to
        // words[10].
        words[v.StartOffset / 4] = m.value;
        // `late` is a uint2, so its second component takes the following word, words[11].
        if (std::string(m.name) == "late") words[v.StartOffset / 4 + 1] = 44;
    }
    D3D11_SHADER_BUFFER_DESC buffer{};
    ASSERT_EQ(reflection->GetConstantBufferByIndex(0)->GetDesc(&buffer), S_OK);
    // `late` ends at byte 48, which is already a multiple of 16, so the size equals the 12 words.
    EXPECT_EQ(buffer.Size, sizeof words);
    reflection->Release();
    EXPECT_EQ(words[0], 11u);  // c0.x
    EXPECT_EQ(words[5], 22u);  // c1.y
    EXPECT_EQ(words[10], 33u);  // c2.z

    ComPtr<ID3D11Buffer> constants = MakeDynamicConstants(sizeof words);
    WriteDynamic(constants.get(), words, sizeof words);
    ID3D11ComputeShader* cs = nullptr;
    ASSERT_EQ(device->CreateComputeShader(code->GetBufferPointer(), code->GetBufferSize(), nullptr,
                                          &cs),
              S_OK);
    // The kernel writes first, middle, late.x and late.y in this order, so each value shows
    // whether its member was read from the place reflection gave.
    EXPECT_EQ(RunKernel(cs, 4, 1, {}, constants.get()), (std::vector<uint32_t>{11, 22, 33, 44}));
    cs->Release();
}

TEST_F(ShaderPartsGpuTest, AStrippedShaderRunsTheSame) {
    ComPtr<ID3D10Blob> code = Compile(kPackedKernel, "CS", "cs_5_0");
    ASSERT_TRUE(code);
    ID3D10Blob* stripped = nullptr;
    ASSERT_EQ(D3DStripShader(code->GetBufferPointer(), code->GetBufferSize(),
                             D3DCOMPILER_STRIP_REFLECTION_DATA | D3DCOMPILER_STRIP_DEBUG_INFO,
                             &stripped),
              S_OK);
    // The places are written by hand, as the stripped blob is no longer asked for them: words 0,
    // 5, 10 and 11 are bytes 0, 20, 40 and 44 from the packoffset declarations.
    uint32_t words[12] = {11, 0, 0, 0, 0, 22, 0, 0, 0, 0, 33, 44};
    ComPtr<ID3D11Buffer> constants = MakeDynamicConstants(sizeof words);
    WriteDynamic(constants.get(), words, sizeof words);
    ID3D11ComputeShader* cs = nullptr;
    ASSERT_EQ(device->CreateComputeShader(stripped->GetBufferPointer(), stripped->GetBufferSize(),
                                          nullptr, &cs),
              S_OK);
    // The shader object does not need the bytecode after its creation, so the blob can go before
    // the kernel runs.
    stripped->Release();
    EXPECT_EQ(RunKernel(cs, 4, 1, {}, constants.get()), (std::vector<uint32_t>{11, 22, 33, 44}));
    cs->Release();
}

TEST_F(ShaderPartsGpuTest, AnInputSignatureMakesAnInputLayoutButNoShader) {
    ComPtr<ID3D10Blob> code = Compile(
        "float4 VS(float3 p : POSITION, float2 uv : TEXCOORD0) : SV_Position { return float4(p, uv.x); }",
        "VS", "vs_5_0");
    ASSERT_TRUE(code);
    ID3D10Blob* signature = nullptr;
    ASSERT_EQ(D3DGetInputSignatureBlob(code->GetBufferPointer(), code->GetBufferSize(), &signature),
              S_OK);
    // The float3 position takes bytes 0 to 11, so the texture coordinate starts at 12. The
    // shader's TEXCOORD0 is matched by the name TEXCOORD with semantic index 0.
    const D3D11_INPUT_ELEMENT_DESC elements[] = {
        {"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0, D3D11_INPUT_PER_VERTEX_DATA, 0},
        {"TEXCOORD", 0, DXGI_FORMAT_R32G32_FLOAT, 0, 12, D3D11_INPUT_PER_VERTEX_DATA, 0},
    };
    ID3D11InputLayout* layout = nullptr;
    // The signature blob stands in for the full vertex shader bytecode, which an application then
    // need not keep for making layouts.
    EXPECT_EQ(device->CreateInputLayout(elements, 2, signature->GetBufferPointer(),
                                        signature->GetBufferSize(), &layout),
              S_OK);
    if (layout) layout->Release();
    // Missing TEXCOORD: the signature still asks for it.
    EXPECT_EQ(device->CreateInputLayout(elements, 1, signature->GetBufferPointer(),
                                        signature->GetBufferSize(), &layout),
              E_INVALIDARG);
    ID3D11VertexShader* vs = nullptr;
    // The blob describes inputs and holds no program, so creation has to fail and leave `vs` null.
    EXPECT_EQ(device->CreateVertexShader(signature->GetBufferPointer(), signature->GetBufferSize(),
                                         nullptr, &vs),
              E_INVALIDARG);
    EXPECT_EQ(vs, nullptr);
    signature->Release();
}

}  // namespace
}  // namespace gw::test
