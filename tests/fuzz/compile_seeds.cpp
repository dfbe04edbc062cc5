// The seed makers' shared loop: arguments, the emptied output folder, each seed read and parsed.
#include "compile_seeds.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace gw::fuzz {

namespace fs = std::filesystem;

// Turns a folder of compile seeds into seeds for another fuzzer: the caller gives the conversion
// as make, and the loop around it does the rest. A seed's first byte picks the target, whose
// profile and usual entry name fill in the source that make gets, and make's return values add up
// to the printed count.
int MakeSeedsFromCompileSeeds(
    int argc, char** argv, const char* tool, const char* what,
    const std::function<int(const CompileSeed& seed, const fs::path& outDir)>& make) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s HLSL_SEED_DIR OUT_DIR\n", tool);
        return 2;
    }
    const fs::path out = argv[2];
    fs::create_directories(out);
    // OUT_DIR is emptied before HLSL_SEED_DIR is listed, so the two must be different folders.
    for (const auto& old : fs::directory_iterator(out)) fs::remove(old.path());
    std::vector<fs::path> paths;
    for (const auto& entry : fs::directory_iterator(argv[1]))
        if (entry.path().extension() == ".seed") paths.push_back(entry.path());
    std::sort(paths.begin(), paths.end());
    int written = 0;
    for (const fs::path& path : paths) {
        std::ifstream in(path, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        const size_t newline = bytes.find('\n');
        if (bytes.empty() || newline == std::string::npos) continue;
        CompileSeed seed;
        seed.path = path;
        seed.selector = static_cast<uint8_t>(bytes[0]);
        seed.target = &kCompileTargets[seed.selector % std::size(kCompileTargets)];
        seed.source.fileName = path.filename().string();
        seed.source.profile = seed.target->profile;
        // A selector byte, then "Main" and a newline, puts the newline at 5 and takes bytes 1 to
        // 4; a newline at 1 means an empty name.
        seed.source.entryPoint = newline > 1 ? bytes.substr(1, newline - 1) : seed.target->entry;
        seed.source.text = bytes.substr(newline + 1);
        seed.source.flags = 0;
        written += make(seed, out);
    }
    std::printf("%d %s in %s\n", written, what, out.c_str());
    return 0;
}

}  // namespace gw::fuzz
