// HLSL source -> SPIR-V with Direct3D layouts, plus its reflection: glslang's HLSL front end,
// the layout post-passes, the SPIR-V optimiser and the validator, in that order.
#pragma once

#include <cstdint>
#include <string>

#include "shader/shader_blob.h"

namespace gw::d3dx {

struct HlslSource {
    std::string fileName;  // as the caller gave it: messages say "fileName:line"
    std::string text;
    std::string entryPoint;
    std::string profile;  // vs_4_0, vs_5_0, ps_4_0, ps_5_0, cs_5_0 (and the 4_1 / cs_4_x variants)
    uint32_t flags = 0;   // D3DCOMPILE_* flags
    std::string defines;  // "#define NAME VALUE" lines put before the source
};

struct HlslResult {
    bool succeeded = false;
    shader::ShaderInfo info;  // valid when succeeded
    std::string messages;     // errors, or the warnings of a successful compile; may be empty
};

HlslResult CompileHlsl(const HlslSource& source);

}  // namespace gw::d3dx
