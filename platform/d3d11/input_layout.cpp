// ID3D11InputLayout: element checks, matching to shader inputs, vertex attributes.
#include "d3d11/input_layout.h"

#include "d3d11/shader_bytecode.h"
#include "gpu/descriptions.h"

#include <algorithm>
#include <cctype>

namespace gw::d3d11 {

namespace {

constexpr UINT kMaxInputSlots = 16;
constexpr UINT kMaxElements = 32;
constexpr uint64_t kMaxVertexBytes = 2048;  // Direct3D 11's largest vertex structure

// Semantic names compare without regard to case.
std::string UpperCase(const char* name) {
    std::string out(name);
    // The cast to unsigned char matters because toupper is undefined for negative values, which a
    // plain char may hold.
    for (char& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

const InputElement* FindElement(const std::vector<InputElement>& elements,
                                const shader::SignatureElement& input) {
    for (const InputElement& e : elements) {
        if (e.semantic == input.semantic && e.semanticIndex == input.semanticIndex) return &e;
    }
    return nullptr;
}

}  // namespace

HRESULT InputLayout::Create(Device* device, const D3D11_INPUT_ELEMENT_DESC* descs, UINT count,
                            const void* bytecode, SIZE_T length, ID3D11InputLayout** out) {
    if ((count > 0 && !descs) || count > kMaxElements || !bytecode) return E_INVALIDARG;
    shader::ShaderInfo vertex;
    // A vertex shader, or its input signature alone (D3DGetBlobPart).
    const HRESULT read = ReadShaderSignature(device, "CreateInputLayout", bytecode, length,
                                             shader::Stage::Vertex, &vertex);
    if (FAILED(read)) return read;

    std::vector<InputElement> elements;
    uint32_t slotEnd[kMaxInputSlots] = {};  // where the next appended element of a slot starts
    for (UINT i = 0; i < count; ++i) {
        const D3D11_INPUT_ELEMENT_DESC& d = descs[i];
        if (!d.SemanticName || d.InputSlot >= kMaxInputSlots) return E_INVALIDARG;
        InputElement e;
        e.semantic = UpperCase(d.SemanticName);
        e.semanticIndex = d.SemanticIndex;
        e.format = d.Format;
        if (!gpu::IsVertexFormat(d.Format)) return E_INVALIDARG;
        e.slot = d.InputSlot;
        e.offset = d.AlignedByteOffset == D3D11_APPEND_ALIGNED_ELEMENT ? slotEnd[d.InputSlot]
                                                                       : d.AlignedByteOffset;
        // Every element lies inside the largest vertex Direct3D has, appended ones included.
        if (e.offset % 4 != 0 || uint64_t(e.offset) + gpu::TexelBytes(d.Format) > kMaxVertexBytes)
            return E_INVALIDARG;
        switch (d.InputSlotClass) {
            case D3D11_INPUT_PER_VERTEX_DATA:
                if (d.InstanceDataStepRate != 0) return E_INVALIDARG;
                break;
            case D3D11_INPUT_PER_INSTANCE_DATA:
                // One step per instance is all that plain Vulkan vertex input can do.
                if (d.InstanceDataStepRate != 1) return E_INVALIDARG;
                e.perInstance = true;
                break;
            default:
                return E_INVALIDARG;
        }
        if (FindElement(elements, {e.semantic, e.semanticIndex})) return E_INVALIDARG;
        slotEnd[d.InputSlot] = e.offset + gpu::TexelBytes(d.Format);
        elements.push_back(std::move(e));
    }
    // Every input the shader reads must come from an element.
    for (const shader::SignatureElement& input : vertex.inputs) {
        if (!input.systemValue && !FindElement(elements, input)) return E_INVALIDARG;
    }
    if (!out) return S_FALSE;  // the description only
    *out = new InputLayout(device, std::move(elements));
    return S_OK;
}

bool InputLayout::AttributesFor(const shader::ShaderInfo& vertex,
                                std::vector<gpu::VertexAttribute>* attributes) const {
    attributes->clear();
    for (const shader::SignatureElement& input : vertex.inputs) {
        // System values do not come from vertex buffers, so they get no attribute.
        if (input.systemValue) continue;
        const InputElement* e = FindElement(elements_, input);
        // Possible even though Create checked the layout, because the shader bound now may not be
        // the one it was created with. The vector then holds only the matches found so far.
        if (!e) return false;
        // The output follows the shader's inputs, not the layout, so elements the shader does not
        // read are left out.
        attributes->push_back({input.location, e->slot, e->offset, e->format, e->perInstance});
    }
    return true;
}

}  // namespace gw::d3d11
