// Writes the create fuzzer's seeds: each compile seed compiled by the layer's compiler into the
// code blob the compile calls return, as create_fuzzer reads it. Sources that do not compile
// write nothing.
//   blob_seed_maker HLSL_SEED_DIR OUT_DIR
#include <fstream>
#include <vector>

#include "compile_seeds.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
    return gw::fuzz::MakeSeedsFromCompileSeeds(
        argc, argv, "blob_seed_maker", "blob seeds",
        [](const gw::fuzz::CompileSeed& seed, const fs::path& out) {
            const gw::d3dx::HlslResult compiled = gw::d3dx::CompileHlsl(seed.source);
            if (!compiled.succeeded) return 0;
            const std::vector<uint8_t> blob = gw::shader::SerializeShaderBlob(compiled.info);
            std::ofstream file(out / (seed.path.stem().string() + ".blob"), std::ios::binary);
            file.write(reinterpret_cast<const char*>(blob.data()),
                       static_cast<std::streamsize>(blob.size()));
            return 1;
        });
}
