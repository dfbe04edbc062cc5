// HLSL source -> SPIR-V with Direct3D layouts, plus its reflection: glslang's HLSL front end,
// the layout post-passes, the SPIR-V optimiser and the validator, in that order.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "shader/shader_blob.h"

struct ID3DInclude;

namespace gw::d3dx {

// What one #include gave, in the order the preprocessor met them: the file's name in messages
// and its text, or why it could not be opened.
struct IncludedFile {
    bool opened = false;
    std::string name;
    std::string text;
    std::string error;
    std::string warnings;  // the dialect pass's, for this file
};

struct HlslSource {
    std::string fileName;  // as the caller gave it: messages say "fileName:line"
    std::string text;
    std::string entryPoint;
    std::string profile;  // vs_4_0, vs_5_0, ps_4_0, ps_5_0, cs_5_0 (and the 4_1 / cs_4_x variants)
    uint32_t flags = 0;   // D3DCOMPILE_* flags
    std::string defines;  // "#define NAME VALUE" lines put before the source
    // With no include handler every #include is refused; with one, the files it gave (read
    // before the front end runs, so that the handler is called in this process only).
    bool includesAllowed = false;
    std::vector<IncludedFile> includes;
    bool locatingCrash = false;  // a cut-down copy compiled to find where glslang crashed
    bool parseOnly = false;      // stop after parsing: whether a crash came later
};

struct HlslResult {
    bool succeeded = false;
    shader::ShaderInfo info;  // valid when succeeded
    std::string messages;     // errors, or the warnings of a successful compile; may be empty
};

// handler: the caller's include handler, D3D_COMPILE_STANDARD_FILE_INCLUDE, or null (every
// #include refused).
HlslResult CompileHlsl(const HlslSource& source, ID3DInclude* handler = nullptr);

}  // namespace gw::d3dx
