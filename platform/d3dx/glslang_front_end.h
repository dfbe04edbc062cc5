// glslang's HLSL front end: source text -> SPIR-V words with glslang's own layouts, plus its
// message log. The isolated form runs it in a forked child process, because glslang crashes
// on some malformed sources; a crash then becomes a compile error instead of ending the
// program that was about to show the compiler's text.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "d3dx/hlsl_compiler.h"
#include "shader/shader_blob.h"

namespace gw::d3dx {

struct FrontEndOutput {
    bool succeeded = false;
    std::vector<uint32_t> spirv;
    std::string log;  // glslang's messages ("ERROR: file:line: ..."), possibly with warnings only
};

// Runs glslang in this process.
FrontEndOutput RunGlslang(const HlslSource& source, shader::Stage stage);

// Runs glslang in a child process (falls back to this process when none can be started).
FrontEndOutput RunGlslangIsolated(const HlslSource& source, shader::Stage stage);

}  // namespace gw::d3dx
