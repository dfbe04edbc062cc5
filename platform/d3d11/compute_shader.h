// ID3D11ComputeShader: the parsed container and the back end's compute program, made at
// creation so that a dispatch only binds.
#pragma once

#include "d3d11/device_child.h"
#include "gpu/programs.h"

#include <d3d11.h>

#include <memory>

namespace gw::d3d11 {

class ComputeShader final : public DeviceChild<ID3D11ComputeShader, IID_ID3D11ComputeShader> {
  public:
    static HRESULT Create(Device* device, const void* bytecode, SIZE_T length,
                          ID3D11ComputeShader** out);

    gpu::ComputeProgram& program() const { return *program_; }

  private:
    explicit ComputeShader(Device* device) : DeviceChild(device) {}
    ~ComputeShader() override = default;

    std::unique_ptr<gpu::ComputeProgram> program_;
};

inline ComputeShader* AsComputeShader(ID3D11ComputeShader* shader) {
    return static_cast<ComputeShader*>(shader);
}

}  // namespace gw::d3d11
