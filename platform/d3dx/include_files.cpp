// Gathering #include files through a caller's handler or the standard file one, and replaying
// them to glslang's preprocessor in the child. glslang asks for a "name" include locally and,
// when that fails, again as a system one; the platform's compiler asks once, so a failed local
// Open answers the second question itself.
#include "d3dx/include_files.h"

#include <filesystem>

#include <glslang/Public/ResourceLimits.h>

#include <d3dcompiler.h>

#include "d3dx/glslang_process.h"
#include "d3dx/hlsl_dialect.h"
#include "d3dx/shader_source_file.h"

namespace gw::d3dx {
namespace {

using IncludeResult = glslang::TShader::Includer::IncludeResult;

// Deeper than this is taken for a file that includes itself.
constexpr size_t kMaxIncludeDepth = 64;

std::string CannotOpen(const char* name) {
    return std::string("failed to open source file: '") + name + "'";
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

// One file open in the gathering pass: its bytes stay the handler's until Close.
struct OpenFile {
    LPCVOID data = nullptr;  // as the handler's Open returned it (null for the standard one)
    std::string folder;      // for the standard handler: where its own includes are looked for
    std::string text;
};

class GatheringIncluder : public glslang::TShader::Includer {
  public:
    GatheringIncluder(ID3DInclude* handler, const std::string& topName,
                      std::vector<IncludedFile>* files)
        : handler_(handler), files_(files) {
        const std::filesystem::path folder = std::filesystem::path(topName).parent_path();
        stack_.push_back({nullptr, folder.string()});  // the top file: no parent data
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
        if (handler_ != D3D_COMPILE_STANDARD_FILE_INCLUDE) handler_->Close(file->data);
        delete file;
        delete result;
    }

  private:
    IncludeResult* Open(D3D_INCLUDE_TYPE type, const char* name, size_t depth) {
        IncludedFile record;
        record.name = name;
        if (depth > kMaxIncludeDepth) {
            record.error = std::string("#include nested too deeply: '") + name + "'";
            return Record(std::move(record), nullptr);
        }
        // The including file is the one at depth - 1; every deeper one has been closed.
        stack_.resize(std::min(stack_.size(), depth));
        auto file = std::make_unique<OpenFile>();
        if (handler_ == D3D_COMPILE_STANDARD_FILE_INCLUDE) {
            if (!OpenStandard(name, stack_.back().folder, &record.name, &file->text)) {
                record.error = CannotOpen(name);
                return Record(std::move(record), nullptr);
            }
            file->folder = std::filesystem::path(record.name).parent_path().string();
        } else {
            UINT bytes = 0;
            LPCVOID data = nullptr;
            const HRESULT hr = handler_->Open(type, name, stack_.back().data, &data, &bytes);
            if (FAILED(hr) || (!data && bytes > 0)) {
                record.error = CannotOpen(name);
                return Record(std::move(record), nullptr);
            }
            file->data = data;
            if (data) file->text.assign(static_cast<const char*>(data), bytes);
        }
        if (file->text.compare(0, 3, "\xEF\xBB\xBF") == 0) file->text.erase(0, 3);
        // A zero byte ends the text, as a file handed over with its terminator does.
        if (const size_t zero = file->text.find('\0'); zero != std::string::npos)
            file->text.resize(zero);
        record.opened = true;
        record.text = RewriteHlslDialect(file->text, record.name, &record.warnings);
        stack_.push_back({file->data, file->folder});
        return Record(std::move(record), file.release());
    }

    IncludeResult* Record(IncludedFile record, OpenFile* file) {
        files_->push_back(std::move(record));
        const IncludedFile& kept = files_->back();
        if (!file) return Failed(kept.error);
        // glslang reads the text given here; the rewritten one is what the child replays.
        file->text = kept.text;
        return new IncludeResult(kept.name, file->text.c_str(), file->text.size(), file);
    }

    // "name" beside the including file, else from the working folder.
    static bool OpenStandard(const std::string& name, const std::string& folder,
                             std::string* resolved, std::string* text) {
        const std::filesystem::path requested(name);
        if (!folder.empty() && requested.is_relative()) {
            const std::string beside = (std::filesystem::path(folder) / requested).string();
            if (ReadShaderSourceFile(beside, text)) {
                *resolved = beside;
                return true;
            }
        }
        if (!ReadShaderSourceFile(requested, text)) return false;
        *resolved = name;
        return true;
    }

    struct Level {
        LPCVOID data;
        std::string folder;
    };
    ID3DInclude* handler_;
    std::vector<IncludedFile>* files_;
    std::vector<Level> stack_;
    std::string pendingFailure_;
};

// The child's side: each #include gets the next recorded answer.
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

}  // namespace

void GatherIncludes(HlslSource* source, shader::Stage stage, ID3DInclude* handler) {
    source->includesAllowed = handler != nullptr;
    source->includes.clear();
    if (!handler || source->text.find("include") == std::string::npos) return;
    InitializeGlslangOnce();
    {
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
        GatheringIncluder includer(handler, source->fileName, &source->includes);
        std::string preprocessed;
        const auto messages =
            static_cast<EShMessages>(EShMsgSpvRules | EShMsgVulkanRules | EShMsgReadHlsl);
        // Errors are the front end's to report: it meets the same directives and answers.
        shader.preprocess(GetDefaultResources(), 100, ENoProfile, false, false, messages,
                          &preprocessed, includer);
    }
}

std::unique_ptr<glslang::TShader::Includer> MakeReplayingIncluder(const HlslSource& source) {
    return std::make_unique<ReplayingIncluder>(source);
}

}  // namespace gw::d3dx
