// ID3D11VertexShader and ID3D11PixelShader: the parsed compiled-shader container and the back
// end's shader made from it (which relinks a pixel shader to the vertex shader it is drawn
// with, since stages meet by semantic in Direct3D).
#pragma once

#include "d3d11/device_child.h"
#include "gpu/programs.h"
#include "shader/shader_blob.h"

#include <d3d11.h>

#include <memory>

namespace gw::d3d11 {

// What both stages share; `Interface` is the COM interface, `Iid` its IID.
template <typename Interface, const IID& Iid>
class GraphicsShader : public DeviceChild<Interface, Iid> {
  public:
    // Parses the blob (it must be of `stage`) and makes the back end's shader. E_INVALIDARG
    // for a blob that is not ours or not of this stage, E_FAIL when the back end refuses it.
    static HRESULT Create(Device* device, const void* bytecode, SIZE_T length, shader::Stage stage,
                          Interface** out);

    const shader::ShaderInfo& info() const { return shader_->info(); }
    const gpu::GraphicsShader& gpu() const { return *shader_; }

  protected:
    explicit GraphicsShader(Device* device) : DeviceChild<Interface, Iid>(device) {}
    ~GraphicsShader() override = default;

    std::unique_ptr<gpu::GraphicsShader> shader_;
};

class VertexShader final : public GraphicsShader<ID3D11VertexShader, IID_ID3D11VertexShader> {
  public:
    static HRESULT Create(Device* device, const void* bytecode, SIZE_T length,
                          ID3D11VertexShader** out) {
        return GraphicsShader::Create(device, bytecode, length, shader::Stage::Vertex, out);
    }

  private:
    friend class GraphicsShader<ID3D11VertexShader, IID_ID3D11VertexShader>;
    explicit VertexShader(Device* device) : GraphicsShader(device) {}
};

class PixelShader final : public GraphicsShader<ID3D11PixelShader, IID_ID3D11PixelShader> {
  public:
    static HRESULT Create(Device* device, const void* bytecode, SIZE_T length,
                          ID3D11PixelShader** out) {
        return GraphicsShader::Create(device, bytecode, length, shader::Stage::Pixel, out);
    }

  private:
    friend class GraphicsShader<ID3D11PixelShader, IID_ID3D11PixelShader>;
    explicit PixelShader(Device* device) : GraphicsShader(device) {}
};

inline VertexShader* AsVertexShader(ID3D11VertexShader* s) { return static_cast<VertexShader*>(s); }
inline PixelShader* AsPixelShader(ID3D11PixelShader* s) { return static_cast<PixelShader*>(s); }

}  // namespace gw::d3d11
