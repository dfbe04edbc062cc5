// ID3D11InputLayout: the vertex elements, checked at creation against the vertex shader's
// inputs (by semantic name and index), and turned into the back end's vertex attributes for
// whichever vertex shader is bound when a draw is made.
#pragma once

#include "d3d11/device_child.h"
#include "shader/shader_blob.h"
#include "gpu/commands.h"

#include <d3d11.h>

#include <string>
#include <vector>

namespace gw::d3d11 {

struct InputElement {
    std::string semantic;  // upper case, as the shader reflection has it
    uint32_t semanticIndex = 0;
    DXGI_FORMAT format = DXGI_FORMAT_UNKNOWN;
    uint32_t slot = 0;
    uint32_t offset = 0;  // resolved (no D3D11_APPEND_ALIGNED_ELEMENT)
    bool perInstance = false;
};

class InputLayout final : public DeviceChild<ID3D11InputLayout, IID_ID3D11InputLayout> {
  public:
    // E_INVALIDARG for a bad element (no name, unknown format, slot out of range, duplicate
    // semantic) or when the shader reads an input that no element provides.
    static HRESULT Create(Device* device, const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                          const void* bytecode, SIZE_T length, ID3D11InputLayout** out);

    const std::vector<InputElement>& elements() const { return elements_; }

    // Attributes feeding `vertex`'s inputs. False when an input has no element.
    bool AttributesFor(const shader::ShaderInfo& vertex,
                       std::vector<gpu::VertexAttribute>* attributes) const;

  private:
    InputLayout(Device* device, std::vector<InputElement> elements)
        : DeviceChild(device), elements_(std::move(elements)) {}

    std::vector<InputElement> elements_;
};

inline InputLayout* AsInputLayout(ID3D11InputLayout* layout) {
    return static_cast<InputLayout*>(layout);
}

}  // namespace gw::d3d11
