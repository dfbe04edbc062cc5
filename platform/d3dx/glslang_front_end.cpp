// The glslang side of the compiler: one compile of HLSL to glslang's SPIR-V, run in the compile
// server (compile_server.cpp), and the check for wave intrinsics when they are turned off.
#include "d3dx/glslang_front_end.h"

#include <cctype>
#include <cstring>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <d3dcompiler.h>

#include "d3dx/byte_address_buffers.h"
#include "d3dx/compile_server.h"
#include "d3dx/glslang_process.h"
#include "d3dx/hlsl_tokens.h"
#include "d3dx/include_files.h"
#include "d3dx/integer_matrices.h"
#include "d3dx/matrix_forms.h"

namespace gw::d3dx {
namespace {

void Append(std::string* text, const char* more) {
    if (!more || !*more) return;
    *text += more;
    if (text->back() != '\n') *text += '\n';
}

// The wave and quad intrinsics of Shader Model 6 (those glslang's HLSL front end knows and
// the later ones it does not). Their names are reserved, so a function of the same name is
// refused as well.
constexpr const char* kWaveIntrinsics[] = {
    "WaveIsFirstLane",
    "WaveGetLaneIndex",
    "WaveGetLaneCount",
    "WaveActiveAnyTrue",
    "WaveActiveAllTrue",
    "WaveActiveBallot",
    "WaveActiveAllEqual",
    "WaveActiveCountBits",
    "WaveActiveSum",
    "WaveActiveProduct",
    "WaveActiveBitAnd",
    "WaveActiveBitOr",
    "WaveActiveBitXor",
    "WaveActiveMin",
    "WaveActiveMax",
    "WavePrefixCountBits",
    "WavePrefixSum",
    "WavePrefixProduct",
    "WaveReadLaneAt",
    "WaveReadLaneFirst",
    "WaveMatch",
    "WaveMultiPrefixSum",
    "WaveMultiPrefixProduct",
    "WaveMultiPrefixCountBits",
    "WaveMultiPrefixBitAnd",
    "WaveMultiPrefixBitOr",
    "WaveMultiPrefixBitXor",
    "QuadReadLaneAt",
    "QuadReadAcrossX",
    "QuadReadAcrossY",
    "QuadReadAcrossDiagonal",
    "QuadAny",
    "QuadAll",
};

bool IsWaveIntrinsic(const std::string& name) {
    for (const char* intrinsic : kWaveIntrinsics) {
        if (name == intrinsic) return true;
    }
    return false;
}

std::string IntegerMatrixFunctionsFor(const HlslSource& source) {
    std::string text = source.text;
    // Each file from a line of its own: a last line's comment ends with its file.
    for (const IncludedFile& file : source.includes) text += "\n" + file.text;
    return IntegerMatrixFunctions(text) + MatrixFormFunctions(text);
}

}  // namespace

std::string WaveIntrinsicCallErrors(const std::string& preprocessed, const std::string& fileName,
                                    const std::string& profile) {
    std::string errors;
    int count = 0;
    std::string file = fileName;
    const std::vector<HlslToken> tokens = ScanHlsl(preprocessed);
    for (size_t i = 0; i < tokens.size(); ++i) {
        const HlslToken& t = tokens[i];
        // "#line N "name"": what follows is that file's.
        if (t.directiveStart && i + 3 < tokens.size() && tokens[i + 1].Is("line") &&
            tokens[i + 2].kind == TokenKind::Number && tokens[i + 3].kind == TokenKind::String &&
            tokens[i + 3].directive && !tokens[i + 3].directiveStart) {
            const std::string_view quoted = tokens[i + 3].text;
            if (quoted.size() >= 2 && quoted.front() == '"' && quoted.back() == '"')
                file = quoted.substr(1, quoted.size() - 2);
        }
        if (!t.IsWord()) continue;
        size_t next = t.end();
        while (next < preprocessed.size() &&
               std::isspace(static_cast<unsigned char>(preprocessed[next])))
            ++next;
        size_t before = t.offset;
        while (before > 0 && (preprocessed[before - 1] == ' ' || preprocessed[before - 1] == '\t'))
            --before;
        const bool member = before > 0 && preprocessed[before - 1] == '.';
        const std::string name(t.text);
        if (next < preprocessed.size() && preprocessed[next] == '(' && !member &&
            IsWaveIntrinsic(name)) {
            errors += "ERROR: " + file + ":" + std::to_string(t.line) + ": '" + name +
                      "' : undeclared identifier: a Shader Model 6 wave intrinsic, which " +
                      profile + " does not have without the wave-intrinsics extension\n";
            ++count;
        }
    }
    if (count > 0)
        errors += "ERROR: " + std::to_string(count) + " compilation errors.  No code generated.\n";
    return errors;
}

FrontEndOutput RunGlslang(const HlslSource& source, shader::Stage stage, bool waveIntrinsics) {
    InitializeGlslangOnce();
    FrontEndOutput out;
    const EShLanguage language = GlslangLanguageOf(stage);
    const bool debug = (source.flags & D3DCOMPILE_DEBUG) != 0;
    unsigned messageBits = EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl;
    if (debug) messageBits |= EShMsgDebugInfo;
    const auto messages = static_cast<EShMessages>(messageBits);

    glslang::TShader shader(language);
    const char* text = source.text.c_str();
    const int length = static_cast<int>(source.text.size());
    const char* name = source.fileName.c_str();
    shader.setStringsWithLengthsAndNames(&text, &length, &name, 1);
    std::string preamble = source.defines;
    if (source.flags & D3DCOMPILE_PACK_MATRIX_ROW_MAJOR)
        preamble += "#pragma pack_matrix(row_major)\n";
    preamble += IntegerMatrixFunctionsFor(source);
    if (!preamble.empty()) shader.setPreamble(preamble.c_str());
    shader.setEntryPoint(source.entryPoint.c_str());
    shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientVulkan, 100);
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
    if (language == EShLangVertex) shader.setInvertY(true);

    std::string& log = out.log;
    if (!waveIntrinsics) {
        // The calls are looked for in the preprocessed text, so those in comments or in
        // branches of #if not taken do not count, and those a macro expands to do.
        glslang::TShader preprocessing(language);
        preprocessing.setStringsWithLengthsAndNames(&text, &length, &name, 1);
        if (!preamble.empty()) preprocessing.setPreamble(preamble.c_str());
        preprocessing.setEntryPoint(source.entryPoint.c_str());
        preprocessing.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientVulkan, 100);
        preprocessing.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_2);
        preprocessing.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_5);
        std::string preprocessed;
        // A preprocessor error is left to the compile below, which reports it.
        if (preprocessing.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, messages,
                                     &preprocessed, *MakeReplayingIncluder(source))) {
            const std::string errors =
                WaveIntrinsicCallErrors(preprocessed, source.fileName, source.profile);
            if (!errors.empty()) {
                log = errors;
                return out;
            }
        }
    }
    const std::unique_ptr<glslang::TShader::Includer> includer = MakeReplayingIncluder(source);
    const bool parsed =
        shader.parse(GetDefaultResources(), 100, ENoProfile, false, false, messages, *includer);
    Append(&log, shader.getInfoLog());
    Append(&log, shader.getInfoDebugLog());
    if (!parsed) return out;
    if (source.parseOnly) {
        out.succeeded = true;
        return out;
    }

    glslang::TProgram program;
    program.addShader(&shader);
    const bool linked = program.link(messages);
    std::string linkLog = program.getInfoLog();
    if (linkLog.find("Entry point not found") != std::string::npos) {
        log +=
            "ERROR: " + source.fileName + ": entry point '" + source.entryPoint + "' not found\n";
        return out;
    }
    Append(&log, linkLog.c_str());
    if (!linked || !program.mapIO()) {
        Append(&log, program.getInfoLog());
        return out;
    }

    glslang::TIntermediate* intermediate = program.getIntermediate(language);
    // Structured buffers as StorageBuffer variables (not Uniform + BufferBlock) for SPIR-V 1.5.
    intermediate->setUseStorageBuffer();
    std::vector<std::string> heldMembers;
    if (!LowerIntegerMatrices(*intermediate, source.fileName, &log, &heldMembers)) return out;
    glslang::SpvOptions spvOptions;
    spvOptions.generateDebugInfo = debug;
    spvOptions.disableOptimizer = true;  // optimised below, after the layout passes
    spvOptions.validate = false;
    spv::SpvBuildLogger logger;
    glslang::GlslangToSpv(*intermediate, out.spirv, &logger, &spvOptions);
    AddIntegerMatrixMarks(&out.spirv, heldMembers);
    MarkByteAddressBuffers(*intermediate, &out.spirv);
    const std::string spvLog = logger.getAllMessages();
    if (!spvLog.empty()) Append(&log, spvLog.c_str());
    out.succeeded = !out.spirv.empty();
    return out;
}

FrontEndOutput RunGlslangIsolated(const HlslSource& source, shader::Stage stage,
                                  bool waveIntrinsics) {
    return RunFrontEndInServer(source, stage, waveIntrinsics);
}

}  // namespace gw::d3dx
