// The same compile once: a compile's key is everything that decides its output, and a finished
// compile is kept under it in this process (the memo) and on disk (the shader cache), so that
// a compile met again, in this process or at a later start, is not done again.
//
// The shader cache is a folder of one file per compile: $GLINTWORK_SHADER_CACHE when it is set
// (0 turns the cache off), else $XDG_CACHE_HOME/glintwork, else ~/.cache/glintwork. Each entry
// carries its key and a digest of its contents and is checked when read (a damaged or truncated
// one is ignored, and the compile rewrites it); entries are written to a temporary file and
// renamed, so that programs starting at once never read half an entry; the folder is kept under
// GLINTWORK_SHADER_CACHE_MB (default 64), the entries used longest ago going first. Failed
// compiles are not kept.
#pragma once

#include <cstdint>
#include <string>

#include "d3dx/hlsl_compiler.h"

namespace gw::d3dx {

struct CompileKey {
    std::string hex;  // SHA-256 of everything below, as 64 hex digits
};

// source as the caller gave it; announced: with the defines the compile adds and the includes
// gathered; includeTranscript: what the include handler gave (GatherIncludes).
CompileKey KeyOfCompile(const HlslSource& source, const HlslSource& announced,
                        const std::string& includeTranscript, bool waveIntrinsics);

// GLINTWORK_SPIRV_OPTIMISER=1: the SPIR-V optimiser at every optimisation level, for
// comparisons (part of the key).
bool OptimiserAtEveryLevel();

// A kept compile, from the memo or the shader cache.
bool FindCompiled(const CompileKey& key, HlslResult* result);

// Keeps a successful compile in the memo and the shader cache.
void KeepCompiled(const CompileKey& key, const HlslResult& result);

// For tests: where each compile's answer came from, since the process started.
struct CompileCounts {
    uint64_t memo = 0;      // found in the memo
    uint64_t cache = 0;     // read from the shader cache
    uint64_t compiled = 0;  // kept after compiling
};
CompileCounts CompileCountsNow();

// For tests: empties the memo, so that the next compile looks in the shader cache.
void ForgetMemo();

// The shader cache's folder now ("" when it is off).
std::string ShaderCacheFolder();

}  // namespace gw::d3dx
