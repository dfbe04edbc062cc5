// Drives glslang for one HLSL entry point and finishes the module for the device:
//   parse + link (HLSL rules, Vulkan 1.2, SPIR-V 1.5, registers shifted into one descriptor set)
//   -> SPIR-V -> Direct3D layouts -> reflection -> optimiser (unless skipped) -> semantic
//   decorations stripped -> validation with scalar block layout.
#include "d3dx/hlsl_compiler.h"

#include <cstring>
#include <mutex>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>
#include <spirv-tools/optimizer.hpp>

#include <d3dcompiler.h>

#include "d3dx/shader_reflection.h"
#include "d3dx/spirv_layout.h"
#include "d3dx/spirv_module.h"

namespace gw::d3dx {
namespace {

struct Profile {
    const char* name;
    EShLanguage stage;
};

constexpr Profile kProfiles[] = {
    {"vs_4_0", EShLangVertex},   {"vs_4_1", EShLangVertex},   {"vs_5_0", EShLangVertex},
    {"ps_4_0", EShLangFragment}, {"ps_4_1", EShLangFragment}, {"ps_5_0", EShLangFragment},
    {"cs_4_0", EShLangCompute},  {"cs_4_1", EShLangCompute},  {"cs_5_0", EShLangCompute},
};

const Profile* FindProfile(const std::string& name) {
    for (const Profile& p : kProfiles) {
        if (name == p.name) return &p;
    }
    return nullptr;
}

// There is no include handler: every #include fails with this text at its line.
class RefusingIncluder : public glslang::TShader::Includer {
public:
    IncludeResult* includeLocal(const char* headerName, const char*, size_t) override { return Refuse(headerName); }
    IncludeResult* includeSystem(const char* headerName, const char*, size_t) override { return Refuse(headerName); }
    void releaseInclude(IncludeResult* result) override {
        if (!result) return;
        delete static_cast<std::string*>(result->userData);
        delete result;
    }

private:
    static IncludeResult* Refuse(const char* headerName) {
        auto* text = new std::string(std::string("cannot include \"") + headerName +
                                     "\": #include is not supported (the compiler is called without an include handler)");
        return new IncludeResult("", text->c_str(), text->size(), text);
    }
};

void InitializeGlslangOnce() {
    static std::once_flag once;
    std::call_once(once, [] { glslang::InitializeProcess(); });
}

void Append(std::string* text, const char* more) {
    if (!more || !*more) return;
    *text += more;
    if (text->back() != '\n') *text += '\n';
}

bool HasWarningOrError(const std::string& text) {
    return text.find("WARNING") != std::string::npos || text.find("ERROR") != std::string::npos;
}

HlslResult Failure(std::string messages) {
    HlslResult result;
    result.messages = std::move(messages);
    return result;
}

bool Optimise(std::vector<uint32_t>* words, std::string* error) {
    spvtools::Optimizer optimizer(SPV_ENV_VULKAN_1_2);
    std::string text;
    optimizer.SetMessageConsumer([&text](spv_message_level_t level, const char*, const spv_position_t&, const char* message) {
        if (level <= SPV_MSG_ERROR) {
            text += message;
            text += '\n';
        }
    });
    optimizer.RegisterPerformancePasses();
    spvtools::ValidatorOptions validatorOptions;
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

}  // namespace

HlslResult CompileHlsl(const HlslSource& source) {
    const Profile* profile = FindProfile(source.profile);
    if (!profile) {
        return Failure("ERROR: " + source.fileName + ": unknown profile '" + source.profile +
                       "' (supported: vs_4_0, vs_4_1, vs_5_0, ps_4_0, ps_4_1, ps_5_0, cs_4_0, cs_4_1, cs_5_0)\n");
    }
    if (source.entryPoint.empty()) return Failure("ERROR: " + source.fileName + ": no entry point named\n");
    InitializeGlslangOnce();

    const bool debug = (source.flags & D3DCOMPILE_DEBUG) != 0;
    const bool optimise = (source.flags & D3DCOMPILE_SKIP_OPTIMIZATION) == 0;
    unsigned messageBits = EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl;
    if (debug) messageBits |= EShMsgDebugInfo;
    const auto messages = static_cast<EShMessages>(messageBits);

    glslang::TShader shader(profile->stage);
    const char* text = source.text.c_str();
    const int length = static_cast<int>(source.text.size());
    const char* name = source.fileName.c_str();
    shader.setStringsWithLengthsAndNames(&text, &length, &name, 1);
    if (!source.defines.empty()) shader.setPreamble(source.defines.c_str());
    shader.setEntryPoint(source.entryPoint.c_str());
    shader.setEnvInput(glslang::EShSourceHlsl, profile->stage, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_2);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_5);
    shader.setEnvTargetHlslFunctionality1();
    shader.setHlslIoMapping(true);
    // Unregistered resources get the lowest free slot of their class (with it off, glslang puts
    // every one of them at binding 0, on top of each other).
    shader.setAutoMapBindings(true);
    shader.setShiftBinding(glslang::EResUbo, shader::kConstantBufferBindingBase);
    shader.setShiftBinding(glslang::EResSampler, shader::kSamplerBindingBase);
    shader.setShiftBinding(glslang::EResTexture, shader::kShaderResourceBindingBase);
    shader.setShiftBinding(glslang::EResUav, shader::kUnorderedAccessBindingBase);
    // Direct3D's clip space has +Y up in the viewport; Vulkan's has it down.
    if (profile->stage == EShLangVertex) shader.setInvertY(true);

    RefusingIncluder includer;
    std::string log;
    const bool parsed = shader.parse(GetDefaultResources(), 100, ENoProfile, false, false, messages, includer);
    Append(&log, shader.getInfoLog());
    Append(&log, shader.getInfoDebugLog());
    if (!parsed) return Failure(log);

    glslang::TProgram program;
    program.addShader(&shader);
    const bool linked = program.link(messages);
    std::string linkLog = program.getInfoLog();
    if (linkLog.find("Entry point not found") != std::string::npos) {
        return Failure(log + "ERROR: " + source.fileName + ": entry point '" + source.entryPoint + "' not found\n");
    }
    Append(&log, linkLog.c_str());
    if (!linked || !program.mapIO()) {
        Append(&log, program.getInfoLog());
        return Failure(log);
    }

    glslang::TIntermediate* intermediate = program.getIntermediate(profile->stage);
    // Structured buffers as StorageBuffer variables (not Uniform + BufferBlock) for SPIR-V 1.5.
    intermediate->setUseStorageBuffer();
    glslang::SpvOptions spvOptions;
    spvOptions.generateDebugInfo = debug;
    spvOptions.disableOptimizer = true;  // optimised below, after the layout passes
    spvOptions.validate = false;
    std::vector<uint32_t> words;
    spv::SpvBuildLogger logger;
    glslang::GlslangToSpv(*intermediate, words, &logger, &spvOptions);
    const std::string spvLog = logger.getAllMessages();
    if (!spvLog.empty()) Append(&log, spvLog.c_str());

    const std::string prefix = "ERROR: " + source.fileName + ": ";
    SpirvModule module;
    std::string error;
    LayoutReport layout;
    HlslResult result;
    if (!SpirvModule::Parse(words, &module, &error) || !ApplyDirect3DLayout(&module, &layout, &error) ||
        !ReflectShader(module, layout, &result.info, &error)) {
        return Failure(log + prefix + error + "\n");
    }
    words = module.Serialize();
    if (optimise && !Optimise(&words, &error)) return Failure(log + prefix + error);
    if (!SpirvModule::Parse(words, &module, &error)) return Failure(log + prefix + error + "\n");
    StripHlslDecorations(&module);
    result.info.spirv = module.Serialize();
    if (!ValidateSpirv(result.info.spirv, &error)) {
        return Failure(log + prefix + "the generated SPIR-V is not valid: " + error);
    }
    result.succeeded = true;
    if (HasWarningOrError(log)) result.messages = log;
    return result;
}

}  // namespace gw::d3dx
