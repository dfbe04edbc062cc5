// libFuzzer target for the shader compile path: arbitrary bytes as HLSL source through glslang,
// the layout passes, reflection, the optimiser and the validator; then the container written
// and read back. It must never crash, and its answer must be one of: code that the container
// parser accepts, or a failure with a message.
//
// An input is one selector byte, the entry point's name up to the first newline (empty: the
// profile's usual name), then the source. The selector picks the profile, the flags (so both
// the optimised and the unoptimised path are reached) and whether the wave-intrinsics
// extension is on.
//
// glslang runs in a child process whose coverage front_end_child.cpp hands back, but glslang
// itself is a prebuilt library without coverage counters: what it did is seen only in what it
// answers, which answer_features.cpp turns into features (the kinds of message in a failure,
// the shape of a module). An input that makes glslang say or build something new is kept,
// which is what leads the fuzzer on into the layout passes.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>

#include <d3dcompiler.h>
#include <glintwork_hooks.h>

#include "d3dx/glslang_front_end.h"
#include "d3dx/hlsl_compiler.h"
#include "answer_features.h"
#include "compile_seeds.h"
#include "front_end_child.h"
#include "shader/shader_blob.h"

namespace {

constexpr const auto& kTargets = gw::fuzz::kCompileTargets;
constexpr uint32_t kFlags[] = {0, D3DCOMPILE_SKIP_OPTIMIZATION,
                               D3DCOMPILE_DEBUG | D3DCOMPILE_SKIP_OPTIMIZATION, D3DCOMPILE_DEBUG};

// The inputs that crashed glslang (contained, not ours), printed at the end (scripts/fuzz.sh
// prints every "fuzz stat:" line).
struct CrashCount {
    uint64_t inputs = 0, crashed = 0;
    ~CrashCount() {
        if (inputs == 0) return;
        std::fprintf(stderr,
                     "fuzz stat: inputs that crashed glslang, contained: %llu of %llu (in %llu of "
                     "%llu front-end runs, with the search for the line)\n",
                     static_cast<unsigned long long>(crashed),
                     static_cast<unsigned long long>(inputs),
                     static_cast<unsigned long long>(gw::fuzz::ContainedFrontEndCrashes()),
                     static_cast<unsigned long long>(gw::fuzz::FrontEndChildren()));
    }
} crashCount;

// Where the inputs that crashed glslang go (GLINTWORK_FUZZ_GLSLANG_CRASHES, set by
// scripts/fuzz.sh): kept for reporting, not as findings of ours.
void KeepGlslangCrash(const uint8_t* data, size_t size) {
    static const char* folder = std::getenv("GLINTWORK_FUZZ_GLSLANG_CRASHES");
    if (!folder || !*folder) return;
    char name[64];
    std::snprintf(
        name, sizeof name, "/glslang-crash-%016zx",
        std::hash<std::string_view>{}(std::string_view(reinterpret_cast<const char*>(data), size)));
    const std::string path = std::string(folder) + name;
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) return;
    if (write(fd, data, size) != static_cast<ssize_t>(size)) unlink(path.c_str());
    close(fd);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const unsigned selector = data[0];
    const gw::fuzz::CompileTarget& target = kTargets[selector % std::size(kTargets)];
    const bool waveIntrinsics = (selector / (std::size(kTargets) * std::size(kFlags))) % 2 == 0;
    const std::string_view rest(reinterpret_cast<const char*>(data + 1), size - 1);
    const size_t newline = rest.find('\n');
    const std::string_view entry = rest.substr(0, newline == std::string_view::npos ? 0 : newline);
    if (entry.size() > 64) return 0;
    gw::d3dx::HlslSource source;
    source.fileName = "fuzz.hlsl";
    source.entryPoint = entry.empty() ? target.entry : std::string(entry);
    source.profile = target.profile;
    source.flags = kFlags[(selector / std::size(kTargets)) % std::size(kFlags)];
    source.text = newline == std::string_view::npos ? std::string(rest)
                                                    : std::string(rest.substr(newline + 1));

    // The compiler looks for wave-intrinsic calls in the child, where a fault of that scan would
    // pass for a glslang crash: it runs here too, on the raw text.
    gw::d3dx::WaveIntrinsicCallErrors(source.text, source.fileName, source.profile);

    const uint64_t crashesBefore = gw::fuzz::ContainedFrontEndCrashes();
    if (!waveIntrinsics) gw::hooks::SetWaveIntrinsicsExtension(false);
    const gw::d3dx::HlslResult result = gw::d3dx::CompileHlsl(source);
    if (!waveIntrinsics) gw::hooks::SetWaveIntrinsicsExtension(true);
    ++crashCount.inputs;
    if (gw::fuzz::ContainedFrontEndCrashes() != crashesBefore) {
        ++crashCount.crashed;
        KeepGlslangCrash(data, size);
    }

    gw::fuzz::MessageFeatures(result.messages);
    if (!result.succeeded) {
        if (result.messages.empty()) std::abort();  // a failure must say why
        return 0;
    }
    gw::fuzz::ModuleFeatures(result.info.spirv);
    const std::vector<uint8_t> bytes = gw::shader::SerializeShaderBlob(result.info);
    gw::shader::ShaderInfo back;
    if (!gw::shader::ParseShaderBlob(bytes.data(), bytes.size(), &back) ||
        back.spirv != result.info.spirv)
        std::abort();
    // Any cut of a valid container is refused, never misread.
    if (gw::shader::ParseShaderBlob(bytes.data(), bytes.size() - 1 - (size % (bytes.size() - 1)),
                                    &back))
        std::abort();
    return 0;
}
