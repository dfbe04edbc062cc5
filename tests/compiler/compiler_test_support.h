// Shared by the compiler tests: each test runs in its own scratch folder (the compiler reads
// file names relative to the working directory), writes its HLSL there and compiles it with
// D3DX11CompileFromFileW exactly as the program does.
#pragma once

#include <gtest/gtest.h>

#include <d3dx11.h>

#include <filesystem>
#include <string>

#include "spirv/module.h"
#include "shader/shader_blob.h"

namespace gw::test {

struct Compiled {
    HRESULT hr = E_FAIL;
    bool hasCode = false;
    std::vector<uint8_t> code;   // the code blob's bytes
    std::string text;            // the error blob's text, "" when none came back
    bool textTerminated = true;  // the error blob ends in its only zero byte
    shader::ShaderInfo info;     // parsed from the code blob when there is one
};

// Calls D3DX11CompileFromFileW on a file name relative to the working directory.
Compiled CompileFile(const std::wstring& fileName, const char* entry, const char* profile,
                     UINT flags);

class CompilerTest : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    // Writes source to name in the scratch folder and compiles it.
    Compiled Compile(const std::string& name, const std::string& source, const char* entry,
                     const char* profile, UINT flags = D3DCOMPILE_SKIP_OPTIMIZATION);

  private:
    std::filesystem::path previous_;
    std::filesystem::path scratch_;
};

// The module of a compiled shader, for looking at its decorations.
spirv::Module ModuleOf(const shader::ShaderInfo& info);

// Type id behind the variable bound at a Vulkan binding (through the pointer).
uint32_t BoundType(const spirv::Module& module, uint32_t binding);

// Number of instructions with this opcode.
size_t CountOps(const spirv::Module& module, spv::Op op);

}  // namespace gw::test
