// libFuzzer target for the device's create paths: compiled-shader blobs (seeds: our shaders
// compiled by the layer's compiler, blob_seed_maker.cpp), mutated and signed again, through
// CreateComputeShader, CreateVertexShader with CreateInputLayout, and CreatePixelShader on a
// real device; then each blob the device took runs: a dispatch with a resource of the
// right kind in every slot it names, or a draw into a small target with a vertex or pixel
// shader of ours on the other side, waited for through a read-back. Nothing may crash, and a
// refusal must be E_INVALIDARG.
//
// An input is a blob's bytes. The mutator edits the container's fields (bindings, slots,
// kinds, locations, group size, stage, entry point), the module (decorations, constants, the
// group size, capabilities, whole instructions) or both together so that they still agree and
// reach the driver with new numbers; now and then it leaves the bytes to libFuzzer, and signs
// them again most of those times. Modules with a loop are created but not run: the device has no
// way to end every loop (a loop whose exit a mutation took away would run on after the device
// removed itself).
#include <d3d11.h>
#include <d3dcompiler.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include <glslang/SPIRV/spirv.hpp>

#include "answer_features.h"
#include "shader/shader_blob.h"
#include "shader/shader_rules.h"
#include "spirv/shader_checks.h"
#include "spirv/validate.h"

// Feeds shader blobs to a D3D11 device and aborts when an answer breaks a rule.
// LLVMFuzzerInitialize fills the global rig once; after that each input is parsed, handed to the
// create call of its stage, checked against the container rules and the validator if taken, and
// then dispatched or drawn with the rig's resources. LLVMFuzzerCustomMutator makes the inputs: it
// parses a blob into a ShaderInfo, edits the container, the SPIR-V words or both, and serializes
// the result. The rig and the counts are the state that inputs share, so whatever an input binds
// for its own shader has to be unbound before that shader is released.
extern "C" size_t LLVMFuzzerMutate(uint8_t* data, size_t size, size_t maxSize);

// Allocations the CPU Vulkan driver, LLVM and the X/SDL libraries keep for the process.
extern "C" const char* __lsan_default_suppressions() {
    // LeakSanitizer calls this function by name and reads one pattern per line; a leak is dropped
    // when a pattern matches a module, function or source file in its allocation stack.
    return "leak:libvulkan_lvp.so\nleak:libLLVM\nleak:libvulkan.so\nleak:libX11.so\n"
           "leak:libSDL2\nleak:libdbus\n";
}

namespace {

using gw::shader::ShaderInfo;
using gw::shader::Stage;

// How many inputs each create call took, and how many of those ran, printed at the end
// (scripts/fuzz.sh prints every "fuzz stat:" line).
struct Counts {
    uint64_t inputs = 0, taken = 0, ran = 0;
    // Runs as the destructor of a static object at normal exit, so a run that ends in Fail's abort
    // prints no counts.
    ~Counts() {
        if (inputs > 0)
            std::fprintf(
                stderr, "fuzz stat: blobs taken by a create call: %llu of %llu, run: %llu\n",
                static_cast<unsigned long long>(taken), static_cast<unsigned long long>(inputs),
                static_cast<unsigned long long>(ran));
    }
} counts;

// The abort is what makes a broken rule a finding: libFuzzer catches the signal and saves the
// current input.
[[noreturn]] void Fail(const std::string& why) {
    std::fprintf(stderr, "ERROR: create_fuzzer: %s\n", why.c_str());
    std::abort();
}

// For calls that must succeed whatever the input is: building the rig, and mapping the read-back
// after a blob ran. The second use means that a device lost to a blob's shader ends here as a
// finding.
void Check(HRESULT hr, const char* what) {
    if (FAILED(hr)) Fail(std::string(what) + " failed: " + std::to_string(hr));
}

// Takes the pointer by reference and clears it, so a second call does nothing. Null is accepted,
// which lets the end of an input release its four objects without asking which of them were made.
template <typename T>
void Release(T*& p) {
    if (p) p->Release();
    p = nullptr;
}

// Compiles one of the rig's own shaders and gives the caller a reference to the code, to be
// released after the create call. A failure here is a fault of the setup and ends the process.
ID3DBlob* CompileOurs(const char* source, const char* entry, const char* profile) {
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT hr = D3DCompile(source, std::strlen(source), "create_fuzzer.hlsl", nullptr,
                                  nullptr, entry, profile, 0, 0, &code, &errors);
    if (FAILED(hr))
        Fail(std::string("our shader does not compile: ") +
             (errors ? static_cast<const char*>(errors->GetBufferPointer()) : ""));
    // D3DCompile can hand back a message blob with warnings on success too, so it is released on
    // this path as well.
    Release(errors);
    return code;
}

// The other side of a draw: a vertex shader with every semantic a pixel shader is likely to
// read, and a pixel shader that reads only the position.
constexpr char kVertexShader[] = R"(
struct V {
    float4 position : SV_POSITION;
    float4 t0 : TEXCOORD0; float4 t1 : TEXCOORD1; float4 t2 : TEXCOORD2; float4 t3 : TEXCOORD3;
    float4 t4 : TEXCOORD4; float4 t5 : TEXCOORD5; float4 t6 : TEXCOORD6; float4 t7 : TEXCOORD7;
    float4 c0 : COLOR0; float4 c1 : COLOR1; float4 n : NORMAL; float4 p : POSITION;
};
V VS(uint id : SV_VertexID) {
    V v;
    const float4 f = float4(id & 1, id >> 1, 0.5, 1);
    v.position = float4(f.xy * 2 - 1, 0.5, 1);
    v.t0 = f; v.t1 = f; v.t2 = f; v.t3 = f; v.t4 = f; v.t5 = f; v.t6 = f; v.t7 = f;
    v.c0 = f; v.c1 = f; v.n = f; v.p = f;
    return v;
}
)";
// Reads nothing but the position, so that it asks no other output of the vertex shader it is
// paired with.
constexpr char kPixelShader[] = "float4 PS(float4 p : SV_POSITION) : SV_TARGET { return p; }";

constexpr UINT kTarget = 8;          // the render target's width and height
// At 4 bytes an element this makes 256 bytes, the size that the structured buffer and its staging
// copy must share for CopyResource.
constexpr UINT kElements = 64;       // of each buffer
constexpr UINT kVertexStride = 512;  // room for 32 four-component inputs

// The device, its resources (one of each kind the blobs name) and our shaders, made once.
struct Rig {
    // These references are held until the process ends: the rig has no destructor, and one input
    // after another uses the same objects.
    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
    ID3D11Buffer* constants = nullptr;
    ID3D11Buffer* structured = nullptr;
    ID3D11Buffer* typed = nullptr;
    ID3D11Buffer* staging = nullptr;
    ID3D11Buffer* vertices = nullptr;
    ID3D11ShaderResourceView* structuredView = nullptr;
    ID3D11ShaderResourceView* typedView = nullptr;
    ID3D11ShaderResourceView* textureView = nullptr;
    ID3D11UnorderedAccessView* structuredUav = nullptr;
    ID3D11UnorderedAccessView* typedUav = nullptr;
    ID3D11UnorderedAccessView* textureUav = nullptr;
    ID3D11SamplerState* sampler = nullptr;
    ID3D11Texture2D* target = nullptr;
    ID3D11Texture2D* targetCopy = nullptr;
    ID3D11RenderTargetView* targetView = nullptr;
    ID3D11VertexShader* vertexShader = nullptr;
    ID3D11PixelShader* pixelShader = nullptr;

    // Must run once, before the first input. Resources come before the views on them, and a call
    // that fails ends the process, so later code uses the members without null checks.
    void Make() {
        const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
        Check(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1,
                                D3D11_SDK_VERSION, &device, nullptr, &context),
              "D3D11CreateDevice");
        // Sized for the largest user, three vertices: 512 * 3 / 4 = 384 words, or 1536 bytes. The
        // 256-byte buffers are filled from its start.
        std::vector<uint32_t> words(kVertexStride * 3 / 4);
        // The product is cut to 32 bits. As the multiplier is odd, different indices give
        // different words, so reads from different places can be told apart; word 0 is 0.
        for (size_t i = 0; i < words.size(); ++i) words[i] = static_cast<uint32_t>(i * 2654435761u);
        D3D11_SUBRESOURCE_DATA initial{words.data(), 0, 0};

        // One description is changed step by step for the next buffers, so a field set for one
        // carries over to the next unless it is reset.
        D3D11_BUFFER_DESC desc{};
        desc.ByteWidth = 256;
        desc.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
        Check(device->CreateBuffer(&desc, &initial, &constants), "constant buffer");
        desc.ByteWidth = 4 * kElements;
        desc.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS;
        desc.MiscFlags = D3D11_RESOURCE_MISC_BUFFER_STRUCTURED;
        desc.StructureByteStride = 4;
        Check(device->CreateBuffer(&desc, &initial, &structured), "structured buffer");
        // Both structured fields must go back to 0, or this buffer would be structured again and
        // could not take the R32_UINT views made below.
        desc.MiscFlags = 0;
        desc.StructureByteStride = 0;
        Check(device->CreateBuffer(&desc, &initial, &typed), "typed buffer");
        // ByteWidth stays at 256 from the buffers above, as the copy needs. A staging resource may
        // have no bind flags, and it gets no initial data because it is filled by CopyResource
        // alone.
        desc.BindFlags = 0;
        desc.Usage = D3D11_USAGE_STAGING;
        desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        Check(device->CreateBuffer(&desc, nullptr, &staging), "staging buffer");
        // Starts afresh, since the staging usage and CPU read access left in the description do
        // not go with a vertex buffer.
        desc = {};
        desc.ByteWidth = kVertexStride * 3;
        desc.BindFlags = D3D11_BIND_VERTEX_BUFFER;
        Check(device->CreateBuffer(&desc, &initial, &vertices), "vertex buffer");

        D3D11_SHADER_RESOURCE_VIEW_DESC srv{};
        // A view of a structured buffer takes its element size from the buffer and must have an
        // unknown format; the typed view further down must name one instead. FirstElement stays 0,
        // so the 64 elements cover the whole buffer.
        srv.Format = DXGI_FORMAT_UNKNOWN;
        srv.ViewDimension = D3D11_SRV_DIMENSION_BUFFER;
        srv.Buffer.NumElements = kElements;
        Check(device->CreateShaderResourceView(structured, &srv, &structuredView), "SRV");
        srv.Format = DXGI_FORMAT_R32_UINT;
        Check(device->CreateShaderResourceView(typed, &srv, &typedView), "typed SRV");
        D3D11_UNORDERED_ACCESS_VIEW_DESC uav{};
        uav.Format = DXGI_FORMAT_UNKNOWN;
        uav.ViewDimension = D3D11_UAV_DIMENSION_BUFFER;
        uav.Buffer.NumElements = kElements;
        Check(device->CreateUnorderedAccessView(structured, &uav, &structuredUav), "UAV");
        uav.Format = DXGI_FORMAT_R32_UINT;
        Check(device->CreateUnorderedAccessView(typed, &uav, &typedUav), "typed UAV");

        D3D11_TEXTURE2D_DESC texture{};
        texture.Width = texture.Height = kTarget;
        texture.MipLevels = texture.ArraySize = 1;
        texture.Format = DXGI_FORMAT_R32_FLOAT;
        texture.SampleDesc.Count = 1;
        texture.BindFlags = D3D11_BIND_SHADER_RESOURCE | D3D11_BIND_UNORDERED_ACCESS;
        // The shader resource view and the unordered access view are both made on this one
        // texture. They hold their own references to it, so the local one can be released once
        // both exist.
        ID3D11Texture2D* image = nullptr;
        Check(device->CreateTexture2D(&texture, nullptr, &image), "texture");
        Check(device->CreateShaderResourceView(image, nullptr, &textureView), "texture SRV");
        Check(device->CreateUnorderedAccessView(image, nullptr, &textureUav), "texture UAV");
        Release(image);
        texture.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        texture.BindFlags = D3D11_BIND_RENDER_TARGET;
        Check(device->CreateTexture2D(&texture, nullptr, &target), "render target");
        Check(device->CreateRenderTargetView(target, nullptr, &targetView), "RTV");
        // Size and format stay those of the render target, as CopyResource in Wait requires; bind
        // flags, usage and CPU access are what turn it into a staging texture.
        texture.BindFlags = 0;
        texture.Usage = D3D11_USAGE_STAGING;
        texture.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
        Check(device->CreateTexture2D(&texture, nullptr, &targetCopy), "staging texture");

        D3D11_SAMPLER_DESC s{};
        s.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
        s.AddressU = s.AddressV = s.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
        s.MaxLOD = 1000.0f;
        Check(device->CreateSamplerState(&s, &sampler), "sampler");

        ID3DBlob* vs = CompileOurs(kVertexShader, "VS", "vs_5_0");
        Check(device->CreateVertexShader(vs->GetBufferPointer(), vs->GetBufferSize(), nullptr,
                                         &vertexShader),
              "our vertex shader");
        Release(vs);
        ID3DBlob* ps = CompileOurs(kPixelShader, "PS", "ps_5_0");
        Check(device->CreatePixelShader(ps->GetBufferPointer(), ps->GetBufferSize(), nullptr,
                                        &pixelShader),
              "our pixel shader");
        Release(ps);
    }

    // Waits for everything recorded so far, as a read-back does.
    void Wait(ID3D11Resource* copy, ID3D11Resource* from) {
        // The two resources must be of the same type and size. The copy is queued behind the work
        // before it, and Map without the do-not-wait flag blocks until the copy is done; the
        // mapped bytes themselves are not looked at.
        context->CopyResource(copy, from);
        D3D11_MAPPED_SUBRESOURCE mapped{};
        Check(context->Map(copy, 0, D3D11_MAP_READ, 0, &mapped), "Map of the read-back");
        context->Unmap(copy, 0);
    }
};

// Contents that shaders write into the buffers and the texture stay for the inputs after them,
// since nothing fills these again after Make.
Rig rig;

// Walks the instructions from word 5, behind the SPIR-V header. The upper half of an instruction's
// first word is its length in words, the lower half its opcode: 0x000400F6 is a four-word
// OpLoopMerge. Looking for that one opcode is enough in a validated shader module, because
// structured control flow requires it in the header of a loop.
bool HasLoop(const std::vector<uint32_t>& words) {
    for (size_t at = 5; at < words.size();) {
        const uint32_t count = words[at] >> 16;
        // A length of 0 would keep the walk on the same word for good; answering true ends it and
        // keeps the module from being run.
        if (count == 0) return true;  // the device took it, so this is not reached
        if ((words[at] & 0xFFFF) == spv::OpLoopMerge) return true;
        at += count;
    }
    return false;
}

// Expects a compute shader the device took, with info parsed from the same blob, since the
// bindings in info decide which slots are filled. It binds, dispatches one group, waits, and then
// unbinds, so that cs can be released by the caller.
void Dispatch(const ShaderInfo& info, ID3D11ComputeShader* cs) {
    ID3D11DeviceContext* c = rig.context;
    c->CSSetShader(cs, nullptr, 0);
    for (const gw::shader::ResourceBinding& b : info.bindings) {
        const UINT slot = b.slot;
        switch (b.kind) {
            case gw::shader::DescriptorKind::UniformBuffer:
                c->CSSetConstantBuffers(slot, 1, &rig.constants);
                break;
            case gw::shader::DescriptorKind::Sampler:
                // Even slots get the rig's sampler and odd ones stay empty, so both a bound
                // sampler and the device's default are reached.
                if (slot % 2 == 0) c->CSSetSamplers(slot, 1, &rig.sampler);  // else the default
                break;
            case gw::shader::DescriptorKind::StorageBuffer:
                // This kind covers read-only and writable structured buffers alike; the register
                // class tells whether the slot is a UAV or an SRV slot.
                if (b.registerClass == gw::shader::RegisterClass::UnorderedAccess)
                    c->CSSetUnorderedAccessViews(slot, 1, &rig.structuredUav, nullptr);
                else
                    c->CSSetShaderResources(slot, 1, &rig.structuredView);
                break;
            case gw::shader::DescriptorKind::SampledImage:
                c->CSSetShaderResources(slot, 1, &rig.textureView);
                break;
            case gw::shader::DescriptorKind::UniformTexelBuffer:
                c->CSSetShaderResources(slot, 1, &rig.typedView);
                break;
            case gw::shader::DescriptorKind::StorageTexelBuffer:
                c->CSSetUnorderedAccessViews(slot, 1, &rig.typedUav, nullptr);
                break;
            case gw::shader::DescriptorKind::StorageImage:
                c->CSSetUnorderedAccessViews(slot, 1, &rig.textureUav, nullptr);
                break;
        }
    }
    c->Dispatch(1, 1, 1);
    // The copy is made for the wait, whether or not the shader wrote to the structured buffer.
    rig.Wait(rig.staging, rig.structured);
    c->CSSetShader(nullptr, nullptr, 0);
    // Clears the full D3D11 ranges of 128 views, 8 UAVs and 16 samplers, so the next input sees
    // what its own bindings set. Constant buffers may stay: the rig has one, and a later binding
    // would put the same buffer there.
    ID3D11ShaderResourceView* noViews[128] = {};
    ID3D11UnorderedAccessView* noUavs[8] = {};
    ID3D11SamplerState* noSamplers[16] = {};
    c->CSSetShaderResources(0, 128, noViews);
    c->CSSetUnorderedAccessViews(0, 8, noUavs, nullptr);
    c->CSSetSamplers(0, 16, noSamplers);
}

// Fills the slots of the one stage that the blob supplies; the rig's own shader on the other side
// names no resources.
void BindGraphicsResources(const ShaderInfo& info, Stage stage) {
    ID3D11DeviceContext* c = rig.context;
    for (const gw::shader::ResourceBinding& b : info.bindings) {
        const UINT slot = b.slot;
        // Chosen before the binding's class is known, and used just for pixel shader bindings of
        // the ShaderResource class. For constant buffers and samplers the value is ignored.
        ID3D11ShaderResourceView* view =
            b.kind == gw::shader::DescriptorKind::SampledImage         ? rig.textureView
            : b.kind == gw::shader::DescriptorKind::UniformTexelBuffer ? rig.typedView
                                                                       : rig.structuredView;
        if (stage == Stage::Vertex) {
            // Only constant buffers can be bound to a vertex shader here; its textures and
            // samplers read the device's fallbacks.
            if (b.kind == gw::shader::DescriptorKind::UniformBuffer)
                c->VSSetConstantBuffers(slot, 1, &rig.constants);
        } else {
            // A binding that fits none of the three branches, such as an unordered access one that
            // is not a sampler or constant buffer, is left unbound. Unlike in Dispatch, samplers
            // are bound in odd slots too.
            if (b.kind == gw::shader::DescriptorKind::UniformBuffer)
                c->PSSetConstantBuffers(slot, 1, &rig.constants);
            else if (b.kind == gw::shader::DescriptorKind::Sampler)
                c->PSSetSamplers(slot, 1, &rig.sampler);
            else if (b.registerClass == gw::shader::RegisterClass::ShaderResource)
                c->PSSetShaderResources(slot, 1, &view);
        }
    }
}

// Picks the vertex format by component type (row) and component count (column).
DXGI_FORMAT FormatOf(const gw::shader::SignatureElement& e) {
    static constexpr DXGI_FORMAT kFormats[3][4] = {
        {DXGI_FORMAT_R32_FLOAT, DXGI_FORMAT_R32G32_FLOAT, DXGI_FORMAT_R32G32B32_FLOAT,
         DXGI_FORMAT_R32G32B32A32_FLOAT},
        {DXGI_FORMAT_R32_SINT, DXGI_FORMAT_R32G32_SINT, DXGI_FORMAT_R32G32B32_SINT,
         DXGI_FORMAT_R32G32B32A32_UINT},
        {DXGI_FORMAT_R32_UINT, DXGI_FORMAT_R32G32_UINT, DXGI_FORMAT_R32G32B32_UINT,
         DXGI_FORMAT_R32G32B32A32_UINT}};
    // Keeps the column inside the table, since a mutated count need not be 1 to 4: 0 becomes 1 and
    // takes column 0, 3 takes column 2, and 7 becomes 4 and takes column 3. The remainder by 3
    // does the same for the row.
    const uint32_t count = std::clamp<uint32_t>(e.componentCount, 1, 4);
    return kFormats[static_cast<uint32_t>(e.componentType) % 3][count - 1];
}

// The caller passes the blob's shader as vs or ps and leaves the other null; the null side is
// filled from the rig. info belongs to the blob's shader, and layout is null when that is a pixel
// shader, as the rig's vertex shader reads only the vertex id.
void Draw(const ShaderInfo& info, ID3D11VertexShader* vs, ID3D11PixelShader* ps,
          ID3D11InputLayout* layout) {
    ID3D11DeviceContext* c = rig.context;
    const D3D11_VIEWPORT viewport{0, 0, float(kTarget), float(kTarget), 0, 1};
    c->RSSetViewports(1, &viewport);
    c->OMSetRenderTargets(1, &rig.targetView, nullptr);
    c->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLESTRIP);
    // Vertex k starts at byte 512 * k, so the three vertices drawn use the 1536 bytes of the
    // buffer and no more.
    const UINT stride = kVertexStride, offset = 0;
    c->IASetVertexBuffers(0, 1, &rig.vertices, &stride, &offset);
    c->IASetInputLayout(layout);
    c->VSSetShader(vs ? vs : rig.vertexShader, nullptr, 0);
    c->PSSetShader(ps ? ps : rig.pixelShader, nullptr, 0);
    BindGraphicsResources(info, vs ? Stage::Vertex : Stage::Pixel);
    c->Draw(3, 0);
    // The target and its staging copy are the pair that match in size and format; the wait also
    // ends the shader's work before the caller releases it.
    rig.Wait(rig.targetCopy, rig.target);
    // The layout and shaders are released after this function returns, so the context must not
    // keep them bound. Viewport, target and vertex buffer are the rig's own and are set to the
    // same values for the next draw.
    c->IASetInputLayout(nullptr);
    c->VSSetShader(nullptr, nullptr, 0);
    c->PSSetShader(nullptr, nullptr, 0);
    // The texture view bound here may share its texture with the UAV that Dispatch binds, and
    // D3D11 does not allow a resource to be bound for reading and writing at once, so none is left
    // behind.
    ID3D11ShaderResourceView* noViews[128] = {};
    c->PSSetShaderResources(0, 128, noViews);
}

// The input layout a vertex shader's inputs ask for, one element after another in slot 0.
ID3D11InputLayout* LayoutFor(const ShaderInfo& info, const uint8_t* data, size_t size) {
    std::vector<D3D11_INPUT_ELEMENT_DESC> elements;
    for (const gw::shader::SignatureElement& e : info.inputs) {
        // System values such as the vertex id come from the pipeline and have no place in a vertex
        // buffer. D3D11 takes up to 32 elements, and 32 of 16 bytes make 512, so even a full list
        // fits kVertexStride.
        if (e.systemValue || elements.size() == 32) continue;
        // The element keeps a pointer to the name inside info, so info must stay unchanged until
        // CreateInputLayout returns.
        elements.push_back({e.semantic.c_str(), e.semanticIndex, FormatOf(e), 0,
                            D3D11_APPEND_ALIGNED_ELEMENT, D3D11_INPUT_PER_VERTEX_DATA, 0});
    }
    ID3D11InputLayout* layout = nullptr;
    const HRESULT hr = rig.device->CreateInputLayout(
        elements.data(), static_cast<UINT>(elements.size()), data, size, &layout);
    // E_INVALIDARG is a proper refusal, as mutated semantics may not make a layout; the caller
    // does not draw without one. Another failure code is a finding.
    if (FAILED(hr) && hr != E_INVALIDARG) Fail("CreateInputLayout: " + std::to_string(hr));
    return layout;
}

// Lists the capability numbers from 0 up to GroupNonUniformQuad apart from the six named below.
// The list is built on the first call and then reused. It only steers which features are reported
// and does not decide whether an input fails.
const gw::spirv::ShaderLimits& FeatureLimits() {
    static const gw::spirv::ShaderLimits limits = [] {
        gw::spirv::ShaderLimits l;
        for (uint32_t c = 0; c <= spv::CapabilityGroupNonUniformQuad; ++c) {
            const auto capability = static_cast<spv::Capability>(c);
            if (capability != spv::CapabilityInt64 && capability != spv::CapabilityInt16 &&
                capability != spv::CapabilityInt8 && capability != spv::CapabilityFloat16 &&
                capability != spv::CapabilityGeometry && capability != spv::CapabilityTessellation)
                l.capabilities.push_back(capability);
        }
        return l;
    }();
    return limits;
}

}  // namespace

// libFuzzer calls this once before it runs inputs, so a device or rig that cannot be made stops
// the run here and is not blamed on an input.
extern "C" int LLVMFuzzerInitialize(int*, char***) {
    rig.Make();
    return 0;
}

// Holds the device to its answers: S_OK or E_INVALIDARG, and S_OK just for a blob that parses,
// keeps the container's rules and validates. A blob that does not parse is still handed to a
// create call, because the refusal is tested too.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ++counts.inputs;
    ShaderInfo info;
    std::string why;
    const bool parsed = gw::shader::ParseShaderBlob(data, size, &info, &why);
    // The stage the blob names, or one from its size when it cannot be read.
    const Stage stage = parsed ? info.stage : static_cast<Stage>(size % 3);
    gw::fuzz::Feature(40, parsed);
    // The reason the device's checks give for a blob that parses, as a feature (with the
    // limits of lavapipe; the device's own differ a little, which only changes a feature), and
    // the shape of a module they take. A blob that does not parse gives none: the checksum in
    // its reason, and each new byte of it, would each count as new, and the corpus filled with
    // damaged blobs (0.5 % of the inputs were taken).
    if (parsed) {
        const bool checked = gw::spirv::CheckShaderModule(info, FeatureLimits(), &why);
        if (checked)
            gw::fuzz::ModuleFeatures(info.spirv);
        else
            gw::fuzz::MessageFeatures(why);
    }

    // Stays E_FAIL if the stage matches none of the cases, which the check after the switch then
    // reports as a finding.
    HRESULT hr = E_FAIL;
    ID3D11ComputeShader* cs = nullptr;
    ID3D11VertexShader* vs = nullptr;
    ID3D11PixelShader* ps = nullptr;
    ID3D11InputLayout* layout = nullptr;
    switch (stage) {
        case Stage::Compute:
            hr = rig.device->CreateComputeShader(data, size, nullptr, &cs);
            break;
        case Stage::Vertex:
            hr = rig.device->CreateVertexShader(data, size, nullptr, &vs);
            // Made from the same bytes as the shader, since D3D11 checks the elements against that
            // shader's input signature.
            if (SUCCEEDED(hr)) layout = LayoutFor(info, data, size);
            break;
        case Stage::Pixel:
            hr = rig.device->CreatePixelShader(data, size, nullptr, &ps);
            break;
    }
    // Gives each stage its own pair of values: stage 2 taken is 2 * 256 + 1 = 513, and refused is
    // 512. The first blob taken for a stage is therefore a new feature, even when another stage
    // had one before.
    gw::fuzz::Feature(41, static_cast<uint32_t>(stage) << 8 | (hr == S_OK));
    // Compares with S_OK itself, so other success codes are findings as well, and so is an answer
    // that says the device was removed.
    if (hr != S_OK && hr != E_INVALIDARG) Fail("a create call answered " + std::to_string(hr));
    if (hr == S_OK && !parsed) Fail("a blob that does not parse was taken");
    if (hr == S_OK) {
        // What the device takes keeps the container's rules and passes the validator.
        std::string error;
        if (!gw::shader::CheckShaderInfo(info, &error))
            Fail("a blob taken breaks a rule: " + error);
        if (!gw::spirv::Validate(info.spirv, 2, &error))
            Fail("a module taken is not valid: " + error);
    }
    if (hr == S_OK) {
        ++counts.taken;
        // A vertex shader whose layout was refused counts as taken but is not drawn, and the same
        // goes for a module with a loop.
        if (!HasLoop(info.spirv) && (stage != Stage::Vertex || layout)) {
            ++counts.ran;
            if (cs) Dispatch(info, cs);
            if (vs || ps) Draw(info, vs, ps, layout);
        }
    }
    // Comes after Dispatch and Draw have unbound these objects; the ones that were not made are
    // null.
    Release(cs);
    Release(vs);
    Release(ps);
    Release(layout);
    return 0;
}

namespace {

// Draws a replacement for a number in one of three equally weighted ways: a value from the table,
// the old value moved by -2 to +2, or a number from 0 to 63. It may return the old value
// unchanged.
uint32_t Interesting(std::minstd_rand& random, uint32_t old) {
    static constexpr uint32_t kValues[] = {
        0,   1,   2,    3,    7,     8,     15,        16,         31,
        32,  33,  63,   64,   127,   128,   160,       167,        168,
        224, 255, 1024, 1025, 65535, 40194, 400000000, 0x7FFFFFFF, 0xFFFFFFFF};
    switch (random() % 3) {
        case 0:
            return kValues[random() % std::size(kValues)];
        case 1:
            // Unsigned arithmetic wraps, so an old value of 0 can become 0xFFFFFFFE or 0xFFFFFFFF,
            // which tests the upper end of the range as well.
            return old + static_cast<uint32_t>(random() % 5) - 2;
        default:
            return static_cast<uint32_t>(random() % 64);
    }
}

// The module as instructions, each with its opcode word first.
std::vector<std::vector<uint32_t>> Instructions(const std::vector<uint32_t>& words) {
    std::vector<std::vector<uint32_t>> out;
    for (size_t at = 5; at < words.size();) {
        const uint32_t count = words[at] >> 16;
        // A length of 0 or one that runs past the end stops the split, and the words from there on
        // are dropped. A caller that puts the list back with Words then writes a shorter module.
        if (count == 0 || at + count > words.size()) break;
        out.emplace_back(words.begin() + at, words.begin() + at + count);
        at += count;
    }
    return out;
}

// Puts the first five words of header, which must have that many, in front of the instructions.
// Lengths are taken over from each instruction's first word, so an edit that changes an
// instruction's size has to rewrite that word too.
std::vector<uint32_t> Words(const std::vector<uint32_t>& header,
                            const std::vector<std::vector<uint32_t>>& instructions) {
    std::vector<uint32_t> out(header.begin(), header.begin() + 5);
    for (const auto& inst : instructions) out.insert(out.end(), inst.begin(), inst.end());
    return out;
}

// OpDecorate holds its target in word 1, the decoration in word 2 and its number from word 3. The
// size test makes sure that word 3 exists, because callers read and write it after a true answer.
bool IsDecoration(const std::vector<uint32_t>& inst, spv::Decoration d) {
    return (inst[0] & 0xFFFF) == spv::OpDecorate && inst.size() >= 4 && inst[2] == uint32_t(d);
}

// Changes the container's description and leaves the module as it was, so the two can come to
// disagree, which the create calls have to notice. Of six draws, two go to the bindings, two to
// the signatures, one to the group size and one to the stage or entry point; a draw on an empty
// list changes nothing.
void EditContainer(ShaderInfo* info, std::minstd_rand& random) {
    // n must not be 0, as it is the divisor; the lists are tested for being empty before they are
    // picked from.
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    switch (random() % 6) {
        case 0:
        case 1:
            if (!info->bindings.empty()) {
                gw::shader::ResourceBinding& b = info->bindings[pick(info->bindings.size())];
                switch (random() % 6) {
                    case 0:
                        b.slot = Interesting(random, b.slot);
                        break;
                    case 1:
                        b.binding = Interesting(random, b.binding);
                        break;
                    case 2:
                        b.kind = static_cast<gw::shader::DescriptorKind>(pick(7));
                        break;
                    case 3:
                        b.registerClass = static_cast<gw::shader::RegisterClass>(pick(4));
                        break;
                    case 4:
                        // push_back may take an element of its own vector, but it can move the
                        // storage, so b must not be used after this.
                        info->bindings.push_back(b);
                        break;
                    default:
                        info->bindings.erase(info->bindings.begin() + pick(info->bindings.size()));
                        break;
                }
            }
            break;
        case 2:
        case 3: {
            auto& list = random() % 2 ? info->inputs : info->outputs;
            if (list.empty()) break;
            gw::shader::SignatureElement& e = list[pick(list.size())];
            switch (random() % 5) {
                case 0:
                    e.location = Interesting(random, e.location);
                    break;
                case 1:
                    // Gives 0 to 4, so a count of zero components is tried along with the real
                    // ones.
                    e.componentCount = static_cast<uint32_t>(pick(5));
                    break;
                case 2:
                    e.systemValue = !e.systemValue;
                    break;
                case 3:
                    e.semanticIndex = Interesting(random, e.semanticIndex);
                    break;
                default:
                    list.erase(list.begin() + pick(list.size()));
                    break;
            }
            break;
        }
        case 4:
            info->threadGroupSize[pick(3)] = Interesting(random, info->threadGroupSize[0]);
            break;
        default:
            if (random() % 2)
                info->stage = static_cast<Stage>(pick(3));
            else
                info->entryPoint = random() % 2 ? "main" : "";
            break;
    }
}

// Changes the module and leaves the container's description as it was. It works on a list of
// instructions that is joined again at the end, so inserting or removing one needs no shifting of
// words by hand.
void EditModule(ShaderInfo* info, std::minstd_rand& random) {
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    std::vector<std::vector<uint32_t>> instructions = Instructions(info->spirv);
    if (instructions.empty()) return;
    if (random() % 8 == 0) {
        // Picks word 1 to 4: version, generator, id bound or schema. The magic number in word 0 is
        // left alone. The edit is made in place, so returning here keeps the instructions as they
        // are.
        info->spirv[1 + pick(4)] = Interesting(random, info->spirv[1]);  // a header word
        return;
    }
    // Indices of the instructions that carry a plain number worth changing, not an id: four
    // decorations, 32-bit constants (four words), execution modes with three operands such as the
    // group size (six words), and capabilities.
    std::vector<size_t> numbered;
    for (size_t i = 0; i < instructions.size(); ++i) {
        const auto& inst = instructions[i];
        const auto op = static_cast<spv::Op>(inst[0] & 0xFFFF);
        if (IsDecoration(inst, spv::DecorationBinding) ||
            IsDecoration(inst, spv::DecorationDescriptorSet) ||
            IsDecoration(inst, spv::DecorationLocation) ||
            IsDecoration(inst, spv::DecorationBuiltIn) ||
            (op == spv::OpConstant && inst.size() == 4) ||
            (op == spv::OpExecutionMode && inst.size() == 6) || op == spv::OpCapability)
            numbered.push_back(i);
    }
    // Two times in three one of these is chosen, because an even pick over the whole module would
    // spend its edits on ids and code.
    if (!numbered.empty() && random() % 3 != 0) {
        std::vector<uint32_t>& inst = instructions[numbered[pick(numbered.size())]];
        if ((inst[0] & 0xFFFF) == spv::OpCapability && random() % 2) {
            // A copy is needed because inst refers into the list that the insert below shifts. The
            // new capability goes to the front, where SPIR-V wants capabilities to stand.
            std::vector<uint32_t> added = inst;
            added[1] = static_cast<uint32_t>(pick(72));
            instructions.insert(instructions.begin(), added);
        } else {
            inst.back() = Interesting(random, inst.back());
            // The last operand has just been changed, and the same number now goes to one of the
            // three. From 8 8 1 and a new 64 this makes 64 8 64, 8 64 64 or, if the last is picked
            // again, 8 8 64.
            if ((inst[0] & 0xFFFF) == spv::OpExecutionMode) inst[3 + pick(3)] = inst.back();
        }
    } else {
        std::vector<uint32_t>& chosen = instructions[pick(instructions.size())];
        switch (random() % 4) {
            case 0:
                // An instruction of one word has no operand to change. Word 0 is kept out of the
                // pick so that length and opcode stay as they are.
                if (chosen.size() > 1)
                    chosen[1 + pick(chosen.size() - 1)] = Interesting(random, chosen.back());
                break;
            case 1:
                // The copy is complete before the insert moves the list that chosen refers to. The
                // extra position in the pick allows the end of the module.
                instructions.insert(instructions.begin() + pick(instructions.size() + 1),
                                    std::vector<uint32_t>(chosen));
                break;
            case 2:
                // Picks afresh, so the instruction removed need not be the chosen one.
                instructions.erase(instructions.begin() + pick(instructions.size()));
                break;
            default:
                // The two picks may fall on the same instruction, and then nothing changes.
                std::swap(instructions[pick(instructions.size())],
                          instructions[pick(instructions.size())]);
                break;
        }
    }
    info->spirv = Words(info->spirv, instructions);
}

// Edits that keep the container and its module in agreement, so that new numbers reach the
// driver: a resource to another slot of its class, another group size, another location.
void EditBoth(ShaderInfo* info, std::minstd_rand& random) {
    auto pick = [&](size_t n) { return static_cast<size_t>(random() % n); };
    std::vector<std::vector<uint32_t>> instructions = Instructions(info->spirv);
    switch (random() % 3) {
        case 0: {
            if (info->bindings.empty()) return;
            gw::shader::ResourceBinding& b = info->bindings[pick(info->bindings.size())];
            // Mostly a slot of its class (or one past the last), now and then any number.
            const uint32_t slot =
                random() % 4 ? static_cast<uint32_t>(pick(gw::shader::SlotsOf(b.registerClass) + 1))
                             : Interesting(random, b.slot);
            // The distance between slot and binding number is kept. With slot 2 at binding 130 the
            // base is 128, so a move to slot 5 gives binding 133 in both the module and the
            // container.
            const uint32_t base = b.binding - b.slot;
            // The decorations must be matched against the old binding number, so the container's
            // entry is updated only after this loop.
            for (auto& inst : instructions)
                if (IsDecoration(inst, spv::DecorationBinding) && inst[3] == b.binding)
                    inst[3] = base + slot;
            b.slot = slot;
            b.binding = base + slot;
            break;
        }
        case 1: {
            if (info->stage != Stage::Compute) return;
            // Mostly a group the platform takes (X and Y to 1024, Z to 64, 1024 in all).
            uint32_t size[3] = {1, 1, 1};
            // Three times in four a power of two from 1 to 1024 on one axis, otherwise a number
            // from Interesting.
            size[pick(3)] = random() % 4 ? 1u << pick(11) : Interesting(random, 8);
            if (random() % 2) size[pick(3)] = 1u << pick(6);
            // The product is taken in 64 bits so that a huge number does not wrap to a small one.
            // Setting one axis to 1 may not be enough: 512 8 1 makes 4096 threads and stays so if
            // the third axis is picked, which leaves some groups over the limit to be refused.
            if (random() % 4 && size[0] * uint64_t(size[1]) * size[2] > 1024) size[pick(3)] = 1;
            // The group size stands both in the module's LocalSize mode and in the container, so
            // both are written from the same array.
            for (auto& inst : instructions)
                if ((inst[0] & 0xFFFF) == spv::OpExecutionMode && inst.size() == 6 &&
                    inst[2] == spv::ExecutionModeLocalSize)
                    std::copy(size, size + 3, inst.begin() + 3);
            std::copy(size, size + 3, info->threadGroupSize);
            break;
        }
        default: {
            auto& list = random() % 2 ? info->inputs : info->outputs;
            if (list.empty()) return;
            gw::shader::SignatureElement& e = list[pick(list.size())];
            const uint32_t location =
                random() % 4 ? static_cast<uint32_t>(pick(34)) : Interesting(random, e.location);
            // Inputs and outputs number their locations separately, so two decorations may hold
            // the same number; the break limits the edit to one of them.
            for (auto& inst : instructions)
                if (IsDecoration(inst, spv::DecorationLocation) && inst[3] == e.location) {
                    inst[3] = location;
                    break;
                }
            e.location = location;
            break;
        }
    }
    // Reached after the edits that went through; the early returns above leave the module and the
    // container as they were.
    info->spirv = Words(info->spirv, instructions);
}

}  // namespace

// libFuzzer calls this to change data in place, within a buffer of maxSize bytes, and takes the
// new length from the return value. The choices made here follow from seed alone.
extern "C" size_t LLVMFuzzerCustomMutator(uint8_t* data, size_t size, size_t maxSize,
                                          unsigned seed) {
    std::minstd_rand random(seed);
    ShaderInfo info;
    // About one input in 16 goes to libFuzzer's byte changes without being parsed, and so does a
    // blob that cannot be parsed, since there is no ShaderInfo to edit.
    if (random() % 16 == 0 || !gw::shader::ParseShaderBlob(data, size, &info)) {
        const size_t mutated = LLVMFuzzerMutate(data, size, maxSize);
        // Signing again seven times in eight lets the changed bytes get past the checksum to the
        // checks behind it; the rest keep a stale signature, so that refusal is tried too.
        if (random() % 8 != 0) gw::shader::SignShaderBlob(data, mutated);
        return mutated;
    }
    // Three times in four one edit, otherwise two, which can then act on each other. Of five draws
    // two go to EditBoth, two to EditModule and one to EditContainer.
    for (int edits = random() % 4 ? 1 : 2; edits > 0; --edits) {
        switch (random() % 5) {
            case 0:
            case 1:
                EditBoth(&info, random);
                break;
            case 2:
            case 3:
                EditModule(&info, random);
                break;
            default:
                EditContainer(&info, random);
                break;
        }
    }
    const std::vector<uint8_t> bytes = gw::shader::SerializeShaderBlob(info);
    // The edited blob can outgrow the buffer, for example after a binding or an instruction was
    // added. Then the edits are dropped, and libFuzzer changes the original bytes, which data
    // still holds.
    if (bytes.size() > maxSize) return LLVMFuzzerMutate(data, size, maxSize);
    std::memcpy(data, bytes.data(), bytes.size());
    return bytes.size();
}
