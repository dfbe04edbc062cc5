// The bytecode handed to Create*Shader and CreateInputLayout: the compiled-shader container,
// its signature, its own rules, and its module against the container and the device. A blob
// that fails any of them is refused with E_INVALIDARG and one line that says why, before any
// of it indexes a table or reaches the driver.
#pragma once

#include "shader/shader_blob.h"

#include <d3d11.h>

namespace gw::d3d11 {

class Device;

// S_OK with *out filled, or E_INVALIDARG. `call` names the API call in the line
// ("CreatePixelShader"); `stage` is the stage the blob must be of.
HRESULT ReadShaderBytecode(Device* device, const char* call, const void* bytecode, SIZE_T length,
                           shader::Stage stage, shader::ShaderInfo* out);
// The same, also taking a container that holds only signatures (CreateInputLayout's input
// signature part), whose rules are checked without a module.
HRESULT ReadShaderSignature(Device* device, const char* call, const void* bytecode, SIZE_T length,
                            shader::Stage stage, shader::ShaderInfo* out);

}  // namespace gw::d3d11
