// The compiled-shader container: what D3DX11CompileFromFileW puts in its code blob and what
// the device's Create*Shader and CreateInputLayout read back. SPIR-V plus the reflection the
// device needs to bind resources and match vertex inputs.
//
// Register-to-binding map (one descriptor set, set 0):
//   b<n> (constant buffers)      -> binding  0 + n
//   s<n> (samplers)              -> binding 16 + n
//   t<n> (shader resources)      -> binding 32 + n
//   u<n> (unordered access)      -> binding 160 + n
// A resource declared without a register gets the lowest free slot of its class.
//
// What the SPIR-V already accounts for, so the device need not:
//   - Buffer layouts are Direct3D's: structured-buffer elements packed tightly (float3 = 12
//     bytes, { int3; float4 } = 28), cbuffers in 16-byte registers with Direct3D's packing.
//     The module relies on scalarBlockLayout being enabled on the device.
//   - Vertex shaders are compiled with clip-space Y inverted, so a positive viewport height
//     (the Direct3D viewport as given) shows the image the right way up, and triangles keep
//     their on-screen winding (Direct3D's clockwise front face is VK_FRONT_FACE_CLOCKWISE).
//   - The HLSL semantic decorations are stripped; semantics live only in inputs/outputs here.
//   - bindings lists only the resources the entry point uses.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gw::shader {

constexpr uint32_t kConstantBufferBindingBase = 0;
constexpr uint32_t kSamplerBindingBase = 16;
constexpr uint32_t kShaderResourceBindingBase = 32;
constexpr uint32_t kUnorderedAccessBindingBase = 160;
constexpr uint32_t kMaxConstantBufferSlots = 14;
constexpr uint32_t kMaxSamplerSlots = 16;
constexpr uint32_t kMaxShaderResourceSlots = 128;
constexpr uint32_t kMaxUnorderedAccessSlots = 8;

enum class Stage : uint32_t { Vertex = 0, Pixel = 1, Compute = 2 };

enum class RegisterClass : uint32_t { ConstantBuffer = 0, Sampler = 1, ShaderResource = 2, UnorderedAccess = 3 };

enum class DescriptorKind : uint32_t {
    UniformBuffer = 0,       // cbuffer
    StorageBuffer = 1,       // StructuredBuffer / RWStructuredBuffer / ByteAddressBuffer
    SampledImage = 2,        // Texture2D
    Sampler = 3,             // SamplerState
    UniformTexelBuffer = 4,  // Buffer<T>: typed reads through a format
    StorageTexelBuffer = 5,  // RWBuffer<T>: typed reads and writes through a format
    StorageImage = 6,        // RWTexture2D<T>
};

struct ResourceBinding {
    std::string name;           // variable name in the source, for messages
    RegisterClass registerClass = RegisterClass::ConstantBuffer;
    uint32_t slot = 0;          // register number (b3 -> 3)
    uint32_t binding = 0;       // Vulkan binding number in set 0 (see the map above)
    DescriptorKind kind = DescriptorKind::UniformBuffer;
    uint32_t byteSize = 0;      // cbuffer: size of the block in bytes; 0 otherwise
    uint32_t elementStride = 0; // structured buffer: Direct3D element size in bytes; 0 otherwise
                                // (a byte-address buffer has none)
    bool readOnly = true;       // false for RW resources
};

enum class ComponentType : uint32_t { Float = 0, Int = 1, Uint = 2 };

// One element of a vertex-shader input or a stage's output/input interface.
struct SignatureElement {
    std::string semantic;       // upper case, without the index digit: "POSITION", "TEXCOORD"
    uint32_t semanticIndex = 0;
    uint32_t location = 0;      // SPIR-V Location of the variable
    uint32_t componentCount = 0;
    ComponentType componentType = ComponentType::Float;
    bool systemValue = false;   // SV_* (built-ins have no location)
};

// What a container holds beyond its signatures. A shader has all of it; D3DStripShader takes
// some away, and a signature part (D3DGetBlobPart) has no code at all.
enum ShaderParts : uint32_t {
    kCodePart = 1u << 0,        // the module: without it the container is only signatures
    kReflectionPart = 1u << 1,  // names and constant-buffer layouts for D3DReflect
    kDebugPart = 1u << 2,       // line information in the module
    kAllParts = kCodePart | kReflectionPart | kDebugPart,
};

struct ShaderInfo {
    Stage stage = Stage::Compute;
    std::string entryPoint;     // name of the entry in the SPIR-V module ("main" or the HLSL name)
    std::vector<uint32_t> spirv;
    std::vector<ResourceBinding> bindings;
    std::vector<SignatureElement> inputs;   // vertex shader: what CreateInputLayout must provide
    std::vector<SignatureElement> outputs;  // vertex shader outputs / pixel shader inputs are matched by semantic
    uint32_t threadGroupSize[3] = {1, 1, 1};  // compute only
    std::string profile;        // "cs_5_0": what it was compiled for, as reflection reports it
    uint32_t compileFlags = 0;  // the D3DCOMPILE flags it was compiled with
    uint32_t parts = kAllParts; // what the container still holds (ShaderParts)
};

// The container's byte form (docs/compiler.md has it field by field): a 12-byte header of
// magic "GWSH", version and a CRC-32 (the one of zlib and PNG) over every byte after the
// header, then the fields of ShaderInfo as little-endian 32-bit words and length-prefixed
// strings.
constexpr uint32_t kBlobMagic = 0x48535747;  // "GWSH"
constexpr uint32_t kBlobVersion = 3;
constexpr size_t kBlobHeaderBytes = 12;
constexpr size_t kBlobChecksumOffset = 8;

// Serialises into the bytes of a code blob, signed; ParseShaderBlob reverses it. A blob that
// is not ours (wrong magic or version), damaged (the checksum fails), truncated or padded, or
// one without code, makes ParseShaderBlob return false, with one line in *why when it is
// given. ParseShaderSignature also takes a container that holds only signatures, as
// CreateInputLayout does.
std::vector<uint8_t> SerializeShaderBlob(const ShaderInfo& info);
bool ParseShaderBlob(const void* data, size_t size, ShaderInfo* out, std::string* why = nullptr);
bool ParseShaderSignature(const void* data, size_t size, ShaderInfo* out,
                          std::string* why = nullptr);

// CRC-32 of `size` bytes (reflected polynomial 0xEDB88320, start and final xor 0xFFFFFFFF).
uint32_t Crc32(const uint8_t* data, size_t size);
// Writes the checksum of everything after the header into the header, for a tool that edits
// a blob's bytes; a blob shorter than the header is left alone.
void SignShaderBlob(uint8_t* data, size_t size);

}  // namespace gw::shader
