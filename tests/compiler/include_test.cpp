// #include through a caller's ID3DInclude and through the standard file handler: which files
// are asked for, with what type and parent data, that each successful Open gets one Close,
// where a name is looked for, and that errors inside an included file name that file and line.
#include "compiler_test_support.h"

#include <cstring>
#include <fstream>
#include <map>

namespace gw::test {
namespace {

// Files held in memory; every call is noted.
class RecordingInclude : public ID3DInclude {
  public:
    // An entry is added for a failed Open too, so the list counts requests, not files delivered.
    struct OpenCall {
        D3D_INCLUDE_TYPE type;
        std::string name;
        std::string parent;  // the file whose data came as pParentData, "" for null
    };

    // Keyed by the exact name a directive asks for. Nothing is normalised, so "once.hlsli" and
    // "./once.hlsli" are two entries. The handler gives out pointers into these strings, so an
    // entry must not change while a compile is running.
    std::map<std::string, std::string> files;
    std::vector<OpenCall> opens;
    std::vector<std::string> closes;

    // The call is noted before the lookup, so a request that fails is still in opens. The data
    // handed out is the map's own string, not a copy, which is why Close has nothing to free. On
    // failure the two outputs are left as they came.
    HRESULT STDMETHODCALLTYPE Open(D3D_INCLUDE_TYPE type, LPCSTR name, LPCVOID parent,
                                   LPCVOID* data, UINT* bytes) override {
        opens.push_back({type, name, NameOf(parent)});
        auto file = files.find(name);
        if (file == files.end()) return E_FAIL;
        *data = file->second.data();
        *bytes = UINT(file->second.size());
        return S_OK;
    }
    HRESULT STDMETHODCALLTYPE Close(LPCVOID data) override {
        closes.push_back(NameOf(data));
        return S_OK;
    }

  private:
    // Goes by the address given out in Open, not by content, so two files with equal text are
    // still told apart. A "?" means a pointer that belongs to none of the files, and it makes the
    // comparison with an expected name fail.
    std::string NameOf(LPCVOID data) const {
        if (!data) return "";
        for (const auto& [name, text] : files) {
            if (text.data() == data) return name;
        }
        return "?";
    }
};

// info is filled only when the compiler returned a code blob; otherwise it stays as constructed.
struct Result {
    HRESULT hr;
    std::string text;
    shader::ShaderInfo info;
};

// Compiles the entry point CS for cs_5_0 without macros or flags. The message text is copied
// before its blob is released, and it is taken whatever the HRESULT, so warnings from a successful
// compile reach the caller as well.
Result CompileMemory(const std::string& source, ID3DInclude* include,
                     const char* name = "top.hlsl") {
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    Result r;
    r.hr = D3DCompile(source.data(), source.size(), name, nullptr, include, "CS", "cs_5_0", 0, 0,
                      &code, &errors);
    if (errors) {
        r.text = static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
    }
    if (code) {
        EXPECT_TRUE(
            shader::ParseShaderBlob(code->GetBufferPointer(), code->GetBufferSize(), &r.info));
        code->Release();
    }
    return r;
}

// The slot of every UAV the kernel uses, by name.
std::map<std::string, uint32_t> UavSlots(const shader::ShaderInfo& info) {
    // Keyed by name, so a comparison does not depend on the order of the bindings, and an extra or
    // missing UAV shows as a difference.
    std::map<std::string, uint32_t> slots;
    for (const auto& b : info.bindings) {
        if (b.registerClass == shader::RegisterClass::UnorderedAccess) slots[b.name] = b.slot;
    }
    return slots;
}

// Needs fromA, fromB, fromSystem and B_VALUE from the included files, so an include whose text was
// dropped ends in a compile error.
constexpr const char* kUsesAll = R"(
[numthreads(1, 1, 1)]
void CS() { fromA[0] = 1; fromB[0] = B_VALUE; fromSystem[0] = 3; }
)";

TEST_F(CompilerTest, CallersHandlerIsAskedAsThePlatformAsks) {
    RecordingInclude include;
    include.files["a.hlsli"] =
        "#include \"nested/b.hlsli\"\nRWStructuredBuffer<uint> fromA : register(u1);\n";
    include.files["nested/b.hlsli"] =
        "#define B_VALUE 2\nRWStructuredBuffer<uint> fromB : register(u2);\n";
    // With the last newline missing, the "#if 0" that follows this include in the top source must
    // still open a line of its own.
    include.files["system.hlsli"] =
        "RWStructuredBuffer<uint> fromSystem : register(u3);";  // no newline
    const std::string top =
        "#include \"a.hlsli\"\n#include <system.hlsli>\n#if 0\n#include \"never.hlsli\"\n#endif\n" +
        std::string(kUsesAll);

    // Every entry point that takes a handler gives it the same calls.
    for (int call = 0; call < 2; ++call) {
        // Only the notes are cleared; the files stay, so both entry points see the same input.
        include.opens.clear();
        include.closes.clear();
        Result r;
        if (call == 0) {
            r = CompileMemory(top, &include);
        } else {
            ID3D10Blob* code = nullptr;
            ID3D10Blob* errors = nullptr;
            r.hr = D3DX11CompileFromMemory(top.data(), top.size(), "top.hlsl", nullptr, &include,
                                           "CS", "cs_5_0", 0, 0, nullptr, &code, &errors, nullptr);
            if (errors)
                r.text = static_cast<const char*>(errors->GetBufferPointer()), errors->Release();
            if (code) {
                EXPECT_TRUE(shader::ParseShaderBlob(code->GetBufferPointer(), code->GetBufferSize(),
                                                    &r.info));
                code->Release();
            }
        }
        ASSERT_EQ(r.hr, S_OK) << r.text;
        EXPECT_EQ(UavSlots(r.info),
                  (std::map<std::string, uint32_t>{{"fromA", 1}, {"fromB", 2}, {"fromSystem", 3}}));
        // Three and not four: never.hlsli lies inside "#if 0" and must not be asked for. An
        // ASSERT, because the lines below index the list.
        ASSERT_EQ(include.opens.size(), 3u);
        EXPECT_EQ(include.opens[0].type, D3D_INCLUDE_LOCAL);
        EXPECT_EQ(include.opens[0].name, "a.hlsli");
        EXPECT_EQ(include.opens[0].parent, "");
        EXPECT_EQ(include.opens[1].type, D3D_INCLUDE_LOCAL);
        EXPECT_EQ(include.opens[1].name, "nested/b.hlsli");
        EXPECT_EQ(include.opens[1].parent, "a.hlsli");
        EXPECT_EQ(include.opens[2].type, D3D_INCLUDE_SYSTEM);
        EXPECT_EQ(include.opens[2].name, "system.hlsli");
        // No parent again: a.hlsli is finished by now, and this directive stands in the top
        // source.
        EXPECT_EQ(include.opens[2].parent, "");
        // Closed innermost first, each once.
        EXPECT_EQ(include.closes,
                  (std::vector<std::string>{"nested/b.hlsli", "a.hlsli", "system.hlsli"}));
    }
}

TEST_F(CompilerTest, FailedOpenIsAnErrorAtTheDirectiveAndIsNotClosed) {
    RecordingInclude include;
    include.files["a.hlsli"] = "\n\n#include \"missing.hlsli\"\n";
    Result r = CompileMemory("#include \"a.hlsli\"\n" + std::string(kUsesAll), &include);
    EXPECT_EQ(r.hr, E_FAIL);
    EXPECT_EQ(r.text.rfind("a.hlsli(3,10-24): error X1507: failed to open source file: "
                           "'missing.hlsli'\n",
                           0),
              0u)
        << r.text;
    ASSERT_EQ(include.opens.size(),
              2u);  // asked once, as a local include, not again as a system one
    EXPECT_EQ(include.opens[1].name, "missing.hlsli");
    // The failed Open gave no data, so only the file around it is closed.
    EXPECT_EQ(include.closes, std::vector<std::string>{"a.hlsli"});
}

// ok.hlsli comes first so that a line count running on from an earlier include would show in the
// message.
TEST_F(CompilerTest, ErrorsInsideAnIncludeNameItsFileAndLine) {
    RecordingInclude include;
    include.files["ok.hlsli"] = "RWStructuredBuffer<uint> fromA : register(u1);\n";
    include.files["bad.hlsli"] = "// one\n// two\nstatic uint broken = undefinedName;\n";
    Result r = CompileMemory(
        "#include \"ok.hlsli\"\n#include \"bad.hlsli\"\n" + std::string(kUsesAll), &include);
    EXPECT_EQ(r.hr, E_FAIL);
    EXPECT_NE(r.text.find("bad.hlsli(3,22-34): error X3004: undeclared identifier 'undefinedName'"),
              std::string::npos)
        << r.text;
    // Files are closed on the error path as well.
    EXPECT_EQ(include.closes.size(), include.opens.size());
}

// Uses real files with relative paths, so the process's current directory is the working folder
// under test.
TEST_F(CompilerTest, StandardIncludeLooksBesideTheIncludingFileThenInTheWorkingFolder) {
    std::filesystem::create_directories("shaders/parts");
    std::ofstream("shaders/top.hlsl") << "#include \"common.hlsli\"\n#include \"rootonly.hlsli\"\n"
                                      << kUsesAll;
    // common.hlsli is in both folders: the one beside top.hlsl wins; its own include is found
    // beside it, in parts/.
    std::ofstream("shaders/common.hlsli")
        << "#include \"parts/b.hlsli\"\nRWStructuredBuffer<uint> fromA : register(u1);\n";
    // Bound to u5 so that picking this copy would give fromA slot 5 instead of 1.
    std::ofstream("common.hlsli") << "RWStructuredBuffer<uint> fromA : register(u5);\n";
    // sys.hlsli exists only in the working folder, so an angle-bracket include two folders down
    // must fall back to it.
    std::ofstream("shaders/parts/b.hlsli") << "#include <sys.hlsli>\n#define B_VALUE "
                                              "2\nRWStructuredBuffer<uint> fromB : register(u2);\n";
    // Holds nothing but a newline: the test is only that it is found, since an include that can't
    // be opened fails the compile.
    std::ofstream("rootonly.hlsli") << "\n";
    std::ofstream("sys.hlsli") << "RWStructuredBuffer<uint> fromSystem : register(u3);\n";

    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT hr =
        D3DCompileFromFile(L"shaders/top.hlsl", nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE, "CS",
                           "cs_5_0", 0, 0, &code, &errors);
    const std::string text = errors ? static_cast<const char*>(errors->GetBufferPointer()) : "";
    if (errors) errors->Release();
    ASSERT_EQ(hr, S_OK) << text;
    shader::ShaderInfo info;
    ASSERT_TRUE(shader::ParseShaderBlob(code->GetBufferPointer(), code->GetBufferSize(), &info));
    code->Release();
    EXPECT_EQ(UavSlots(info),
              (std::map<std::string, uint32_t>{{"fromA", 1}, {"fromB", 2}, {"fromSystem", 3}}));

    // An error in a nested file names it by the path it was found at.
    std::ofstream("shaders/parts/b.hlsli")
        << "#include <sys.hlsli>\n#define B_VALUE 2\nstatic uint broken = nope;\n";
    // The first compile's blob may have been released above, so the pointer is cleared before it
    // is tested again.
    errors = nullptr;
    EXPECT_EQ(D3DCompileFromFile(L"shaders/top.hlsl", nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE,
                                 "CS", "cs_5_0", 0, 0, &code, &errors),
              E_FAIL);
    ASSERT_TRUE(errors);
    const std::string nested = static_cast<const char*>(errors->GetBufferPointer());
    errors->Release();
    // The expected path is the folder of top.hlsl joined with the name common.hlsli used,
    // "parts/b.hlsli".
    EXPECT_NE(
        nested.find("shaders/parts/b.hlsli(3,22-25): error X3004: undeclared identifier 'nope'"),
        std::string::npos)
        << nested;
}

// Neither the depth reached nor the wording of the error is fixed here, only that the compile
// ends, names the file and closes as many files as it opened.
TEST_F(CompilerTest, IncludeThatIncludesItselfEndsWithAnError) {
    RecordingInclude include;
    include.files["loop.hlsli"] = "#include \"loop.hlsli\"\n";
    Result r = CompileMemory("#include \"loop.hlsli\"\n" + std::string(kUsesAll), &include);
    EXPECT_EQ(r.hr, E_FAIL);
    EXPECT_NE(r.text.find("loop.hlsli"), std::string::npos) << r.text;
    EXPECT_EQ(include.closes.size(), include.opens.size());
}

}  // namespace
}  // namespace gw::test

namespace gw::test {
namespace {

// A file with "#pragma once" is read once, whether it is included again directly, through
// another file or by another spelling of its name; a file without it is read every time.
TEST_F(CompilerTest, PragmaOnceReadsAFileOnce) {
    RecordingInclude include;
    include.files["once.hlsli"] =
        "// shared declarations\n#pragma once\nRWStructuredBuffer<uint> fromA : register(u1);\n";
    // Same text under another name and at another address, so the repeat can't be recognised by
    // the requested name or the data pointer alone.
    include.files["./once.hlsli"] = include.files["once.hlsli"];
    include.files["b.hlsli"] =
        "#include \"once.hlsli\"\nRWStructuredBuffer<uint> fromB : register(u2);\n"
        "#define B_VALUE 2\n";
    include.files["sys.hlsli"] = "RWStructuredBuffer<uint> fromSystem : register(u3);\n";
    const std::string top =
        "#pragma once\n#include \"once.hlsli\"\n#include \"b.hlsli\"\n#include \"./once.hlsli\"\n"
        "#include <sys.hlsli>\n";
    Result r = CompileMemory(top + kUsesAll, &include);
    EXPECT_EQ(r.hr, S_OK) << r.text;
    EXPECT_EQ(r.text, "");  // no "not implemented" warning either
    EXPECT_EQ(UavSlots(r.info),
              (std::map<std::string, uint32_t>{{"fromA", 1}, {"fromB", 2}, {"fromSystem", 3}}));

    // Without it the second copy is a redefinition.
    include.files["plain.hlsli"] = "RWStructuredBuffer<uint> fromA : register(u1);\n";
    Result twice = CompileMemory(
        "#include \"plain.hlsli\"\n#include \"plain.hlsli\"\n" + top + kUsesAll, &include);
    EXPECT_EQ(twice.hr, E_FAIL);
    EXPECT_NE(twice.text.find("redefinition of 'fromA'"), std::string::npos) << twice.text;

    // Lines inside a guarded file are its own.
    include.files["broken.hlsli"] = "#pragma once\n\nstatic uint broken = missingName;\n";
    Result broken = CompileMemory("#include \"broken.hlsli\"\n" + top + kUsesAll, &include);
    EXPECT_EQ(broken.hr, E_FAIL);
    EXPECT_EQ(broken.text.rfind("broken.hlsli(3,22-32): error X3004: undeclared identifier "
                                "'missingName'\n",
                                0),
              0u)
        << broken.text;
}

}  // namespace
}  // namespace gw::test
