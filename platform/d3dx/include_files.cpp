// Gathering #include files in the compile server, answering its questions in the program, and
// replaying the answers to glslang's preprocessor. glslang asks for a "name" include locally
// and, when that fails, again as a system one; the platform's compiler asks once, so a failed
// local Open answers the second question itself.
#include "d3dx/include_files.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>

#include <glslang/Public/ResourceLimits.h>

#include "d3dx/compile_server.h"
#include "d3dx/glslang_process.h"
#include "d3dx/hlsl_dialect.h"

namespace gw::d3dx {
namespace {

using IncludeResult = glslang::TShader::Includer::IncludeResult;

// Deeper than this is taken for a file that includes itself.
constexpr size_t kMaxIncludeDepth = 64;

std::string CannotOpen(const std::string& name) {
    return "failed to open source file: '" + name + "'";
}

// A failed #include: glslang prints the text beside the directive's file and line.
IncludeResult* Failed(const std::string& error) {
    auto* text = new std::string(error);
    return new IncludeResult("", text->c_str(), text->size(), text);
}

void ReleaseFailed(IncludeResult* result) {
    delete static_cast<std::string*>(result->userData);
    delete result;
}

// The standard handler's read of one file: only a regular file, and only up to its limit (a
// device or a folder named by #include is refused, not read until memory runs out).
enum class FileRead { Opened, Missing, Refused };

FileRead ReadIncludeFile(const std::string& path, const std::string& asked, std::string* text,
                         std::string* error) {
    struct stat info {};
    if (stat(path.c_str(), &info) != 0) return FileRead::Missing;
    if (!S_ISREG(info.st_mode)) {
        *error = "cannot include '" + asked + "': not a regular file";
        return FileRead::Refused;
    }
    const std::string tooLarge = "cannot include '" + asked + "': larger than " +
                                 std::to_string(kMaxStandardIncludeBytes >> 20) +
                                 " MiB, the standard include handler's limit";
    if (static_cast<uint64_t>(info.st_size) > kMaxStandardIncludeBytes) {
        *error = tooLarge;
        return FileRead::Refused;
    }
    std::ifstream file(path, std::ios::binary);
    if (!file) return FileRead::Missing;
    // A file that grows while it is read (or one that says it is empty, as some in /proc do)
    // still stops at the limit.
    text->clear();
    char chunk[65536];
    while (file.read(chunk, sizeof chunk) || file.gcount() > 0) {
        text->append(chunk, static_cast<size_t>(file.gcount()));
        if (text->size() > kMaxStandardIncludeBytes) {
            *error = tooLarge;
            return FileRead::Refused;
        }
    }
    if (file.bad()) return FileRead::Missing;
    return FileRead::Opened;
}

// The server's includer for the gathering pass: each #include is asked of the program.
class AskingIncluder : public glslang::TShader::Includer {
  public:
    AskingIncluder(IncludeAsker* asker, std::vector<IncludedFile>* files)
        : asker_(asker), files_(files) {
        stack_.push_back(-1);  // the top file
    }

    IncludeResult* includeLocal(const char* name, const char*, size_t depth) override {
        IncludeResult* result = Open(D3D_INCLUDE_LOCAL, name, depth);
        if (result->headerName.empty()) {
            // glslang asks again as a system include; the answer stays this one.
            pendingFailure_ = static_cast<std::string*>(result->userData)->c_str();
            ReleaseFailed(result);
            return nullptr;
        }
        return result;
    }

    IncludeResult* includeSystem(const char* name, const char*, size_t depth) override {
        if (!pendingFailure_.empty()) {
            IncludeResult* result = Failed(pendingFailure_);
            pendingFailure_.clear();
            return result;
        }
        return Open(D3D_INCLUDE_SYSTEM, name, depth);
    }

    void releaseInclude(IncludeResult* result) override {
        if (!result) return;
        if (result->headerName.empty()) {
            ReleaseFailed(result);
            return;
        }
        auto* file = static_cast<OpenFile*>(result->userData);
        asker_->Close(file->index);
        delete file;
        delete result;
    }

  private:
    IncludeResult* Open(D3D_INCLUDE_TYPE type, const char* name, size_t depth) {
        const int index = static_cast<int>(files_->size());
        IncludedFile record;
        record.name = name;
        if (depth > kMaxIncludeDepth) {
            record.error = std::string("#include nested too deeply: '") + name + "'";
            return Record(std::move(record), -1);
        }
        // The including file is the one at depth - 1; every deeper one has been closed.
        stack_.resize(std::min(stack_.size(), depth));
        IncludeAnswer answer = asker_->Open(type, name, stack_.back(), index);
        if (!answer.opened) {
            record.error = answer.error.empty() ? CannotOpen(name) : answer.error;
            return Record(std::move(record), -1);
        }
        record.name = answer.name;
        std::string& text = answer.bytes;
        if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
        // A zero byte ends the text, as a file handed over with its terminator does.
        if (const size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
        record.opened = true;
        record.text = RewriteHlslDialect(text, record.name, &record.warnings);
        stack_.push_back(index);
        return Record(std::move(record), index);
    }

    IncludeResult* Record(IncludedFile record, int index) {
        files_->push_back(std::move(record));
        const IncludedFile& kept = files_->back();
        if (index < 0) return Failed(kept.error);
        // glslang reads the rewritten text, which is also what the compile replays. It gets a
        // copy of its own: files_ grows (and moves) while this file's includes are read.
        auto* file = new OpenFile{index, kept.text};
        return new IncludeResult(kept.name, file->text.c_str(), file->text.size(), file);
    }

    struct OpenFile {
        int index;
        std::string text;
    };

    IncludeAsker* asker_;
    std::vector<IncludedFile>* files_;
    std::vector<int> stack_;
    std::string pendingFailure_;
};

// The compile's side: each #include gets the next recorded answer.
class ReplayingIncluder : public glslang::TShader::Includer {
  public:
    explicit ReplayingIncluder(const HlslSource& source) : source_(source) {}

    IncludeResult* includeLocal(const char* name, const char*, size_t) override {
        IncludeResult* result = Next(name);
        if (!result->headerName.empty()) return result;
        pendingFailure_ = static_cast<std::string*>(result->userData)->c_str();
        ReleaseFailed(result);
        return nullptr;
    }

    IncludeResult* includeSystem(const char* name, const char*, size_t) override {
        if (!pendingFailure_.empty()) {
            IncludeResult* result = Failed(pendingFailure_);
            pendingFailure_.clear();
            return result;
        }
        return Next(name);
    }

    void releaseInclude(IncludeResult* result) override {
        if (!result) return;
        if (result->headerName.empty())
            ReleaseFailed(result);
        else
            delete result;
    }

  private:
    IncludeResult* Next(const char* name) {
        if (!source_.includesAllowed) {
            return Failed(std::string("cannot include \"") + name +
                          "\": #include is not supported (the compiler is called without an "
                          "include handler)");
        }
        if (next_ >= source_.includes.size()) return Failed(CannotOpen(name));
        const IncludedFile& file = source_.includes[next_++];
        if (!file.opened) return Failed(file.error);
        return new IncludeResult(file.name, file.text.c_str(), file.text.size(), nullptr);
    }

    const HlslSource& source_;
    size_t next_ = 0;
    std::string pendingFailure_;
};

void AddToTranscript(std::string* transcript, const std::string& text) {
    const auto size = static_cast<uint32_t>(text.size());
    transcript->append(reinterpret_cast<const char*>(&size), 4);
    *transcript += text;
}

}  // namespace

IncludeAnswerer::IncludeAnswerer(ID3DInclude* handler, const std::string& topName)
    : handler_(handler), topFolder_(std::filesystem::path(topName).parent_path().string()) {}

IncludeAnswerer::~IncludeAnswerer() {
    // A server that crashed or was stopped leaves its files open; each Open still gets a Close.
    for (Opened& file : files_) {
        if (file.open && handler_ != D3D_COMPILE_STANDARD_FILE_INCLUDE) handler_->Close(file.data);
    }
}

IncludeAnswerer::Opened* IncludeAnswerer::Find(int index) {
    if (index < 0 || static_cast<size_t>(index) >= files_.size()) return nullptr;
    return &files_[static_cast<size_t>(index)];
}

IncludeAnswer IncludeAnswerer::Open(D3D_INCLUDE_TYPE type, const std::string& name, int parent,
                                    int index) {
    IncludeAnswer answer;
    // The server numbers its questions in order; one out of order is answered as a failure.
    if (index < 0 || static_cast<size_t>(index) < files_.size() || index > 1 << 20) {
        answer.error = CannotOpen(name);
        return answer;
    }
    files_.resize(static_cast<size_t>(index) + 1);
    const Opened* including = Find(parent);
    if (handler_ == D3D_COMPILE_STANDARD_FILE_INCLUDE) {
        // "name" beside the including file, else from the working folder.
        const std::string folder = including ? including->folder : topFolder_;
        const std::filesystem::path requested(name);
        FileRead read = FileRead::Missing;
        if (!folder.empty() && requested.is_relative()) {
            const std::string beside = (std::filesystem::path(folder) / requested).string();
            read = ReadIncludeFile(beside, name, &answer.bytes, &answer.error);
            if (read != FileRead::Missing) answer.name = beside;
        }
        if (read == FileRead::Missing) {
            read = ReadIncludeFile(name, name, &answer.bytes, &answer.error);
            answer.name = name;
        }
        answer.opened = read == FileRead::Opened;
        if (read == FileRead::Missing) answer.error = CannotOpen(name);
        if (!answer.opened) answer.bytes.clear();
        if (answer.opened) {
            files_[static_cast<size_t>(index)].folder =
                std::filesystem::path(answer.name).parent_path().string();
        }
    } else {
        UINT bytes = 0;
        LPCVOID data = nullptr;
        const HRESULT hr =
            handler_->Open(type, name.c_str(), including ? including->data : nullptr, &data, &bytes);
        if (SUCCEEDED(hr)) {
            Opened& file = files_[static_cast<size_t>(index)];
            file.open = true;
            file.data = data;
        }
        if (FAILED(hr) || (!data && bytes > 0)) {
            answer.error = CannotOpen(name);
        } else {
            answer.opened = true;
            answer.name = name;
            if (data) answer.bytes.assign(static_cast<const char*>(data), bytes);
        }
    }
    AddToTranscript(&transcript_, std::to_string(type) + ":" + std::to_string(parent) + ":" + name);
    AddToTranscript(&transcript_, answer.opened ? answer.name : "!" + answer.error);
    AddToTranscript(&transcript_, answer.bytes);
    return answer;
}

void IncludeAnswerer::Close(int index) {
    Opened* file = Find(index);
    if (!file || !file->open) return;
    file->open = false;
    if (handler_ != D3D_COMPILE_STANDARD_FILE_INCLUDE) handler_->Close(file->data);
}

void GatherIncludesAsking(HlslSource* source, shader::Stage stage, IncludeAsker* asker) {
    source->includes.clear();
    InitializeGlslangOnce();
    const EShLanguage language = GlslangLanguageOf(stage);
    glslang::TShader shader(language);
    const char* text = source->text.c_str();
    const int length = static_cast<int>(source->text.size());
    const char* name = source->fileName.c_str();
    shader.setStringsWithLengthsAndNames(&text, &length, &name, 1);
    if (!source->defines.empty()) shader.setPreamble(source->defines.c_str());
    shader.setEntryPoint(source->entryPoint.c_str());
    shader.setEnvInput(glslang::EShSourceHlsl, language, glslang::EShClientVulkan, 100);
    shader.setEnvClient(glslang::EShClientVulkan, glslang::EShTargetVulkan_1_2);
    shader.setEnvTarget(glslang::EShTargetSpv, glslang::EShTargetSpv_1_5);
    AskingIncluder includer(asker, &source->includes);
    std::string preprocessed;
    const auto messages =
        static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl);
    // Errors are the front end's to report: it meets the same directives and answers.
    shader.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, messages,
                      &preprocessed, includer);
}

std::string GatherIncludes(HlslSource* source, shader::Stage stage, ID3DInclude* handler,
                           std::string* transcript) {
    source->includesAllowed = handler != nullptr;
    source->includes.clear();
    if (!handler || source->text.find("include") == std::string::npos) return {};
    IncludeAnswerer answerer(handler, source->fileName);
    std::string error = GatherIncludesInServer(source, stage, &answerer);
    *transcript = answerer.Transcript();
    return error;
}

std::unique_ptr<glslang::TShader::Includer> MakeReplayingIncluder(const HlslSource& source) {
    return std::make_unique<ReplayingIncluder>(source);
}

}  // namespace gw::d3dx
