// One HLSL entry point to a finished module for the device:
//   glslang front end (in the compile server) -> Direct3D layouts -> reflection -> the
//   profile's limits -> optimiser (at every optimisation level but 0) -> semantic decorations
//   stripped -> validation with scalar block layout. Every message leaves in the platform's
//   form (compile_messages.h).
#include "d3dx/hlsl_compiler.h"

#include <atomic>

#include <spirv-tools/optimizer.hpp>

#include <d3dcompiler.h>
#include <glintwork_hooks.h>

#include "d3dx/class_lowering.h"
#include "d3dx/compile_cache.h"
#include "d3dx/compile_messages.h"
#include "d3dx/glslang_front_end.h"
#include "d3dx/hlsl_dialect.h"
#include "d3dx/include_files.h"
#include "d3dx/packoffset_scan.h"
#include "d3dx/shader_limits.h"
#include "d3dx/shader_reflection.h"
#include "spirv/direct3d_layout.h"
#include "spirv/hlsl_decorations.h"
#include "spirv/hlsl_remainders.h"
#include "spirv/module.h"
#include "spirv/offset_unroll.h"
#include "spirv/validate.h"

namespace gw::d3dx {
namespace {

// Compiles one HLSL entry point by driving a chain of passes that stops at the first failure.
// CompileHlsl looks up the profile, prepares a private copy of the source (macro, dialect
// rewrites, gathered includes) and gives it to the isolated front end. The resulting words
// alternate between two forms: a parsed Module for layout, reflection and stripping, and raw words
// for unrolling, optimising and validating. Once the front end has run, a failure message starts
// with the warnings collected so far. This flag is the one piece of mutable state that compiles
// share, and CompileHlsl loads it once per call.
std::atomic<bool> waveIntrinsicsExtension{true};

struct Profile {
    const char* name;
    shader::Stage stage;
    bool level9 = false;  // compiled as its 4.0 parent, with feature level 9's limits
};

// Entries that leave out the third value get level9 = false from the member's initialiser.
constexpr Profile kProfiles[] = {
    {"vs_4_0", shader::Stage::Vertex},
    {"vs_4_1", shader::Stage::Vertex},
    {"vs_5_0", shader::Stage::Vertex},
    {"ps_4_0", shader::Stage::Pixel},
    {"ps_4_1", shader::Stage::Pixel},
    {"ps_5_0", shader::Stage::Pixel},
    {"cs_4_0", shader::Stage::Compute},
    {"cs_4_1", shader::Stage::Compute},
    {"cs_5_0", shader::Stage::Compute},
    {"vs_4_0_level_9_1", shader::Stage::Vertex, true},
    {"vs_4_0_level_9_3", shader::Stage::Vertex, true},
    {"ps_4_0_level_9_1", shader::Stage::Pixel, true},
    {"ps_4_0_level_9_3", shader::Stage::Pixel, true},
};

// The match is exact and case-sensitive. The pointer leads into the constant table, so it stays
// valid; null means an unknown profile.
const Profile* FindProfile(const std::string& name) {
    for (const Profile& p : kProfiles) {
        if (name == p.name) return &p;
    }
    return nullptr;
}

std::string ProfileList() {
    std::string list;
    for (const Profile& p : kProfiles) list += (list.empty() ? "" : ", ") + std::string(p.name);
    return list;
}

// Feature level 9 has no compute stage (no cs_4_0_level_9_* profile exists), and its shaders
// read no buffers but constant buffers and write none: no structured or raw buffers, no
// unordered-access views.
std::string Level9Error(const shader::ShaderInfo& info, const std::string& profile) {
    for (const shader::ResourceBinding& binding : info.bindings) {
        // Tested before the kind, so a binding that is both an unordered-access view and a storage
        // buffer is reported as a view.
        if (binding.registerClass == shader::RegisterClass::UnorderedAccess)
            return "'" + binding.name +
                   "': unordered-access views need feature level 10_0 or above, which " + profile +
                   " does not target";
        if (binding.kind == shader::DescriptorKind::StorageBuffer)
            return "'" + binding.name +
                   "': structured and raw buffers need feature level 10_0 or above, which " +
                   profile + " does not target";
    }
    return {};
}

HlslResult Failure(std::string messages) {
    HlslResult result;
    result.messages = std::move(messages);
    return result;
}

// Replaces *words only on success; on failure they stay as they were and *error holds the
// collected messages or a general one.
bool Optimise(std::vector<uint32_t>* words, std::string* error) {
    spvtools::Optimizer optimizer(SPV_ENV_VULKAN_1_2);
    std::string text;
    optimizer.SetMessageConsumer([&text](spv_message_level_t level, const char*,
                                         const spv_position_t&, const char* message) {
        // Lower levels are graver in SPIRV-Tools, so this keeps fatal, internal and plain errors
        // and drops warnings and information.
        if (level <= SPV_MSG_ERROR) {
            text += message;
            text += '\n';
        }
    });
    optimizer.RegisterPerformancePasses();
    spvtools::ValidatorOptions validatorOptions;
    // The module already carries Direct3D layouts, whose member offsets may break the validator's
    // stricter default block rules.
    validatorOptions.SetScalarBlockLayout(true);
    spvtools::OptimizerOptions options;
    options.set_run_validator(true);
    options.set_validator_options(validatorOptions);
    std::vector<uint32_t> optimised;
    if (!optimizer.Run(words->data(), words->size(), &optimised, options)) {
        *error = text.empty() ? "the SPIR-V optimiser failed" : text;
        return false;
    }
    *words = std::move(optimised);
    return true;
}

// The SPIR-V optimiser runs at every level but the lowest (D3DCOMPILE_OPTIMIZATION_LEVEL0)
// unless skipped. With the layer's device passes (the loops' abort look, group packing) the
// ray kernel ran 27 % slower without it on Mesa 25 (kernel 3.67 against 2.68 ms, interleaved
// A/B) and the gem cut 16 times finer 41-52 against 24-26 ms, for about 100 ms more of a
// compile that the shader cache keeps. GLINTWORK_SPIRV_OPTIMISER=1 runs it at every level but
// skipped, for comparisons.
bool RunsOptimiser(uint32_t flags) {
    if (flags & D3DCOMPILE_SKIP_OPTIMIZATION) return false;
    if (OptimiserAtEveryLevel()) return true;
    // LEVEL0 is bit 14 alone; LEVEL2 has bits 14 and 15, LEVEL3 bit 15, LEVEL1 neither.
    return (flags & (D3DCOMPILE_OPTIMIZATION_LEVEL2)) != D3DCOMPILE_OPTIMIZATION_LEVEL0;
}

// glslang's SPIR-V builder leaves out what it cannot translate, with one line of its own
// ("Missing functionality: unknown glslang aggregate"): the module would lack that code, so
// the compile fails instead.
void RefuseMissingFunctionality(FrontEndOutput* front, const std::string& fileName) {
    const std::string marker = "Missing functionality: ";
    std::string log;
    size_t begin = 0;
    while (begin < front->log.size()) {
        size_t end = front->log.find('\n', begin);
        if (end == std::string::npos) end = front->log.size();
        const std::string line = front->log.substr(begin, end - begin);
        begin = end + 1;
        if (line.rfind(marker, 0) == 0) {
            front->succeeded = false;
            log += "ERROR: " + fileName +
                   ": the HLSL compiler (glslang) cannot generate code for part of this source (" +
                   line.substr(marker.size()) + ")\n";
        } else {
            log += line + "\n";
        }
    }
    front->log = std::move(log);
}

}  // namespace

HlslResult CompileHlsl(const HlslSource& source, ID3DInclude* handler) {
    const SourceSpan file{source.fileName};
    const Profile* profile = FindProfile(source.profile);
    if (!profile) {
        return Failure(PlatformMessage(
            file, false, kLayerMessageCode,
            "unknown profile '" + source.profile + "' (supported: " + ProfileList() + ")"));
    }
    if (source.entryPoint.empty())
        return Failure(PlatformMessage(file, false, kLayerMessageCode, "no entry point named"));
    const bool optimise = RunsOptimiser(source.flags);

    // Every profile taken here is a 4.x or 5.x one, where wave intrinsics are this compiler's
    // extension, announced by a macro so that a kernel can do without them elsewhere.
    const bool waveIntrinsics = waveIntrinsicsExtension.load();
    HlslSource announced = source;
    if (waveIntrinsics) announced.defines += "#define GLINTWORK_WAVE_INTRINSICS 1\n";
    std::string dialectWarnings;
    announced.text = RewriteHlslDialect(source.text, source.fileName, &dialectWarnings);
    // Columns are counted in the text the user wrote (the dialect pass keeps lines, not
    // columns); an included file's is its rewritten text.
    MessageSources sources;
    sources.Add(source.fileName, &source.text);
    std::string transcript;
    if (std::string stopped = GatherIncludes(&announced, profile->stage, handler, &transcript);
        !stopped.empty())
        return Failure(ToPlatformMessages(dialectWarnings + stopped, sources, source.fileName));
    const CompileKey key = KeyOfCompile(source, announced, transcript, waveIntrinsics);
    if (HlslResult kept; FindCompiled(key, &kept)) return kept;
    for (const IncludedFile& included : announced.includes) {
        dialectWarnings += included.warnings;
        if (included.opened) sources.Add(included.name, &included.text);
    }
    if (HasDialectError(dialectWarnings))
        return Failure(ToPlatformMessages(dialectWarnings, sources, source.fileName));
    FrontEndOutput front = RunGlslangIsolated(announced, profile->stage, waveIntrinsics);
    if (front.crashed) {
        HlslSource parsing = announced;
        parsing.locatingCrash = true;
        parsing.parseOnly = true;
        const bool whileParsing =
            RunGlslangIsolated(parsing, profile->stage, waveIntrinsics).crashed;
        front.log = CrashMessage(front.log, whileParsing, sources, source.fileName);
    }
    if (front.succeeded) RefuseMissingFunctionality(&front, source.fileName);
    std::string log = ToPlatformMessages(dialectWarnings + front.log, sources, source.fileName);
    if (!front.succeeded) {
        return Failure(log.empty()
                           ? PlatformMessage(file, false, kLayerMessageCode, "compilation failed")
                           : log);
    }
    if ((source.flags & D3DCOMPILE_WARNINGS_ARE_ERRORS) && HasPlatformWarning(log)) {
        return Failure(log + PlatformMessage(file, false, kLayerMessageCode,
                                             "warnings are treated as errors"));
    }
    std::vector<uint32_t> words = std::move(front.spirv);

    // The layer's own failures, at the line of what they name when they name something.
    auto fail = [&](const std::string& error) {
        return Failure(log + ToPlatformMessages("ERROR: " + source.fileName + ": " + error + "\n",
                                                sources, source.fileName));
    };
    spirv::Module module;
    std::string error;
    spirv::LayoutReport layout;
    HlslResult result;
    std::set<std::string> userPacked;
    FindUserPackedBuffers(announced.text, &userPacked);
    for (const IncludedFile& included : announced.includes)
        FindUserPackedBuffers(included.text, &userPacked);
    if (!spirv::Module::Parse(words, &module, &error) ||
        !spirv::ApplyDirect3DLayout(&module, &layout, &error, userPacked) ||
        !ReflectShader(module, layout, &result.info, &error)) {
        return fail(error);
    }
    if (profile->level9) {
        error = Level9Error(result.info, source.profile);
        if (!error.empty()) return fail(error);
    }
    const std::string limits = CheckShaderLimits(module, result.info, source.profile,
                                                 source.entryPoint, source.fileName, sources);
    if (!limits.empty()) return Failure(log + limits);
    spirv::UseHlslRemainders(&module);
    words = module.Serialize();
    if (spirv::HasVariableImageOffset(words) && !spirv::UnrollForConstantOffsets(&words, &error))
        return fail(error);
    if (optimise && !Optimise(&words, &error)) return fail(error);
    if (!spirv::Module::Parse(words, &module, &error)) return fail(error);
    spirv::StripHlslDecorations(&module);
    result.info.spirv = module.Serialize();
    if (!spirv::Validate(result.info.spirv, &error))
        return fail("the generated SPIR-V is not valid: " + error);
    result.info.profile = source.profile;
    result.info.compileFlags = source.flags;
    result.succeeded = true;
    result.messages = log;
    KeepCompiled(key, result);
    return result;
}

}  // namespace gw::d3dx

namespace gw::hooks {

// Takes effect for compiles that load the flag afterwards; one already under way keeps the value
// it read.
void SetWaveIntrinsicsExtension(bool enabled) { d3dx::waveIntrinsicsExtension.store(enabled); }

}  // namespace gw::hooks
