// Reading a compiled shader handed to the device: parse and signature, then the device's checks.
#include "d3d11/shader_bytecode.h"

#include "d3d11/device.h"
#include "d3d11/report.h"
#include "shader/shader_rules.h"

#include <string>

namespace gw::d3d11 {
namespace {

// Takes a compiled blob through parsing, a stage check and a rule check, stopping at the first
// that fails and reporting the reason in one line. Both public entry points share one routine and
// differ only in whether a container holding just signatures is accepted. The caller's ShaderInfo
// is written only on success, so a refusal leaves it as it was.
const char* StageName(shader::Stage stage) {
    switch (stage) {
        case shader::Stage::Vertex:
            return "a vertex shader";
        case shader::Stage::Pixel:
            return "a pixel shader";
        case shader::Stage::Compute:
            return "a compute shader";
    }
    return "a shader";
}

HRESULT Read(Device* device, const char* call, const void* bytecode, SIZE_T length,
             shader::Stage stage, bool signatureOnlyAllowed, shader::ShaderInfo* out) {
    std::string why;
    shader::ShaderInfo info;
    // The short circuit keeps a null or empty blob away from the parsers; `info` is local, so a
    // half-finished parse stays here.
    const bool parsed =
        bytecode && length > 0 &&
        (signatureOnlyAllowed ? shader::ParseShaderSignature(bytecode, length, &info, &why)
                              : shader::ParseShaderBlob(bytecode, length, &info, &why));
    if (!bytecode || length == 0) {
        why = "no bytecode";
    } else if (!parsed) {
        // why says it
    } else if (info.stage != stage) {
        // Reads, for example, "the blob is a pixel shader, not a vertex shader".
        why = std::string("the blob is ") + StageName(info.stage) + ", not " + StageName(stage);
    } else if (info.spirv.empty() ? shader::CheckShaderInfo(info, &why)
                                  : device->gpu().CheckShader(info, &why)) {
        *out = std::move(info);
        return S_OK;
    }
    // Every refusal ends here with `why` filled in on the way; only success returns earlier.
    ReportFailure(call, "bytecode refused: " + why);
    return E_INVALIDARG;
}

}  // namespace

HRESULT ReadShaderBytecode(Device* device, const char* call, const void* bytecode, SIZE_T length,
                           shader::Stage stage, shader::ShaderInfo* out) {
    return Read(device, call, bytecode, length, stage, false, out);
}

HRESULT ReadShaderSignature(Device* device, const char* call, const void* bytecode, SIZE_T length,
                            shader::Stage stage, shader::ShaderInfo* out) {
    return Read(device, call, bytecode, length, stage, true, out);
}

}  // namespace gw::d3d11
