// Writes the create fuzzer's seeds: each compile seed (make_hlsl_seeds.py's form: selector
// byte, entry point line, source) compiled by the layer's compiler into the code blob the
// compile calls return, as create_fuzzer reads it. Sources that do not compile write nothing.
//   blob_seed_maker HLSL_SEED_DIR OUT_DIR
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "d3dx/hlsl_compiler.h"
#include "shader/shader_blob.h"

namespace {

namespace fs = std::filesystem;

// The compile fuzzer's targets, in its order.
constexpr const char* kProfiles[] = {"cs_5_0", "vs_5_0", "ps_5_0", "vs_4_0", "ps_4_0"};
constexpr const char* kEntries[] = {"CS", "VS", "PS", "VS", "PS"};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: blob_seed_maker HLSL_SEED_DIR OUT_DIR\n");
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
        const unsigned target = static_cast<uint8_t>(bytes[0]) % std::size(kProfiles);
        gw::d3dx::HlslSource source;
        source.fileName = seed.filename().string();
        source.profile = kProfiles[target];
        source.entryPoint = newline > 1 ? bytes.substr(1, newline - 1) : kEntries[target];
        source.text = bytes.substr(newline + 1);
        source.flags = 0;
        const gw::d3dx::HlslResult compiled = gw::d3dx::CompileHlsl(source);
        if (!compiled.succeeded) continue;
        const std::vector<uint8_t> blob = gw::shader::SerializeShaderBlob(compiled.info);
        std::ofstream file(out / (seed.stem().string() + ".blob"), std::ios::binary);
        file.write(reinterpret_cast<const char*>(blob.data()),
                   static_cast<std::streamsize>(blob.size()));
        ++written;
    }
    std::printf("%d blob seeds in %s\n", written, out.c_str());
    return 0;
}
