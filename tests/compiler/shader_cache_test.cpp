// The same compile once: in the process (the memo) and across processes (the shader cache).
// An edited source or include compiles anew; a damaged entry is compiled again and rewritten;
// programs starting at once share a folder safely; a folder that cannot be written leaves the
// compiles working and is reported once; GLINTWORK_SHADER_CACHE=0 turns the cache off; failed
// compiles are not kept.
#include "compiler_test_support.h"

#include <sys/wait.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <optional>
#include <sstream>

#include "d3dx/compile_cache.h"

namespace gw::test {
namespace {

namespace fs = std::filesystem;

// The buffer `o` is declared only in part.hlsli, so this text compiles only together with its
// include, and an edit of the include changes the result while top.hlsl keeps its bytes.
constexpr const char* kTop = "#include \"part.hlsli\"\n[numthreads(1, 1, 1)] void CS() { o[0] = 1; }\n";

// The three counters are differences over a single CompileTop call, so a test can expect exactly 1
// for the way the answer was found. `code` stays empty when the compile gives no blob.
struct Answer {
    HRESULT hr = E_FAIL;
    std::vector<uint8_t> code;
    uint64_t memo = 0, cache = 0, compiled = 0;
};

// Reads the counts before and after the call and keeps the difference, which is right only while
// no other compile runs in this process in between. The name is widened char by char, so it must
// be plain ASCII.
Answer CompileTop(const char* file = "top.hlsl") {
    const d3dx::CompileCounts before = d3dx::CompileCountsNow();
    ID3DBlob* code = nullptr;
    ID3DBlob* errors = nullptr;
    const std::string name = file;
    Answer a;
    a.hr = D3DCompileFromFile(std::wstring(name.begin(), name.end()).c_str(), nullptr,
                              D3D_COMPILE_STANDARD_FILE_INCLUDE, "CS", "cs_5_0", 0, 0, &code,
                              &errors);
    const d3dx::CompileCounts after = d3dx::CompileCountsNow();
    a.memo = after.memo - before.memo;
    a.cache = after.cache - before.cache;
    a.compiled = after.compiled - before.compiled;
    // The bytes are copied out before Release, because the blob owns them.
    if (code) {
        const auto* bytes = static_cast<const uint8_t*>(code->GetBufferPointer());
        a.code.assign(bytes, bytes + code->GetBufferSize());
        code->Release();
    }
    if (errors) errors->Release();
    return a;
}

// A folder that does not exist gives an empty list: the error code overload of directory_iterator
// yields the end iterator instead of throwing. The order of the paths is unspecified, so callers
// count them or take the first of one.
std::vector<fs::path> Entries(const fs::path& folder, const std::string& suffix = ".shader") {
    std::vector<fs::path> found;
    std::error_code ec;
    for (const auto& item : fs::directory_iterator(folder, ec)) {
        const std::string name = item.path().filename().string();
        // The length check comes first because the subtraction below would wrap around for a name
        // shorter than the suffix.
        if (name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
            found.push_back(item.path());
    }
    return found;
}

void Write(const std::string& name, const std::string& text) {
    // The stream is a temporary, so the file is flushed and closed when this statement ends and a
    // compile on the next line reads the whole text. An existing file is replaced.
    std::ofstream(name, std::ios::binary) << text;
}

class ShaderCacheTest : public CompilerTest {
  protected:
    void SetUp() override {
        CompilerTest::SetUp();
        // Has to be read before the setenv below replaces it; TearDown puts it back.
        if (const char* suite = std::getenv("GLINTWORK_SHADER_CACHE")) suiteFolder_ = suite;
        folder_ = fs::current_path() / "cache";
        setenv("GLINTWORK_SHADER_CACHE", folder_.c_str(), 1);
        // The memo lives as long as the process, so without this a compile from an earlier test
        // could answer in place of the folder under test.
        d3dx::ForgetMemo();
        Write("top.hlsl", kTop);
        Write("part.hlsli", "RWStructuredBuffer<uint> o : register(u1);\n");
    }
    void TearDown() override {
        if (suiteFolder_) setenv("GLINTWORK_SHADER_CACHE", suiteFolder_->c_str(), 1);
        else unsetenv("GLINTWORK_SHADER_CACHE");
        CompilerTest::TearDown();
    }
    // The client program's lines for files, run in the scratch folder.
    static std::string RunClient(const std::string& files, std::string* errors = nullptr) {
        // The line goes through a shell, so `files` is split at its spaces into separate
        // arguments. Standard error goes to a file because popen carries standard output alone.
        const std::string command =
            std::string(GLINTWORK_CACHE_CLIENT) + " " + files + " 2>client-stderr.txt";
        std::string out;
        if (FILE* pipe = popen(command.c_str(), "r")) {
            char line[256];
            while (std::fgets(line, sizeof line, pipe)) out += line;
            // pclose waits for the client to end, so its error file is complete before it is read
            // below.
            pclose(pipe);
        }
        if (errors) {
            std::ifstream in("client-stderr.txt");
            std::stringstream text;
            text << in.rdbuf();
            *errors = text.str();
        }
        return out;
    }
    fs::path folder_;
    // Empty when the variable was not set at all, which TearDown restores with unsetenv; a
    // variable set to an empty string is kept apart from that.
    std::optional<std::string> suiteFolder_;
};

TEST_F(ShaderCacheTest, SameCompileIsDoneOnceAndAnEditCompilesAnew) {
    Answer first = CompileTop();
    ASSERT_EQ(first.hr, S_OK);
    EXPECT_EQ(first.compiled, 1u);
    ASSERT_EQ(Entries(folder_).size(), 1u);

    Answer again = CompileTop();
    EXPECT_EQ(again.memo, 1u);
    EXPECT_EQ(again.code, first.code);

    // With the memo gone and the folder untouched, the next answer can come without a compile only
    // from the entry on disk.
    d3dx::ForgetMemo();
    Answer fromDisk = CompileTop();
    EXPECT_EQ(fromDisk.cache, 1u);
    EXPECT_EQ(fromDisk.code, first.code);

    // An edited include, then an edited source: each a compile of its own, with its own code.
    Write("part.hlsli", "RWStructuredBuffer<uint> o : register(u2);\n");
    Answer include = CompileTop();
    EXPECT_EQ(include.compiled, 1u);
    EXPECT_NE(include.code, first.code);
    Write("top.hlsl", std::string(kTop) + "// edited\n");
    Answer source = CompileTop();
    // The edit adds just a comment, so the generated code may well be the same as before; the test
    // therefore checks that a compile took place and does not compare the bytes.
    EXPECT_EQ(source.compiled, 1u);
    // One entry each for the first compile, the edited include and the edited source: an edit adds
    // an entry and leaves the earlier ones in place.
    EXPECT_EQ(Entries(folder_).size(), 3u);
}

TEST_F(ShaderCacheTest, DamagedEntryIsCompiledAgainAndRewritten) {
    ASSERT_EQ(CompileTop().hr, S_OK);
    ASSERT_EQ(Entries(folder_).size(), 1u);
    const fs::path entry = Entries(folder_)[0];
    std::string good;
    {
        std::ifstream in(entry, std::ios::binary);
        good.assign(std::istreambuf_iterator<char>(in), {});
    }
    std::string flipped = good;
    // Changes one bit close to the end and keeps the length, so a check of the size alone would
    // accept this entry.
    flipped[flipped.size() - 3] ^= 0x20;
    std::string header = good;
    header[20] ^= 1;  // inside the key
    // Cut in half, cut to 10 bytes, emptied, one bit changed near the end, one bit changed in the
    // key. Each round overwrites the entry that the round before had repaired.
    for (const std::string& damaged :
         {good.substr(0, good.size() / 2), good.substr(0, 10), std::string(), flipped, header}) {
        Write(entry.string(), damaged);
        d3dx::ForgetMemo();
        Answer a = CompileTop();
        EXPECT_EQ(a.hr, S_OK);
        EXPECT_EQ(a.cache, 0u);
        EXPECT_EQ(a.compiled, 1u);
        // Forgetting again makes the second compile read the file, so cache=1 shows that the
        // rewritten entry is readable.
        d3dx::ForgetMemo();
        EXPECT_EQ(CompileTop().cache, 1u) << "rewritten";
    }
    EXPECT_TRUE(Entries(folder_, ".tmp").empty());
}

TEST_F(ShaderCacheTest, ProgramsStartingAtOnceShareTheFolder) {
    // Several files each, so that the two programs' writes overlap.
    std::string files;
    for (int i = 0; i < 6; ++i) {
        const std::string name = "k" + std::to_string(i) + ".hlsl";
        // The number in the trailing comment makes each source text different, so six files need
        // six entries.
        Write(name, std::string(kTop) + "// " + std::to_string(i) + "\n");
        files += name + " ";
    }
    pid_t children[2];
    // Both children are started before either is waited for; waiting inside this loop would run
    // them one after the other.
    for (pid_t& child : children) {
        child = fork();
        if (child == 0) {
            const std::string out = RunClient(files);
            // _exit keeps the child from running the test program's exit handlers and from
            // flushing output buffers copied from the parent. Failing HRESULTs have the top bit
            // set and so print as hr=0x8 and more, as E_FAIL does with 0x80004005.
            _exit(out.find("hr=0x00000000") != std::string::npos &&
                          out.find("hr=0x8") == std::string::npos
                      ? 0
                      : 1);
        }
    }
    for (pid_t child : children) {
        int status = 0;
        waitpid(child, &status, 0);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(Entries(folder_).size(), 6u);
    EXPECT_TRUE(Entries(folder_, ".tmp").empty());
    // A third start finds every one.
    const std::string out = RunClient(files);
    size_t hits = 0;
    // The client is a new process with an empty memo, so its hits have to come from the folder.
    for (size_t at = out.find("cache=1"); at != std::string::npos; at = out.find("cache=1", at + 1))
        ++hits;
    EXPECT_EQ(hits, 6u) << out;
}

TEST_F(ShaderCacheTest, FolderThatCannotBeWrittenLeavesCompilesWorkingAndIsReportedOnce) {
    Write("blocker", "a file where the folder would be\n");
    // A regular file as the parent makes creating the folder fail for the superuser too, which
    // permissions would not.
    setenv("GLINTWORK_SHADER_CACHE", (fs::current_path() / "blocker" / "cache").c_str(), 1);
    Write("other.hlsl", std::string(kTop) + "// other\n");
    std::string errors;
    const std::string out = RunClient("top.hlsl other.hlsl", &errors);
    EXPECT_EQ(out, "hr=0x00000000 memo=0 cache=0 compiled=1\n"
                   "hr=0x00000000 memo=0 cache=0 compiled=1\n");
    // Equal first and last positions mean that the phrase does not occur twice, although two
    // compiles met the same folder.
    EXPECT_EQ(errors.find("cannot be written"), errors.rfind("cannot be written")) << errors;
    EXPECT_NE(errors.find("glintwork: the shader cache folder '"), std::string::npos) << errors;

    // A folder that holds entries but takes no more still gives them (where permissions bind;
    // the superuser writes anyway).
    setenv("GLINTWORK_SHADER_CACHE", folder_.c_str(), 1);
    ASSERT_EQ(RunClient("top.hlsl"), "hr=0x00000000 memo=0 cache=0 compiled=1\n");
    // Read and execute still allow listing the folder and opening files by name, but not adding
    // any.
    fs::permissions(folder_, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_EQ(RunClient("top.hlsl other.hlsl"), "hr=0x00000000 memo=0 cache=1 compiled=0\n"
                                                "hr=0x00000000 memo=0 cache=0 compiled=1\n");
    // Write permission comes back so that the files inside can be deleted again.
    fs::permissions(folder_, fs::perms::owner_all);
}

TEST_F(ShaderCacheTest, ZeroTurnsItOffAndFailedCompilesAreNotKept) {
    setenv("GLINTWORK_SHADER_CACHE", "0", 1);
    EXPECT_EQ(d3dx::ShaderCacheFolder(), "");
    ASSERT_EQ(CompileTop().compiled, 1u);
    d3dx::ForgetMemo();
    // The memo was cleared, so a second real compile shows that the first left nothing on disk.
    EXPECT_EQ(CompileTop().compiled, 1u);
    EXPECT_FALSE(fs::exists(folder_));

    setenv("GLINTWORK_SHADER_CACHE", folder_.c_str(), 1);
    Write("broken.hlsl", "#include \"part.hlsli\"\n[numthreads(1, 1, 1)] void CS() { o[0] = nope; }\n");
    EXPECT_EQ(CompileTop("broken.hlsl").hr, E_FAIL);
    EXPECT_TRUE(Entries(folder_).empty());
}

TEST_F(ShaderCacheTest, FolderIsTrimmedToItsSizeOldestFirst) {
    setenv("GLINTWORK_SHADER_CACHE_MB", "1", 1);
    fs::create_directories(folder_);
    // Two entries from earlier starts, used long ago, and a temporary file a program left.
    const auto write = [&](const std::string& name, size_t bytes, std::chrono::hours age) {
        const fs::path path = folder_ / name;
        std::ofstream(path, std::ios::binary) << std::string(bytes, 'x');
        fs::last_write_time(path, fs::file_time_type::clock::now() - age);
        return path;
    };
    // 800 KiB and 300 KiB make 1,126,400 bytes, more than the limit of 1 MB. Dropping the 48 hour
    // old entry leaves 307,200 bytes plus the small new one, so the 24 hour old entry may stay.
    const fs::path oldest = write(std::string(64, 'a') + ".shader", 800 << 10, std::chrono::hours(48));
    const fs::path older = write(std::string(64, 'b') + ".shader", 300 << 10, std::chrono::hours(24));
    const fs::path left = write(".left.tmp", 10, std::chrono::hours(2));
    ASSERT_EQ(CompileTop().compiled, 1u);
    // TearDown restores only the folder variable, so the size limit is cleared here.
    unsetenv("GLINTWORK_SHADER_CACHE_MB");
    EXPECT_FALSE(fs::exists(oldest));
    EXPECT_TRUE(fs::exists(older));
    EXPECT_FALSE(fs::exists(left));
    EXPECT_EQ(Entries(folder_).size(), 2u);  // the older one and the new one
}

TEST_F(ShaderCacheTest, FolderIsNamedByTheVariableElseTheUsersCacheFolder) {
    // Copied into strings because a pointer from getenv may no longer be valid once setenv changes
    // that variable. Further down, `xdg` serves only to tell whether the variable was set.
    const std::string home = std::getenv("HOME") ? std::getenv("HOME") : "";
    const char* xdg = std::getenv("XDG_CACHE_HOME");
    const std::string xdgBefore = xdg ? xdg : "";
    setenv("GLINTWORK_SHADER_CACHE", "/somewhere/else", 1);
    EXPECT_EQ(d3dx::ShaderCacheFolder(), "/somewhere/else");
    // Each step takes away the source that won before, which shows the order: the cache's own
    // variable, then XDG_CACHE_HOME, then HOME.
    unsetenv("GLINTWORK_SHADER_CACHE");
    setenv("XDG_CACHE_HOME", "/x/cache", 1);
    EXPECT_EQ(d3dx::ShaderCacheFolder(), "/x/cache/glintwork");
    unsetenv("XDG_CACHE_HOME");
    setenv("HOME", "/home/someone", 1);
    EXPECT_EQ(d3dx::ShaderCacheFolder(), "/home/someone/.cache/glintwork");
    setenv("HOME", home.c_str(), 1);
    if (xdg) setenv("XDG_CACHE_HOME", xdgBefore.c_str(), 1);
}

}  // namespace
}  // namespace gw::test
