// The compiler's process: glslang runs in one long-lived server, not in the caller; a crash
// ends only the server, which the next compile starts again; a compile past its time or memory
// bound is stopped with an error naming the bound; the standard include handler refuses what is
// not a regular file, or is too large, at the directive.
#include "compiler_test_support.h"

#include <cstdlib>
#include <fstream>
#include <optional>

#include "d3dx/compile_cache.h"
#include "d3dx/compile_server.h"
#include "d3dx/include_files.h"

namespace gw::test {
namespace {

constexpr const char* kKernel =
    "RWStructuredBuffer<uint> o : register(u0);\n[numthreads(1, 1, 1)] void CS() { o[0] = 1; }\n";

// A bound set for one test, and the default again after it.
class ScopedEnvironment {
  public:
    ScopedEnvironment(const char* name, const char* value) : name_(name) {
        setenv(name, value, 1);
    }
    ~ScopedEnvironment() { unsetenv(name_); }

  private:
    const char* name_;
};

// An #if whose expression doubles at each of 40 macros: glslang's preprocessor expands about
// 2^40 tokens, which takes hours and little memory.
std::string EndlessSource() {
    std::string text = "#define A0 1\n";
    for (int i = 1; i <= 40; ++i)
        text += "#define A" + std::to_string(i) + " (A" + std::to_string(i - 1) + "+A" +
                std::to_string(i - 1) + ")\n";
    return text + "#if A40 > 0\n#endif\n" + kKernel;
}

// A table of 60,000 constants: 300 KB of text that glslang turns into tens of MB.
std::string HungrySource() {
    std::string text = "static const uint table[60000] = {";
    for (int i = 0; i < 60000; ++i) text += (i ? ",": "") + std::to_string(i % 97);
    return text + "};\nRWStructuredBuffer<uint> o : register(u0);\n"
                  "[numthreads(1, 1, 1)] void CS() { o[0] = table[o[1]]; }\n";
}

// Every compile here runs in the server: nothing comes from the memo or the shader cache.
class CompileProcessTest : public CompilerTest {
  protected:
    void SetUp() override {
        CompilerTest::SetUp();
        if (const char* folder = std::getenv("GLINTWORK_SHADER_CACHE")) suiteFolder_ = folder;
        setenv("GLINTWORK_SHADER_CACHE", "0", 1);
        d3dx::ForgetMemo();
    }
    void TearDown() override {
        if (suiteFolder_) setenv("GLINTWORK_SHADER_CACHE", suiteFolder_->c_str(), 1);
        else unsetenv("GLINTWORK_SHADER_CACHE");
        CompilerTest::TearDown();
    }

  private:
    std::optional<std::string> suiteFolder_;
};

TEST_F(CompileProcessTest, OneServerServesCompilesAndACrashStartsAnother) {
    ASSERT_EQ(Compile("a.hlsl", kKernel, "CS", "cs_5_0").hr, S_OK);
    const int server = d3dx::CompileServerProcess();
    ASSERT_GT(server, 0);
    ASSERT_EQ(Compile("b.hlsl", std::string(kKernel) + "// b\n", "CS", "cs_5_0").hr, S_OK);
    EXPECT_EQ(d3dx::CompileServerProcess(), server);

    // glslang crashes on this one: the caller gets the error, and the next compile a new server.
    Compiled crashed = Compile("crash.hlsl", "void CS(uint3 g[group.ut", "CS", "cs_5_0");
    EXPECT_EQ(crashed.hr, E_FAIL);
    EXPECT_NE(crashed.text.find("crashed on this source"), std::string::npos) << crashed.text;
    ASSERT_EQ(Compile("c.hlsl", std::string(kKernel) + "// c\n", "CS", "cs_5_0").hr, S_OK);
    EXPECT_NE(d3dx::CompileServerProcess(), server);
}

TEST_F(CompileProcessTest, CompilePastItsTimeBoundIsStoppedWithAnErrorNamingIt) {
    {
        ScopedEnvironment seconds("GLINTWORK_COMPILE_SECONDS", "1");
        Compiled r = Compile("endless.hlsl", EndlessSource(), "CS", "cs_5_0");
        EXPECT_EQ(r.hr, E_FAIL);
        EXPECT_FALSE(r.hasCode);
        EXPECT_NE(r.text.find("endless.hlsl: error X3999: the compile was stopped by its time bound "
                              "(1 s; GLINTWORK_COMPILE_SECONDS sets it)"),
                  std::string::npos)
            << r.text;
    }
    EXPECT_EQ(Compile("after.hlsl", kKernel, "CS", "cs_5_0").hr, S_OK);
}

TEST_F(CompileProcessTest, CompilePastItsMemoryBoundIsStoppedWithAnErrorNamingIt) {

    const std::string hungry = HungrySource();
    {
        ScopedEnvironment megabytes("GLINTWORK_COMPILE_MB", "8");
        Compiled r = Compile("hungry.hlsl", hungry, "CS", "cs_5_0");
        EXPECT_EQ(r.hr, E_FAIL);
        EXPECT_NE(r.text.find("hungry.hlsl: error X3999: the compile was stopped by its memory bound "
                              "(8 MB; GLINTWORK_COMPILE_MB sets it)"),
                  std::string::npos)
            << r.text;
    }
    // Under the default bound the same source compiles.
    Compiled r = Compile("hungry.hlsl", hungry, "CS", "cs_5_0");
    EXPECT_EQ(r.hr, S_OK) << r.text.substr(0, 2000);
}

// What used to overflow the caller's stack while its includes were gathered.
TEST_F(CompileProcessTest, IncludeGatheringThatCrashesGlslangLeavesTheCallerStanding) {
    std::string nested = "#if " + std::string(100000, '(') + "1" + std::string(100000, ')') +
                         "\n#endif\n#include \"x.hlsli\"\n" + kKernel;
    std::ofstream("deep.hlsl") << nested;
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    const HRESULT hr = D3DCompileFromFile(L"deep.hlsl", nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE,
                                          "CS", "cs_5_0", 0, 0, &code, &errors);
    EXPECT_EQ(hr, E_FAIL);
    EXPECT_EQ(code, nullptr);
    ASSERT_NE(errors, nullptr);
    const std::string text = static_cast<const char*>(errors->GetBufferPointer());
    errors->Release();
    EXPECT_NE(text.find("deep.hlsl: error X3999: "), std::string::npos) << text;
}

TEST_F(CompileProcessTest, StandardIncludeRefusesWhatIsNotARegularFileOrTooLarge) {
    {
        std::ofstream big("big.hlsli", std::ios::binary);
        big << "// big\n";
        big.seekp(static_cast<std::streamoff>(d3dx::kMaxStandardIncludeBytes));
        big << "\n";  // one byte past the limit, the rest a hole
    }
    struct Case {
        const char* name;
        const char* why;
    };
    for (const Case& c : {Case{"/dev/zero", "not a regular file"}, Case{"/", "not a regular file"},
                          Case{".", "not a regular file"},
                          Case{"big.hlsli", "larger than 16 MiB"}}) {
        std::ofstream("top.hlsl") << "// first\n#include \"" << c.name << "\"\n" << kKernel;
        ID3DBlob* code = nullptr;
        ID3DBlob* errors = nullptr;
        EXPECT_EQ(D3DCompileFromFile(L"top.hlsl", nullptr, D3D_COMPILE_STANDARD_FILE_INCLUDE, "CS",
                                     "cs_5_0", 0, 0, &code, &errors),
                  E_FAIL)
            << c.name;
        ASSERT_NE(errors, nullptr) << c.name;
        const std::string text = static_cast<const char*>(errors->GetBufferPointer());
        errors->Release();
        EXPECT_NE(text.find("top.hlsl(2,10-"), std::string::npos) << text;
        EXPECT_NE(text.find(std::string("cannot include '") + c.name + "': " + c.why),
                  std::string::npos)
            << text;
    }
}

}  // namespace
}  // namespace gw::test
