// Shared by the Direct3D stand-in tests: a real device on the Vulkan driver, buffers made and
// read back the way the program does it, and kernels compiled from HLSL with
// D3DX11CompileFromFileW in a scratch folder (file names are relative to the working
// directory).
#pragma once

#include <gtest/gtest.h>

#include <d3d11.h>
#include <d3dx11.h>

#include "d3d11/com_object.h"

#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <vector>

namespace gw::test {

using d3d11::ComPtr;

class DeviceTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // A buffer; fails the test when creation fails.
    ComPtr<ID3D11Buffer> MakeBuffer(UINT byteWidth, D3D11_USAGE usage, UINT bindFlags,
                                    UINT cpuAccess = 0, UINT miscFlags = 0, UINT stride = 0,
                                    const void* initialData = nullptr);
    // A structured buffer bindable as SRV and UAV, like the program's kernel buffers.
    ComPtr<ID3D11Buffer> MakeStructured(UINT stride, UINT count, const void* data = nullptr);
    ComPtr<ID3D11Buffer> MakeDynamicConstants(UINT byteWidth);
    ComPtr<ID3D11ShaderResourceView> MakeSrv(ID3D11Buffer* buffer, UINT first, UINT count);
    ComPtr<ID3D11UnorderedAccessView> MakeUav(ID3D11Buffer* buffer, UINT first, UINT count);
    // Staging copy, blocking map for reading, the bytes.
    std::vector<uint8_t> ReadBack(ID3D11Buffer* buffer);
    template <typename T>
    std::vector<T> ReadBackAs(ID3D11Buffer* buffer) {
        std::vector<uint8_t> bytes = ReadBack(buffer);
        std::vector<T> out(bytes.size() / sizeof(T));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
        return out;
    }
    // WRITE_DISCARD map of a dynamic buffer, copy, unmap.
    void WriteDynamic(ID3D11Buffer* buffer, const void* data, size_t size);
    // Writes `source` to `name` in the scratch folder and compiles entry "CS" for profile.
    ComPtr<ID3D11ComputeShader> CompileKernel(const std::string& source,
                                              const std::string& name = "kernel.hlsl",
                                              UINT flags = 0, const char* profile = "cs_5_0");
    // Runs cs over groups x 1 x 1 groups, the views at t0 on and constants (when given) at b0,
    // and returns the count words it leaves in a structured buffer at u0.
    std::vector<uint32_t> RunKernel(ID3D11ComputeShader* cs, UINT count, UINT groups = 1,
                                    std::initializer_list<ID3D11ShaderResourceView*> views = {},
                                    ID3D11Buffer* constants = nullptr);
    // The same with input's words in a structured buffer at t0.
    std::vector<uint32_t> RunKernelOnWords(ID3D11ComputeShader* cs,
                                           const std::vector<uint32_t>& input, UINT count,
                                           UINT groups = 1, ID3D11Buffer* constants = nullptr);

    ComPtr<ID3D11Device> device;
    ComPtr<ID3D11DeviceContext> context;

  private:
    std::filesystem::path previous_;
    std::filesystem::path scratch_;
};

}  // namespace gw::test
