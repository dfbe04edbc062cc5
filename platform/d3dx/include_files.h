// #include for the HLSL compiler. The preprocessor that meets the directives runs in the
// compile server; for each one the server asks the program, which answers with the caller's
// ID3DInclude, in the order and with the arguments the platform's compiler uses (Open with
// D3D_INCLUDE_LOCAL for "name" and D3D_INCLUDE_SYSTEM for <name>, the including file's data as
// the parent, one Close for each Open that succeeded), or with the standard file handler. The
// compile then replays what each #include gave.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <glslang/Public/ShaderLang.h>

#include <d3dcompiler.h>

#include "d3dx/hlsl_compiler.h"

namespace gw::d3dx {

// The standard handler's largest file; a bigger one fails at its #include.
constexpr uint64_t kMaxStandardIncludeBytes = 16u << 20;

// What the program answers to one #include: the file's bytes as the handler gave them and the
// name messages use for it, or why it could not be opened.
struct IncludeAnswer {
    bool opened = false;
    std::string name;
    std::string bytes;
    std::string error;
};

// The server's side of the questions. index counts every #include asked so far in this compile
// (0 first); parent is the index of the file holding the directive, -1 for the top file.
class IncludeAsker {
  public:
    virtual ~IncludeAsker() = default;
    virtual IncludeAnswer Open(D3D_INCLUDE_TYPE type, const std::string& name, int parent,
                               int index) = 0;
    virtual void Close(int index) = 0;
};

// The program's side: answers with handler (a caller's, or D3D_COMPILE_STANDARD_FILE_INCLUDE),
// and closes at the end what the server left open.
class IncludeAnswerer {
  public:
    IncludeAnswerer(ID3DInclude* handler, const std::string& topName);
    ~IncludeAnswerer();
    IncludeAnswer Open(D3D_INCLUDE_TYPE type, const std::string& name, int parent, int index);
    void Close(int index);
    // Every question and answer so far, for the compile's key.
    const std::string& Transcript() const { return transcript_; }

  private:
    struct Opened {
        bool open = false;
        LPCVOID data = nullptr;  // as the handler's Open returned it
        std::string folder;      // the standard handler looks beside this file first
    };
    Opened* Find(int index);
    ID3DInclude* handler_;
    std::string topFolder_;
    std::vector<Opened> files_;
    std::string transcript_;
};

// Server side: runs the preprocessor over source (its text, defines and profile as the compile
// will see them), asking asker at each #include, and records each answer in source->includes.
void GatherIncludesAsking(HlslSource* source, shader::Stage stage, IncludeAsker* asker);

// Program side: the same, run in the compile server, with handler answering. Sources without
// "#include" are left alone, and the handler is not called. *transcript gets what the handler
// gave, for the compile's key. Returns "" or, when the server crashed or was stopped by a
// bound, the compile's error text.
std::string GatherIncludes(HlslSource* source, shader::Stage stage, ID3DInclude* handler,
                           std::string* transcript);

// The includer the front end runs with: it gives back the files GatherIncludes recorded, in
// the same order, or refuses every #include when the source was compiled without a handler.
std::unique_ptr<glslang::TShader::Includer> MakeReplayingIncluder(const HlslSource& source);

}  // namespace gw::d3dx
