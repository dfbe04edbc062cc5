// Runs the real ray kernel (ComputeRay.hlsl compiled by the stand-in's compiler) on the
// Vulkan layer for given inputs, bound the way the program binds it, and reads its words back.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include <d3d11.h>

#include "tests/render/cpu_renderer.h"

namespace gw::render {

class GpuKernel {
  public:
    GpuKernel() = default;
    ~GpuKernel();
    GpuKernel(const GpuKernel&) = delete;
    GpuKernel& operator=(const GpuKernel&) = delete;

    // Creates a device and compiles the kernel file with `defines` (name, value) set; on failure
    // `error` says why.
    bool Init(const std::string& kernelPath, std::string* error,
              const std::vector<std::pair<std::string, std::string>>& defines = {});

    // One dispatch of width x height groups over the inputs; the words, top row first.
    std::vector<uint32_t> Run(const KernelInputs& in, int width, int height);

  private:
    ID3D11Device* device_ = nullptr;
    ID3D11DeviceContext* context_ = nullptr;
    ID3D11ComputeShader* kernel_ = nullptr;
};

}  // namespace gw::render
