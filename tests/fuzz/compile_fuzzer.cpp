// libFuzzer target for the shader compile path: arbitrary bytes as HLSL source through glslang,
// the layout passes, reflection, the optimiser and the validator; then the container written
// and read back. The first byte picks the profile and flags, so every stage and both the
// optimised and the unoptimised path are reached. It must never crash, and its answer must be
// one of: code that the container parser accepts, or a failure with a message.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include <d3dcompiler.h>

#include "d3dx/hlsl_compiler.h"
#include "shader/shader_blob.h"

namespace {

struct Target {
    const char* profile;
    const char* entry;
};

constexpr Target kTargets[] = {
    {"cs_5_0", "CS"}, {"vs_5_0", "VS"}, {"ps_5_0", "PS"}, {"vs_4_0", "VS"}, {"ps_4_0", "PS"}};
constexpr uint32_t kFlags[] = {0, D3DCOMPILE_SKIP_OPTIMIZATION,
                               D3DCOMPILE_DEBUG | D3DCOMPILE_SKIP_OPTIMIZATION, D3DCOMPILE_DEBUG};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const Target& target = kTargets[data[0] % std::size(kTargets)];
    gw::d3dx::HlslSource source;
    source.fileName = "fuzz.hlsl";
    source.entryPoint = target.entry;
    source.profile = target.profile;
    source.flags = kFlags[(data[0] / std::size(kTargets)) % std::size(kFlags)];
    source.text.assign(reinterpret_cast<const char*>(data + 1), size - 1);

    const gw::d3dx::HlslResult result = gw::d3dx::CompileHlsl(source);
    if (!result.succeeded) {
        if (result.messages.empty()) std::abort();  // a failure must say why
        return 0;
    }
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
