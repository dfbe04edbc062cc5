// The glslang side of the compiler, and the child process it runs in. glslang's symbol tables
// for a stage are built by its first compile and kept in the process, so one harmless compile
// per stage is done here first: every child then starts from them (copy-on-write) instead of
// building them again.
#include "d3dx/glslang_front_end.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <mutex>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <d3dcompiler.h>

#include "d3dx/glslang_process.h"
#include "d3dx/include_files.h"

namespace gw::d3dx {
namespace {

void Append(std::string* text, const char* more) {
    if (!more || !*more) return;
    *text += more;
    if (text->back() != '\n') *text += '\n';
}

// The child's answer on the pipe: succeeded, log size, log, word count, words.
void Put(std::string* bytes, uint32_t value) {
    bytes->append(reinterpret_cast<const char*>(&value), 4);
}

bool Take(const std::string& bytes, size_t* at, uint32_t* value) {
    if (bytes.size() - *at < 4) return false;
    std::memcpy(value, bytes.data() + *at, 4);
    *at += 4;
    return true;
}

std::string Encode(const FrontEndOutput& out) {
    std::string bytes;
    Put(&bytes, out.succeeded ? 1 : 0);
    Put(&bytes, static_cast<uint32_t>(out.log.size()));
    bytes += out.log;
    Put(&bytes, static_cast<uint32_t>(out.spirv.size()));
    if (!out.spirv.empty())
        bytes.append(reinterpret_cast<const char*>(out.spirv.data()), out.spirv.size() * 4);
    return bytes;
}

bool Decode(const std::string& bytes, FrontEndOutput* out) {
    size_t at = 0;
    uint32_t succeeded = 0, logSize = 0, words = 0;
    if (!Take(bytes, &at, &succeeded) || !Take(bytes, &at, &logSize) || bytes.size() - at < logSize)
        return false;
    out->succeeded = succeeded == 1;
    out->log.assign(bytes, at, logSize);
    at += logSize;
    if (!Take(bytes, &at, &words) || (bytes.size() - at) / 4 != words ||
        (bytes.size() - at) % 4 != 0)
        return false;
    out->spirv.resize(words);
    if (words > 0) std::memcpy(out->spirv.data(), bytes.data() + at, words * 4);
    return true;
}

bool WriteAll(int fd, const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = write(fd, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

std::string ReadAll(int fd) {
    std::string bytes;
    char chunk[65536];
    for (;;) {
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        bytes.append(chunk, static_cast<size_t>(n));
    }
    return bytes;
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

bool IsIdentifierStart(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool IsIdentifierPart(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// "#line 100" or "#line 100 \"name\"" at the start of a line: the next line's number (and its
// file name) from then on.
bool ReadLineDirective(const std::string& text, size_t at, int* nextLine, std::string* file) {
    size_t i = at;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (text.compare(i, 5, "#line") != 0) return false;
    i += 5;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i >= text.size() || !std::isdigit(static_cast<unsigned char>(text[i]))) return false;
    *nextLine = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) {
        if (*nextLine < 100000000) *nextLine = *nextLine * 10 + (text[i] - '0');
    }
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    if (i < text.size() && text[i] == '"') {
        const size_t close = text.find('"', i + 1);
        if (close != std::string::npos && text.find('\n', i) > close)
            *file = text.substr(i + 1, close - i - 1);
    }
    return true;
}

#ifdef GLINTWORK_FUZZ_FRONT_END_HOOKS
// Fuzz build only (the definition is set for it alone, in platform/d3dx/CMakeLists.txt): a
// fuzzer that defines these hooks takes the child's coverage back and keeps glslang's crashes
// in the child from looking like its own (tests/fuzz/front_end_child.cpp). The child calls the
// first right after the fork and the second just before it writes its answer; the parent calls
// the third with the child's wait status. A fuzzer that does not define them gets null.
extern "C" __attribute__((weak)) void GlintworkFuzzChildStarted();
extern "C" __attribute__((weak)) void GlintworkFuzzChildFinishing();
extern "C" __attribute__((weak)) void GlintworkFuzzChildEnded(int waitStatus);
void ChildStarted() {
    if (GlintworkFuzzChildStarted) GlintworkFuzzChildStarted();
}
void ChildFinishing() {
    if (GlintworkFuzzChildFinishing) GlintworkFuzzChildFinishing();
}
void ChildEnded(int waitStatus) {
    if (GlintworkFuzzChildEnded) GlintworkFuzzChildEnded(waitStatus);
}
#else
void ChildStarted() {}
void ChildFinishing() {}
void ChildEnded(int) {}
#endif

void WarmUpOnce(shader::Stage stage) {
    static std::once_flag once[3];
    std::call_once(once[static_cast<int>(stage)], [stage] {
        HlslSource warm;
        warm.fileName = "warm-up.hlsl";
        warm.entryPoint = "main";
        warm.text = stage == shader::Stage::Compute  ? "[numthreads(1, 1, 1)] void main() {}\n"
                    : stage == shader::Stage::Vertex ? "float4 main() : SV_POSITION { return 0; }\n"
                                                     : "float4 main() : SV_TARGET { return 0; }\n";
        RunGlslang(warm, stage);
    });
}

}  // namespace

std::string WaveIntrinsicCallErrors(const std::string& preprocessed, const std::string& fileName,
                                    const std::string& profile) {
    std::string errors;
    int count = 0;
    int line = 1;
    std::string file = fileName;
    bool lineStart = true;
    for (size_t i = 0; i < preprocessed.size();) {
        const char c = preprocessed[i];
        if (lineStart) {
            lineStart = false;
            int nextLine = 0;
            if (ReadLineDirective(preprocessed, i, &nextLine, &file)) {
                const size_t end = preprocessed.find('\n', i);
                if (end == std::string::npos) break;
                line = nextLine;
                i = end + 1;
                lineStart = true;
                continue;
            }
        }
        if (c == '\n') {
            ++line;
            lineStart = true;
            ++i;
        } else if (c == '"') {
            // A string literal: nothing inside it is a call.
            for (++i; i < preprocessed.size() && preprocessed[i] != '"' && preprocessed[i] != '\n';
                 ++i) {
                if (preprocessed[i] == '\\') ++i;
            }
            if (i < preprocessed.size() && preprocessed[i] == '"') ++i;
        } else if (IsIdentifierStart(c) && (i == 0 || !IsIdentifierPart(preprocessed[i - 1]))) {
            const size_t start = i;
            while (i < preprocessed.size() && IsIdentifierPart(preprocessed[i])) ++i;
            const std::string name = preprocessed.substr(start, i - start);
            size_t next = i;
            while (next < preprocessed.size() &&
                   std::isspace(static_cast<unsigned char>(preprocessed[next])))
                ++next;
            size_t before = start;
            while (before > 0 &&
                   (preprocessed[before - 1] == ' ' || preprocessed[before - 1] == '\t'))
                --before;
            const bool member = before > 0 && preprocessed[before - 1] == '.';
            if (next < preprocessed.size() && preprocessed[next] == '(' && !member &&
                IsWaveIntrinsic(name)) {
                errors += "ERROR: " + file + ":" + std::to_string(line) + ": '" + name +
                          "' : undeclared identifier: a Shader Model 6 wave intrinsic, which " +
                          profile + " does not have without the wave-intrinsics extension\n";
                ++count;
            }
        } else {
            ++i;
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
    glslang::SpvOptions spvOptions;
    spvOptions.generateDebugInfo = debug;
    spvOptions.disableOptimizer = true;  // optimised below, after the layout passes
    spvOptions.validate = false;
    spv::SpvBuildLogger logger;
    glslang::GlslangToSpv(*intermediate, out.spirv, &logger, &spvOptions);
    const std::string spvLog = logger.getAllMessages();
    if (!spvLog.empty()) Append(&log, spvLog.c_str());
    out.succeeded = !out.spirv.empty();
    return out;
}

FrontEndOutput RunGlslangIsolated(const HlslSource& source, shader::Stage stage,
                                  bool waveIntrinsics) {
    WarmUpOnce(stage);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return RunGlslang(source, stage, waveIntrinsics);
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return RunGlslang(source, stage, waveIntrinsics);
    }
    if (child == 0) {
        // The child only compiles and writes its answer; _exit skips the parent's exit handlers.
        close(fds[0]);
        signal(SIGPIPE, SIG_IGN);
        // A glslang crash is reported through the answer; a sanitizer's report of it on the
        // shared stderr would only look like a fault of the caller.
        if (int devNull = open("/dev/null", O_WRONLY); devNull >= 0) dup2(devNull, STDERR_FILENO);
        ChildStarted();
        const std::string answer = Encode(RunGlslang(source, stage, waveIntrinsics));
        ChildFinishing();
        _exit(WriteAll(fds[1], answer) ? 0 : 1);
    }
    close(fds[1]);
    const std::string bytes = ReadAll(fds[0]);  // before waiting: the answer may exceed the pipe
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    ChildEnded(status);
    FrontEndOutput out;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && Decode(bytes, &out)) return out;
    out = FrontEndOutput{};
    out.crashed = true;
    const int signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    if (!source.locatingCrash) out.log = CrashText(source, stage, waveIntrinsics, signal);
    return out;
}

}  // namespace gw::d3dx
