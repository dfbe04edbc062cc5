// What the device needs to know about a compiled shader, read back from its SPIR-V: the
// resources with their registers and bindings, the vertex-stage signatures with semantics, the
// compute thread-group size.
#pragma once

#include <string>

#include "spirv/direct3d_layout.h"
#include "spirv/module.h"
#include "shader/shader_blob.h"

namespace gw::d3dx {

// Fills everything of *info but spirv. The module must still carry the HLSL semantic
// decorations; layout gives the Direct3D sizes found by the layout pass. False with a reason
// for a resource the layer cannot bind.
bool ReflectShader(const spirv::Module& module, const spirv::LayoutReport& layout,
                   shader::ShaderInfo* info, std::string* error);

// "TEXCOORD1" -> ("TEXCOORD", 1); "POSITION" -> ("POSITION", 0). Upper-cases the name.
void SplitSemantic(const std::string& semantic, std::string* name, uint32_t* index);

}  // namespace gw::d3dx
