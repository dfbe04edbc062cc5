// glslang's HLSL front end: source text -> SPIR-V words with glslang's own layouts, plus its
// message log. The isolated form runs it in the compile server, because glslang crashes on
// some malformed sources and takes unbounded time or memory on others; a crash or a bound then
// becomes a compile error instead of ending the program that was about to show the compiler's
// text.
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
    bool crashed = false;  // the child running glslang ended without an answer
};

// Runs glslang in this process. With waveIntrinsics false, a call of a Wave* or Quad*
// intrinsic fails the compile with an error naming it and its line.
FrontEndOutput RunGlslang(const HlslSource& source, shader::Stage stage,
                          bool waveIntrinsics = true);

// Runs glslang in the compile server. A crash gives crashed and CrashText's message; a compile
// stopped by its time or memory bound gives an error naming the bound.
FrontEndOutput RunGlslangIsolated(const HlslSource& source, shader::Stage stage,
                                  bool waveIntrinsics = true);

// The message for a front end that crashed on source (signal 0 when it ended otherwise): it
// names the last line the compiler reached, found by compiling ever shorter beginnings of the
// source in the server (started again after each crash), and says the fault is the compiler's.
std::string CrashText(const HlslSource& source, shader::Stage stage, bool waveIntrinsics,
                      int signal);

// The error lines for the wave-intrinsic calls in preprocessed HLSL (glslang's preprocessor
// output: comments gone, lines kept, "#line" directives where the numbering jumps); "" when
// there are none.
std::string WaveIntrinsicCallErrors(const std::string& preprocessed, const std::string& fileName,
                                    const std::string& profile);

}  // namespace gw::d3dx
