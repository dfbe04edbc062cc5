// ID3D11VertexShader and ID3D11PixelShader: the parsed compiled-shader container, the Vulkan
// shader module and the layout bindings the shader's resources need. A pixel shader also keeps
// one rewritten module per vertex-shader output arrangement it has been drawn with, because
// stages meet by location in Vulkan and by semantic in Direct3D.
#pragma once

#include "d3d11/device_child.h"
#include "shader/shader_blob.h"
#include "vulkan/vk_descriptors.h"
#include "vulkan/vk_handles.h"

#include <d3d11.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

namespace gw::d3d11 {

// What both stages share; `Interface` is the COM interface, `Iid` its IID.
template <typename Interface, const IID& Iid>
class GraphicsShader : public DeviceChild<Interface, Iid> {
  public:
    const shader::ShaderInfo& info() const { return info_; }
    VkShaderModule module() const { return module_.get(); }
    const std::vector<vk::LayoutBinding>& layoutBindings() const { return layoutBindings_; }

  protected:
    explicit GraphicsShader(Device* device) : DeviceChild<Interface, Iid>(device) {}
    // Parses the blob (it must be of `stage`) and makes the module. E_INVALIDARG for a blob
    // that is not ours or not of this stage, E_FAIL when Vulkan refuses the module.
    HRESULT Init(const void* bytecode, SIZE_T length, shader::Stage stage);
    // Forgets pipelines made with `module` and retires it.
    void RetireModule(vk::UniqueShaderModule& module);

    shader::ShaderInfo info_;
    vk::UniqueShaderModule module_;
    std::vector<vk::LayoutBinding> layoutBindings_;
};

class VertexShader final : public GraphicsShader<ID3D11VertexShader, IID_ID3D11VertexShader> {
  public:
    static HRESULT Create(Device* device, const void* bytecode, SIZE_T length,
                          ID3D11VertexShader** out);

  private:
    explicit VertexShader(Device* device) : GraphicsShader(device) {}
    ~VertexShader() override;
};

class PixelShader final : public GraphicsShader<ID3D11PixelShader, IID_ID3D11PixelShader> {
  public:
    static HRESULT Create(Device* device, const void* bytecode, SIZE_T length,
                          ID3D11PixelShader** out);

    // The module whose inputs sit at the locations where `vertex` writes the same semantics;
    // VK_NULL_HANDLE with *error on failure.
    VkShaderModule ModuleFor(const shader::ShaderInfo& vertex, std::string* error);

  private:
    explicit PixelShader(Device* device) : GraphicsShader(device) {}
    ~PixelShader() override;

    using LocationMap = std::vector<std::pair<uint32_t, uint32_t>>;
    std::map<LocationMap, vk::UniqueShaderModule> linked_;
};

// Location moves (pixel input -> vertex output) that link `pixel` to `vertex` by semantic
// name and index; inputs already in place and inputs the vertex shader lacks are not listed.
std::vector<std::pair<uint32_t, uint32_t>> LinkLocations(const shader::ShaderInfo& vertex,
                                                         const shader::ShaderInfo& pixel);

inline VertexShader* AsVertexShader(ID3D11VertexShader* s) { return static_cast<VertexShader*>(s); }
inline PixelShader* AsPixelShader(ID3D11PixelShader* s) { return static_cast<PixelShader*>(s); }

}  // namespace gw::d3d11
