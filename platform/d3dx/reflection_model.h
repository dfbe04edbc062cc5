// What D3DReflect reports about a compiled shader, as plain data read from the container: the
// constant buffers with their variables and types in Direct3D's packing, the bound resources,
// the signatures, the thread-group size and instruction counts. d3d_reflect.cpp hands it out
// through the reflection interfaces.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <d3d11shader.h>

#include "shader/shader_blob.h"

namespace gw::d3dx {

struct ReflectedType {
    D3D_SHADER_VARIABLE_CLASS variableClass = D3D_SVC_SCALAR;
    D3D_SHADER_VARIABLE_TYPE type = D3D_SVT_VOID;
    uint32_t rows = 0;
    uint32_t columns = 0;
    uint32_t elements = 0;  // array length (all dimensions), 0 when not an array
    uint32_t offset = 0;    // a member's offset in its struct
    uint32_t size = 0;      // bytes covered in a constant buffer, the whole array included
    uint32_t elementSize = 0;  // bytes covered by one element (size, when not an array)
    std::string name;       // "float4", "float3x4", the struct's name
    std::vector<std::string> memberNames;
    std::vector<ReflectedType> members;
};

struct ReflectedVariable {
    std::string name;
    uint32_t startOffset = 0;
    uint32_t size = 0;
    uint32_t flags = 0;  // D3D_SVF_*
    ReflectedType type;
};

struct ReflectedConstantBuffer {
    std::string name;
    uint32_t size = 0;
    uint32_t flags = 0;  // D3D_CBF_*
    std::vector<ReflectedVariable> variables;
};

struct ReflectedBinding {
    std::string name;
    D3D11_SHADER_INPUT_BIND_DESC desc{};  // desc.Name is set when handed out
};

struct ReflectedParameter {
    std::string semantic;
    D3D11_SIGNATURE_PARAMETER_DESC desc{};  // desc.SemanticName is set when handed out
};

struct ReflectedShader {
    D3D11_SHADER_DESC desc{};  // the counts and Version; Creator is set when handed out
    std::vector<ReflectedConstantBuffer> constantBuffers;
    std::vector<ReflectedBinding> bindings;
    std::vector<ReflectedParameter> inputs;
    std::vector<ReflectedParameter> outputs;
    uint32_t threadGroupSize[3] = {0, 0, 0};
    D3D_FEATURE_LEVEL minFeatureLevel = D3D_FEATURE_LEVEL_11_0;
    uint32_t conversionInstructions = 0;
    uint32_t bitwiseInstructions = 0;
    uint32_t movcInstructions = 0;
};

// Reads the module of a parsed container. False with a reason when the module cannot be read.
bool BuildReflection(const shader::ShaderInfo& info, ReflectedShader* out, std::string* error);

}  // namespace gw::d3dx
