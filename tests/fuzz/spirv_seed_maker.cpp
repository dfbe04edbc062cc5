// Writes the SPIR-V pass fuzzer's seeds: each compile seed (make_hlsl_seeds.py's form: selector
// byte, entry point line, source) compiled by the layer's compiler, as the module glslang gives
// (what the layout pass takes) and as the finished module (what uniform promotion and barrier
// relaxation take). Each is written as spirv_pass_fuzzer reads it: a selector byte, then the
// words. Sources that do not compile write nothing.
//   spirv_seed_maker HLSL_SEED_DIR OUT_DIR
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "d3dx/glslang_front_end.h"
#include "d3dx/hlsl_compiler.h"

namespace {

namespace fs = std::filesystem;

struct Target {
    const char* profile;
    const char* entry;
    gw::shader::Stage stage;
};

// The compile fuzzer's targets, in its order.
constexpr Target kTargets[] = {{"cs_5_0", "CS", gw::shader::Stage::Compute},
                               {"vs_5_0", "VS", gw::shader::Stage::Vertex},
                               {"ps_5_0", "PS", gw::shader::Stage::Pixel},
                               {"vs_4_0", "VS", gw::shader::Stage::Vertex},
                               {"ps_4_0", "PS", gw::shader::Stage::Pixel}};

void Write(const fs::path& path, const std::vector<uint32_t>& words) {
    std::ofstream out(path, std::ios::binary);
    const char selector = 0;
    out.write(&selector, 1);
    out.write(reinterpret_cast<const char*>(words.data()),
              static_cast<std::streamsize>(words.size() * 4));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: spirv_seed_maker HLSL_SEED_DIR OUT_DIR\n");
        return 2;
    }
    const fs::path out = argv[2];
    fs::create_directories(out);
    for (const auto& old : fs::directory_iterator(out)) fs::remove(old.path());
    std::vector<fs::path> seeds;
    for (const auto& entry : fs::directory_iterator(argv[1]))
        if (entry.path().extension() == ".seed") seeds.push_back(entry.path());
    std::sort(seeds.begin(), seeds.end());
    int written = 0;
    for (const fs::path& seed : seeds) {
        std::ifstream in(seed, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        const size_t newline = bytes.find('\n');
        if (bytes.empty() || newline == std::string::npos) continue;
        const unsigned selector = static_cast<uint8_t>(bytes[0]);
        if ((selector / 20) % 2 != 0) continue;  // the same module as with wave intrinsics
        const Target& target = kTargets[selector % std::size(kTargets)];
        gw::d3dx::HlslSource source;
        source.fileName = seed.filename().string();
        source.profile = target.profile;
        source.entryPoint = newline > 1 ? bytes.substr(1, newline - 1) : target.entry;
        source.text = bytes.substr(newline + 1);
        source.flags = 0;

        gw::d3dx::HlslSource announced = source;
        announced.defines = "#define GLINTWORK_WAVE_INTRINSICS 1\n";
        const gw::d3dx::FrontEndOutput raw = gw::d3dx::RunGlslang(announced, target.stage);
        const gw::d3dx::HlslResult finished = gw::d3dx::CompileHlsl(source);
        if (!raw.succeeded || !finished.succeeded) continue;
        Write(out / (seed.stem().string() + ".glslang.spv"), raw.spirv);
        Write(out / (seed.stem().string() + ".spv"), finished.info.spirv);
        written += 2;
    }
    std::printf("%d SPIR-V seeds in %s\n", written, out.c_str());
    return 0;
}
