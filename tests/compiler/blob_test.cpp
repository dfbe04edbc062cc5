// The blob object's reference count and the compiled-shader container's byte form.
#include "compiler_test_support.h"

#include "d3dx/blob.h"

namespace gw::test {
namespace {

// The count runs by hand: 1 after CreateBlob, 2 after AddRef, 3 inside QueryInterface, then 2, 1
// and 0 as the three Release calls return. A further reference taken here needs its own Release,
// or the last line no longer sees 0.
TEST(Blob, CopiesTheBytesAndCountsReferences) {
    const char text[] = "abc";
    ID3D10Blob* blob = nullptr;
    ASSERT_EQ(CreateBlob(text, sizeof text, &blob), S_OK);
    EXPECT_EQ(blob->GetBufferSize(), sizeof text);
    EXPECT_NE(blob->GetBufferPointer(), static_cast<const void*>(text));
    EXPECT_STREQ(static_cast<const char*>(blob->GetBufferPointer()), "abc");
    EXPECT_EQ(blob->AddRef(), 2u);
    IUnknown* unknown = nullptr;
    ASSERT_EQ(blob->QueryInterface(__uuidof(IUnknown), reinterpret_cast<void**>(&unknown)), S_OK);
    EXPECT_EQ(unknown->Release(), 2u);
    // Starts as a non-null value that is not dereferenced, so finding null afterwards proves that
    // the failed call wrote it.
    void* other = reinterpret_cast<void*>(0x1);
    EXPECT_EQ(blob->QueryInterface(__uuidof(ID3D11Device), &other), E_NOINTERFACE);
    EXPECT_EQ(other, nullptr);
    EXPECT_EQ(blob->Release(), 1u);
    EXPECT_EQ(blob->Release(), 0u);  // freed here; AddressSanitizer sees a leak or a double free
}

TEST(Blob, EmptyAndInvalidArguments) {
    ID3D10Blob* blob = nullptr;
    // A null source is accepted with size 0 and still gives an object with one reference to
    // release; the same null with size 4 is refused below.
    ASSERT_EQ(CreateBlob(nullptr, 0, &blob), S_OK);
    EXPECT_EQ(blob->GetBufferSize(), 0u);
    EXPECT_EQ(blob->Release(), 0u);
    EXPECT_EQ(CreateBlob("x", 1, nullptr), E_POINTER);
    blob = reinterpret_cast<ID3D10Blob*>(0x1);
    EXPECT_EQ(CreateBlob(nullptr, 4, &blob), E_INVALIDARG);
    EXPECT_EQ(blob, nullptr);
}

class ShaderBlobTest : public CompilerTest {
  protected:
    // ASSERT macros cannot be used in a function that returns a value, so a failed compile is only
    // recorded here and the caller goes on with whatever bytes came back.
    std::vector<uint8_t> CompiledBytes() {
        Compiled result = Compile("blob.hlsl", R"(
cbuffer C : register(b2) { float4 tint; };
Texture2D image : register(t1);
SamplerState pointSampler : register(s0);
struct V { float4 position : SV_POSITION; float2 uv : TEXCOORD3; };
V VS(float3 p : POSITION, float2 uv : TEXCOORD3) { V v; v.position = float4(p, 1) * tint; v.uv = uv; return v; }
float4 PS(V v) : SV_TARGET { return image.Sample(pointSampler, v.uv); }
)",
                                  "VS", "vs_5_0", 0);
        EXPECT_EQ(result.hr, S_OK) << result.text;
        info_ = result.info;
        return result.code;
    }
    shader::ShaderInfo info_;
};

// Comparing the bytes of a second serialisation catches a field that parsing changed or lost. A
// field that the writer itself leaves out would pass that comparison, which is why single fields
// are also compared with the values set here.
TEST_F(ShaderBlobTest, RoundTripKeepsEveryField) {
    shader::ShaderInfo info;
    info.stage = shader::Stage::Pixel;
    info.entryPoint = "PS";
    // The five words of a SPIR-V header and one word that is no whole instruction: the container
    // has to carry the module unchanged, and the parse is expected to succeed without looking at
    // its instructions.
    info.spirv = {0x07230203, 0x00010500, 0, 10, 0, 0xdeadbeef};
    info.bindings = {{"C", shader::RegisterClass::ConstantBuffer, 2, 2,
                      shader::DescriptorKind::UniformBuffer, 16, 0, true},
                     {"u", shader::RegisterClass::UnorderedAccess, 1, 161,
                      shader::DescriptorKind::StorageBuffer, 0, 28, false}};
    info.inputs = {{"TEXCOORD", 3, 1, 2, shader::ComponentType::Float, false}};
    info.outputs = {{"SV_TARGET", 0, 0, 4, shader::ComponentType::Uint, true}};
    info.threadGroupSize[0] = 8;
    info.threadGroupSize[2] = 3;
    const std::vector<uint8_t> bytes = shader::SerializeShaderBlob(info);
    shader::ShaderInfo back;
    ASSERT_TRUE(shader::ParseShaderBlob(bytes.data(), bytes.size(), &back));
    EXPECT_EQ(shader::SerializeShaderBlob(back), bytes);
    EXPECT_EQ(back.stage, info.stage);
    EXPECT_EQ(back.entryPoint, "PS");
    EXPECT_EQ(back.spirv, info.spirv);
    ASSERT_EQ(back.bindings.size(), 2u);
    EXPECT_EQ(back.bindings[1].name, "u");
    EXPECT_EQ(back.bindings[1].binding, 161u);
    EXPECT_EQ(back.bindings[1].elementStride, 28u);
    EXPECT_FALSE(back.bindings[1].readOnly);
    ASSERT_EQ(back.inputs.size(), 1u);
    EXPECT_EQ(back.inputs[0].semanticIndex, 3u);
    EXPECT_EQ(back.outputs[0].componentType, shader::ComponentType::Uint);
    EXPECT_TRUE(back.outputs[0].systemValue);
    EXPECT_EQ(back.threadGroupSize[0], 8u);
    EXPECT_EQ(back.threadGroupSize[2], 3u);
}

TEST_F(ShaderBlobTest, TruncatedOrPaddedBlobIsRejected) {
    const std::vector<uint8_t> bytes = CompiledBytes();
    ASSERT_FALSE(bytes.empty());
    shader::ShaderInfo out;
    ASSERT_TRUE(shader::ParseShaderBlob(bytes.data(), bytes.size(), &out));
    // Tries each proper prefix, the empty one included, so a cut inside any field has to be
    // noticed. ASSERT stops at the first length that is wrongly accepted.
    for (size_t size = 0; size < bytes.size(); ++size) {
        ASSERT_FALSE(shader::ParseShaderBlob(bytes.data(), size, &out)) << "cut at " << size;
    }
    std::vector<uint8_t> padded = bytes;
    padded.push_back(0);
    EXPECT_FALSE(shader::ParseShaderBlob(padded.data(), padded.size(), &out));
}

TEST_F(ShaderBlobTest, ForeignBlobIsRejectedWithItsReason) {
    const std::vector<uint8_t> bytes = CompiledBytes();
    shader::ShaderInfo out;
    struct Damage {
        const char* what;
        size_t at;
        uint8_t value;
        const char* why;
    };
    // A value of 0 means "flip bits": the byte is XORed with 0x55, which changes it whatever it
    // held, where writing a fixed value might leave it as it was. The magic and the version must
    // be reported as such, not as a checksum mismatch.
    for (const Damage& d :
         {Damage{"magic", 0, 'D', "no GWSH header"}, Damage{"version", 4, 9, "container version 9"},
          Damage{"a module byte", bytes.size() / 2, 0, "checksum"}}) {
        std::vector<uint8_t> damaged = bytes;
        damaged[d.at] = d.value == 0 ? damaged[d.at] ^ 0x55 : d.value;
        std::string why;
        EXPECT_FALSE(shader::ParseShaderBlob(damaged.data(), damaged.size(), &out, &why)) << d.what;
        EXPECT_NE(why.find(d.why), std::string::npos) << d.what << ": " << why;
    }
    // A Direct3D bytecode container is not ours either.
    const uint8_t dxbc[32] = {'D', 'X', 'B', 'C'};
    EXPECT_FALSE(shader::ParseShaderBlob(dxbc, sizeof dxbc, &out));
    EXPECT_FALSE(shader::ParseShaderBlob(nullptr, 0, &out));
}

// The checksum is zlib's CRC-32 over everything after the 12-byte header, so that a tool can
// sign a blob it made; a field that is out of range is still refused once signed again.
TEST_F(ShaderBlobTest, SignatureIsTheCrcOfTheContentsAndFieldsAreCheckedAfterIt) {
    // The digits 1 to 9 are the customary check input for CRC-32, and 0xCBF43926 is its published
    // result.
    const uint8_t check[] = {'1', '2', '3', '4', '5', '6', '7', '8', '9'};
    EXPECT_EQ(shader::Crc32(check, sizeof check), 0xCBF43926u);
    const std::vector<uint8_t> bytes = CompiledBytes();
    const uint32_t stored = uint32_t(bytes[8]) | uint32_t(bytes[9]) << 8 |
                            uint32_t(bytes[10]) << 16 | uint32_t(bytes[11]) << 24;
    EXPECT_EQ(stored, shader::Crc32(bytes.data() + 12, bytes.size() - 12));

    struct Damage {
        const char* what;
        size_t at;
        uint8_t value;
        const char* why;
    };
    // Offsets count from the start of the blob, but the messages count from the end of the 12-byte
    // header, so offset 12 is their byte 0. The name's length is at 16 to 19, low byte first, and
    // 0xFF at 19 makes it at least 0xFF000000. The module starts at 12 + 4 + 4 + 2 + 4 = 26, which
    // holds only while the entry point's name has two letters, as "VS" has.
    for (const Damage& d :
         {Damage{"stage", 12, 7, "the stage at byte 0 is 7"},
          Damage{"SPIR-V magic", 12 + 4 + 4 + 2 + 4, 0x55, "SPIR-V's magic"},
          Damage{"entry-point length", 19, 0xFF, "the entry point's name at byte 4 is longer"}}) {
        std::vector<uint8_t> damaged = bytes;
        damaged[d.at] = d.value;
        // Without a new signature each of these blobs would be refused for its checksum and the
        // field checks would not be reached.
        shader::SignShaderBlob(damaged.data(), damaged.size());
        shader::ShaderInfo out;
        std::string why;
        EXPECT_FALSE(shader::ParseShaderBlob(damaged.data(), damaged.size(), &out, &why)) << d.what;
        EXPECT_NE(why.find(d.why), std::string::npos) << d.what << ": " << why;
    }
}

}  // namespace
}  // namespace gw::test
