// What the compiler says when glslang crashes: where it was, and that the fault is its own.
// The place is the shortest beginning of the source, in whole lines, that still crashes it;
// glslang reads a source front to back, so that is the last line it reached. A crash is rare
// and the search takes a few compiles of about a millisecond each.
#include <string>

#include "d3dx/glslang_front_end.h"

namespace gw::d3dx {

std::string CrashText(const HlslSource& source, shader::Stage stage, bool waveIntrinsics,
                      int signal) {
    // The offset just past each line's end.
    std::vector<size_t> lineEnds;
    for (size_t at = source.text.find('\n'); at != std::string::npos;
         at = source.text.find('\n', at + 1))
        lineEnds.push_back(at + 1);
    if (lineEnds.empty() || lineEnds.back() < source.text.size())
        lineEnds.push_back(source.text.size());

    HlslSource cut = source;
    cut.locatingCrash = true;
    auto crashesWithin = [&](size_t lines) {
        cut.text = source.text.substr(0, lineEnds[lines - 1]);
        return RunGlslangIsolated(cut, stage, waveIntrinsics).crashed;
    };
    size_t low = 1, high = lineEnds.size();  // the whole source crashes
    while (low < high) {
        const size_t middle = low + (high - low) / 2;
        if (crashesWithin(middle))
            high = middle;
        else
            low = middle + 1;
    }
    return "ERROR: " + source.fileName + ": the HLSL compiler (glslang) crashed on this source" +
           (signal ? " (signal " + std::to_string(signal) + ")" : std::string()) + " at " +
           source.fileName + ":" + std::to_string(low) +
           ", the last line it reached. The fault is the compiler's, not necessarily the "
           "shader's: changing the code on that line may get past it\n";
}

}  // namespace gw::d3dx
