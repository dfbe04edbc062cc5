// The glslang side of the compiler, and the child process it runs in. glslang's symbol tables
// for a stage are built by its first compile and kept in the process, so one harmless compile
// per stage is done here first: every child then starts from them (copy-on-write) instead of
// building them again.
#include "d3dx/glslang_front_end.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>

#include <glslang/Public/ResourceLimits.h>
#include <glslang/Public/ShaderLang.h>
#include <glslang/SPIRV/GlslangToSpv.h>

#include <d3dcompiler.h>

namespace gw::d3dx {
namespace {

// There is no include handler: every #include fails with this text at its line.
class RefusingIncluder : public glslang::TShader::Includer {
  public:
    IncludeResult* includeLocal(const char* headerName, const char*, size_t) override {
        return Refuse(headerName);
    }
    IncludeResult* includeSystem(const char* headerName, const char*, size_t) override {
        return Refuse(headerName);
    }
    void releaseInclude(IncludeResult* result) override {
        if (!result) return;
        delete static_cast<std::string*>(result->userData);
        delete result;
    }

  private:
    static IncludeResult* Refuse(const char* headerName) {
        auto* text = new std::string(
            std::string("cannot include \"") + headerName +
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

EShLanguage LanguageOf(shader::Stage stage) {
    switch (stage) {
        case shader::Stage::Vertex:
            return EShLangVertex;
        case shader::Stage::Pixel:
            return EShLangFragment;
        case shader::Stage::Compute:
            break;
    }
    return EShLangCompute;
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

FrontEndOutput RunGlslang(const HlslSource& source, shader::Stage stage) {
    InitializeGlslangOnce();
    FrontEndOutput out;
    const EShLanguage language = LanguageOf(stage);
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

    RefusingIncluder includer;
    std::string& log = out.log;
    const bool parsed =
        shader.parse(GetDefaultResources(), 100, ENoProfile, false, false, messages, includer);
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

FrontEndOutput RunGlslangIsolated(const HlslSource& source, shader::Stage stage) {
    WarmUpOnce(stage);
    int fds[2];
    if (pipe2(fds, O_CLOEXEC) != 0) return RunGlslang(source, stage);
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return RunGlslang(source, stage);
    }
    if (child == 0) {
        // The child only compiles and writes its answer; _exit skips the parent's exit handlers.
        close(fds[0]);
        signal(SIGPIPE, SIG_IGN);
        // A glslang crash is reported through the answer; a sanitizer's report of it on the
        // shared stderr would only look like a fault of the caller.
        if (int devNull = open("/dev/null", O_WRONLY); devNull >= 0) dup2(devNull, STDERR_FILENO);
        const bool written = WriteAll(fds[1], Encode(RunGlslang(source, stage)));
        _exit(written ? 0 : 1);
    }
    close(fds[1]);
    const std::string bytes = ReadAll(fds[0]);  // before waiting: the answer may exceed the pipe
    close(fds[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    FrontEndOutput out;
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0 && Decode(bytes, &out)) return out;
    out = FrontEndOutput{};
    out.log =
        "ERROR: " + source.fileName + ": the HLSL compiler (glslang) crashed on this source" +
        (WIFSIGNALED(status) ? std::string(" (signal ") + std::to_string(WTERMSIG(status)) + ")"
                             : std::string()) +
        "; the source is probably malformed near the last change\n";
    return out;
}

}  // namespace gw::d3dx
