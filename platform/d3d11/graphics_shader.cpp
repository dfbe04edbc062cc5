// Vertex and pixel shaders: the read container (shader_bytecode.h) and the back end's shader.
#include "d3d11/graphics_shader.h"

#include "d3d11/report.h"
#include "d3d11/shader_bytecode.h"

#include <string>

namespace gw::d3d11 {

template <typename Interface, const IID& Iid>
HRESULT GraphicsShader<Interface, Iid>::Create(Device* device, const void* bytecode, SIZE_T length,
                                               shader::Stage stage, Interface** out) {
    shader::ShaderInfo info;
    const HRESULT read = ReadShaderBytecode(
        device, stage == shader::Stage::Vertex ? "CreateVertexShader" : "CreatePixelShader",
        bytecode, length, stage, &info);
    if (FAILED(read)) return read;
    std::string error;
    std::unique_ptr<gpu::GraphicsShader> made = device->gpu().CreateGraphicsShader(info, &error);
    if (!made) {
        Report(error);
        return E_INVALIDARG;  // bytecode the device will not take, as for compute shaders
    }
    if (!out) return S_FALSE;  // checked and made, then let go
    using Final = std::conditional_t<std::is_same_v<Interface, ID3D11VertexShader>, VertexShader,
                                     PixelShader>;
    auto* shader = new Final(device);
    shader->shader_ = std::move(made);
    *out = shader;
    return S_OK;
}

// The template's body is visible only in this source, so both versions must be instantiated here
// for users of the header to link.
template class GraphicsShader<ID3D11VertexShader, IID_ID3D11VertexShader>;
template class GraphicsShader<ID3D11PixelShader, IID_ID3D11PixelShader>;

}  // namespace gw::d3d11
