// The compile fuzzer's targets, and the loop of the tools that make other fuzzers' seeds from
// its seeds (make_hlsl_seeds.py's form: a selector byte, the entry point's name up to the first
// newline, empty for the profile's usual one, then the source).
#pragma once

#include <filesystem>
#include <functional>

#include "d3dx/hlsl_compiler.h"
#include "shader/shader_blob.h"

namespace gw::fuzz {

struct CompileTarget {
    const char* profile;
    const char* entry;  // the profile's usual entry point name
    shader::Stage stage;
};

// In the compile fuzzer's order: an input's selector byte, modulo their count, picks one.
inline constexpr CompileTarget kCompileTargets[] = {{"cs_5_0", "CS", shader::Stage::Compute},
                                                    {"vs_5_0", "VS", shader::Stage::Vertex},
                                                    {"ps_5_0", "PS", shader::Stage::Pixel},
                                                    {"vs_4_0", "VS", shader::Stage::Vertex},
                                                    {"ps_4_0", "PS", shader::Stage::Pixel}};

// One compile seed, as the source its selector's target compiles with the program's flags (0).
struct CompileSeed {
    std::filesystem::path path;
    unsigned selector = 0;
    const CompileTarget* target = nullptr;
    d3dx::HlslSource source;
};

// A seed maker's main, for "TOOL HLSL_SEED_DIR OUT_DIR": empties OUT_DIR, hands make every
// .seed file of HLSL_SEED_DIR with an entry point line, in the order of their names, and prints
// how many files make says it wrote ("12 <what> in OUT_DIR"). Returns main's exit status.
int MakeSeedsFromCompileSeeds(
    int argc, char** argv, const char* tool, const char* what,
    const std::function<int(const CompileSeed& seed, const std::filesystem::path& outDir)>& make);

}  // namespace gw::fuzz
