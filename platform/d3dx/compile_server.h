// The compile server: one long-lived child process that runs glslang for this one. glslang
// crashes on some malformed sources and can take unbounded time and memory on others; in the
// server a crash, or a compile stopped by a bound, ends only the server, which the next compile
// starts again. The program starts it early (before its Vulkan device), so that glslang's
// one-time set-up runs beside the program's own.
#pragma once

#include <string>

#include "d3dx/glslang_front_end.h"
#include "d3dx/hlsl_compiler.h"

namespace gw::d3dx {

class IncludeAnswerer;

// Each compile's bounds, read from the environment at each compile: GLINTWORK_COMPILE_SECONDS
// of wall time (default 20) and GLINTWORK_COMPILE_MB of memory above what the server held
// before it (default 2048). 0, or a value that is not a whole number, means the default.
struct CompileBounds {
    unsigned seconds = 20;
    unsigned megabytes = 2048;
};
CompileBounds CompileBoundsNow();

// Starts the server if it is not running; compiles start it too.
void StartCompileServer();

// The server's process id, or -1 when none runs (for tests).
int CompileServerProcess();

// The front end in the server (see RunGlslangIsolated).
FrontEndOutput RunFrontEndInServer(const HlslSource& source, shader::Stage stage,
                                   bool waveIntrinsics);

// The include-gathering pass in the server, answering its questions with answerer; returns ""
// or the compile's error text when the server crashed or was stopped by a bound.
std::string GatherIncludesInServer(HlslSource* source, shader::Stage stage,
                                   IncludeAnswerer* answerer);

}  // namespace gw::d3dx
