// Writes the SPIR-V pass fuzzer's seeds: each compile seed compiled by the layer's compiler, as
// the module glslang gives (what the layout pass takes) and as the finished module (what uniform
// promotion and barrier relaxation take). Each is written as spirv_pass_fuzzer reads it: a
// selector byte, then the words. Sources that do not compile write nothing.
//   spirv_seed_maker HLSL_SEED_DIR OUT_DIR
#include <fstream>
#include <vector>

#include "compile_seeds.h"
#include "d3dx/glslang_front_end.h"

namespace {

namespace fs = std::filesystem;

void Write(const fs::path& path, const std::vector<uint32_t>& words) {
    std::ofstream out(path, std::ios::binary);
    const char selector = 0;
    out.write(&selector, 1);
    out.write(reinterpret_cast<const char*>(words.data()),
              static_cast<std::streamsize>(words.size() * 4));
}

}  // namespace

int main(int argc, char** argv) {
    return gw::fuzz::MakeSeedsFromCompileSeeds(
        argc, argv, "spirv_seed_maker", "SPIR-V seeds",
        [](const gw::fuzz::CompileSeed& seed, const fs::path& out) {
            if ((seed.selector / 20) % 2 != 0) return 0;  // the same module as with wave intrinsics
            gw::d3dx::HlslSource announced = seed.source;
            announced.defines = "#define GLINTWORK_WAVE_INTRINSICS 1\n";
            const gw::d3dx::FrontEndOutput raw =
                gw::d3dx::RunGlslang(announced, seed.target->stage);
            const gw::d3dx::HlslResult finished = gw::d3dx::CompileHlsl(seed.source);
            if (!raw.succeeded || !finished.succeeded) return 0;
            Write(out / (seed.path.stem().string() + ".glslang.spv"), raw.spirv);
            Write(out / (seed.path.stem().string() + ".spv"), finished.info.spirv);
            return 2;
        });
}
