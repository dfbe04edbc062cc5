// Compute shaders: read the compiled container (shader_bytecode.h), make the back end's program once.
#include "d3d11/compute_shader.h"

#include "d3d11/report.h"
#include "d3d11/shader_bytecode.h"

#include <glintwork_hooks.h>

namespace gw::d3d11 {

// Parses the bytecode into a ShaderInfo, builds the back end's program from it and stores that in
// the shader object, giving up at the first step that fails. A shader handed to a caller therefore
// has a program, and the functions in gw::hooks rely on this: they test the shader for null, but
// not its program.
HRESULT ComputeShader::Create(Device* device, const void* bytecode, SIZE_T length,
                              ID3D11ComputeShader** out) {
    shader::ShaderInfo info;
    const HRESULT read = ReadShaderBytecode(device, "CreateComputeShader", bytecode, length,
                                            shader::Stage::Compute, &info);
    if (FAILED(read)) return read;
    ComPtr<ComputeShader> cs = ComPtr<ComputeShader>::Adopt(new ComputeShader(device));
    std::string error;
    cs->program_ = device->gpu().CreateComputeProgram(info, &error);
    if (!cs->program_) {
        // The blob parsed but the device will not run it: bad bytecode, as Direct3D sees it.
        ReportFailure("CreateComputeShader", error);
        return E_INVALIDARG;
    }
    // Without an out pointer the call serves as a test: the program was really built, S_FALSE
    // tells that it worked, and cs releases the shader on return.
    if (!out) return S_FALSE;
    *out = cs.detach();
    return S_OK;
}

}  // namespace gw::d3d11

namespace gw::hooks {

uint32_t PromotedSlots(ID3D11ComputeShader* shader) {
    return shader ? d3d11::AsComputeShader(shader)->program().lastPromotedSlots() : 0;
}

uint32_t UniformBlocks(ID3D11ComputeShader* shader, uint32_t slot) {
    return shader ? d3d11::AsComputeShader(shader)->program().lastUniformBlocks(slot) : 0;
}

uint32_t ComputePipelinesBuilt(ID3D11ComputeShader* shader, uint32_t* builtAhead) {
    const gpu::ComputeProgram* program =
        shader ? &d3d11::AsComputeShader(shader)->program() : nullptr;
    // Written for a null shader too, so the caller's variable is set on each path.
    if (builtAhead) *builtAhead = program ? program->pipelinesBuiltAhead() : 0;
    return program ? program->pipelinesBuilt() : 0;
}

bool ComputePipelineFromLastStart(ID3D11ComputeShader* shader, bool* fromDriverBinary) {
    // Cleared first because the && below skips the program, and with it any write to the flag,
    // when the shader is null.
    if (fromDriverBinary) *fromDriverBinary = false;
    return shader &&
           d3d11::AsComputeShader(shader)->program().pipelineFromLastStart(fromDriverBinary);
}

}  // namespace gw::hooks
