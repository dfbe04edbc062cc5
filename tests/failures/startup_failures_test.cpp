// Start-up with a broken run folder, as a user meets it. Each row of the table removes files
// from a copy of the run folder or replaces them with broken ones, and names the message texts
// the program must show, in order, and its exit code. Every row runs two ways:
//  - the real program on a private X server: each message box is found in the window tree and
//    dismissed with Return, the way a user presses OK; the text that reached standard error
//    just before the box appeared is the text of that box;
//  - glintwork-capture headless in the same broken folder: the texts on standard error.
// Texts that come from the shader compiler are not written out here: the test compiles the
// same file with the real compiler and expects exactly what it says.
#include <gtest/gtest.h>

#include <d3dx11.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

namespace {

// ---- The table ----

// One change to the staged folder: the file removed, or replaced by a fixture.
struct FileChange {
    const char* file;
    const char* fixture;  // null: removed
};

// What the compiler says about one entry of one shader file in the staged folder.
struct Compilation {
    const char* file;
    const char* entry;
    const char* profile;
    UINT flags;
};

// One expected message: a fixed text, or the compiler's own text for a compilation, which must
// also mention `mustMention` (the file, and the line where there is one).
struct Message {
    std::string text;
    std::optional<Compilation> compiled;
    std::string mustMention;
};

Message Text(const char* text) { return {text, std::nullopt, {}}; }
Message CompilerText(Compilation compilation, const char* mustMention) {
    return {{}, compilation, mustMention};
}

struct Row {
    const char* name;
    std::vector<FileChange> changes;
    std::vector<Message> messages;  // in the order they are shown
    int exitCode;                   // 1 for a failed start-up
    // A row about warnings: this compilation must succeed and still return warning text.
    std::optional<Compilation> warns;
};

// Test names already say which row; this keeps the listing readable.
void PrintTo(const Row& row, std::ostream* out) { *out << row.name; }

// Compile flags of the quad shaders: debug information, no optimisation.
constexpr UINT kQuadFlags = D3DCOMPILE_DEBUG | D3DCOMPILE_SKIP_OPTIMIZATION;
constexpr Compilation kQuadVS{"SimpleTex.hlsl", "VS", "vs_5_0", kQuadFlags};
constexpr Compilation kQuadPS{"SimpleTex.hlsl", "PS", "ps_5_0", kQuadFlags};
constexpr Compilation kKernel{"ComputeRay.hlsl", "CS", "cs_5_0", 0};

const char* const kMeshShaderFailed = "メッシュ用シェーダー作成失敗";
const char* const kHlslReadFailed = "hlsl読み込み失敗";
const char* const kMeshFailed = "メッシュ作成失敗";

const std::vector<Row>& Rows() {
    static const std::vector<Row> rows = {
        {"QuadShadersMissing",
         {{"SimpleTex.hlsl", nullptr}},
         {CompilerText(kQuadVS, "SimpleTex.hlsl")},
         1,
         {}},
        {"QuadShadersWithoutVS",
         {{"SimpleTex.hlsl", "simpletex_without_vs.hlsl"}},
         {CompilerText(kQuadVS, "VS")},
         1,
         {}},
        {"QuadShadersWithoutPS",
         {{"SimpleTex.hlsl", "simpletex_without_ps.hlsl"}},
         {CompilerText(kQuadPS, "PS")},
         1,
         {}},
        {"KernelMissing",
         {{"ComputeRay.hlsl", nullptr}},
         {CompilerText(kKernel, "ComputeRay.hlsl")},
         1,
         {}},
        {"KernelSyntaxError",
         {{"ComputeRay.hlsl", "kernel_syntax_error.hlsl"}},
         {CompilerText(kKernel,
                       "ComputeRay.hlsl(7,37): error X3000: syntax error: unexpected token ';'")},
         1,
         {}},
        {"KernelWithWarningsOnly",
         {{"ComputeRay.hlsl", "kernel_warnings_only.hlsl"}},
         {},
         0,
         kKernel},
        // gem.obj would fail too: it is never opened once the shaders fail.
        {"MeshShadersMissing",
         {{"MESH.hlsl", nullptr}, {"gem.obj", "model_that_fails.obj"}},
         {Text(kHlslReadFailed), Text(kMeshShaderFailed)},
         1,
         {}},
        {"MeshShadersWithoutPS",
         {{"MESH.hlsl", "mesh_without_ps.hlsl"}},
         {Text(kHlslReadFailed), Text(kMeshShaderFailed)},
         1,
         {}},
        {"MeshVertexShaderReadsColour",
         {{"MESH.hlsl", "mesh_reads_colour.hlsl"}},
         {Text(kMeshShaderFailed)},
         1,
         {}},
        // case.obj would fail too (the next row shows it does): it is never opened.
        {"GemModelMissing",
         {{"gem.obj", nullptr}, {"case.obj", "model_that_fails.obj"}},
         {Text(kMeshFailed)},
         1,
         {}},
        {"CaseModelNamesAMissingMaterialFile",
         {{"case.obj", "model_that_fails.obj"}},
         {Text(kMeshFailed)},
         1,
         {}},
        {"CaseModelMissing", {{"case.obj", nullptr}}, {Text(kMeshFailed)}, 1, {}},
        {"MaterialFileMissing", {{"gem.mtl", nullptr}}, {Text(kMeshFailed)}, 1, {}},
        {"TextureMissing", {{"case.png", nullptr}}, {Text(kMeshFailed)}, 1, {}},
        {"TextureIsNotAnImage", {{"case.png", "garbage.png"}}, {Text(kMeshFailed)}, 1, {}},
    };
    return rows;
}

// ---- Files and compilation ----

fs::path EnvPath(const char* name, const char* fallback) {
    const char* value = std::getenv(name);
    return value != nullptr ? value : fallback;
}

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// A message as it reaches standard error: trailing line breaks dropped, then one newline.
std::string AsStderrLine(const std::string& text) {
    const size_t end = text.find_last_not_of("\r\n");
    return (end == std::string::npos ? std::string() : text.substr(0, end + 1)) + "\n";
}

struct CompileResult {
    bool ok = false;
    std::string text;  // errors, or the warnings of a successful compile
};

// Compiles in `folder`, by the relative name the program uses, so that the compiler's text
// names the file exactly as the program's messages do.
CompileResult CompileIn(const fs::path& folder, const Compilation& c) {
    const fs::path previous = fs::current_path();
    fs::current_path(folder);
    const std::string narrow = c.file;
    const std::wstring wide(narrow.begin(), narrow.end());
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    const HRESULT hr = D3DX11CompileFromFileW(wide.c_str(), nullptr, nullptr, c.entry, c.profile,
                                              c.flags, 0, nullptr, &code, &errors, nullptr);
    fs::current_path(previous);
    CompileResult result;
    result.ok = SUCCEEDED(hr);
    if (errors != nullptr) {
        const char* text = static_cast<const char*>(errors->GetBufferPointer());
        result.text.assign(text, strnlen(text, errors->GetBufferSize()));
        errors->Release();
    }
    if (code != nullptr) code->Release();
    return result;
}

// ---- Processes ----

// A child process in a process group of its own, so that it and whatever it starts (a message
// box runs in a child of the program) can be stopped together.
class Child {
  public:
    Child(const fs::path& folder, const std::vector<std::string>& argv, const fs::path& out,
          const fs::path& err) {
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            if (chdir(folder.c_str()) != 0) _exit(126);
            const int in = open("/dev/null", O_RDONLY);
            const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            if (in < 0 || o < 0 || e < 0) _exit(126);
            dup2(in, 0);
            dup2(o, 1);
            dup2(e, 2);
            std::vector<char*> args;
            for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            execv(args[0], args.data());
            _exit(127);
        }
        if (pid_ > 0) setpgid(pid_, pid_);
    }
    ~Child() { Stop(); }
    Child(const Child&) = delete;
    Child& operator=(const Child&) = delete;

    pid_t Pid() const { return pid_; }
    // True while the process runs; once it has ended, ExitCode holds its status.
    bool Running() {
        if (pid_ <= 0) return false;
        int status = 0;
        const pid_t r = waitpid(pid_, &status, WNOHANG);
        if (r == 0) return true;
        exitCode_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
        // A box process the program left behind goes with it.
        kill(-pid_, SIGKILL);
        pid_ = -1;
        return false;
    }
    // Waits up to `limit` for the end; false if it still runs.
    bool WaitFor(Clock::duration limit) {
        const auto deadline = Clock::now() + limit;
        while (Running()) {
            if (Clock::now() > deadline) return false;
            std::this_thread::sleep_for(20ms);
        }
        return true;
    }
    int ExitCode() const { return exitCode_; }
    void Stop() {
        if (pid_ > 0) {
            kill(-pid_, SIGKILL);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }

  private:
    pid_t pid_ = -1;
    int exitCode_ = -1;
};

// Output of a short command (xwininfo, xprop, xdotool) on the test's X server.
std::string Shell(const std::string& command) {
    std::string output;
    FILE* pipe = popen((command + " 2>/dev/null").c_str(), "r");
    if (pipe == nullptr) return output;
    char buffer[4096];
    size_t n = 0;
    while ((n = fread(buffer, 1, sizeof(buffer), pipe)) > 0) output.append(buffer, n);
    pclose(pipe);
    return output;
}

// A private X server for this test process. Message boxes carry no process id, so on a shared
// display a box of a test running alongside could not be told from ours.
class PrivateXServer {
  public:
    bool Start(std::string* error) {
        int fds[2];
        if (pipe(fds) != 0) {
            *error = "no pipe";
            return false;
        }
        pid_ = fork();
        if (pid_ == 0) {
            setpgid(0, 0);
            close(fds[0]);
            const int quiet = open("/dev/null", O_WRONLY);
            dup2(quiet, 1);
            dup2(quiet, 2);
            const std::string fd = std::to_string(fds[1]);
            execlp("Xvfb", "Xvfb", "-displayfd", fd.c_str(), "-screen", "0", "1024x768x24",
                   "-nolisten", "tcp", static_cast<char*>(nullptr));
            _exit(127);
        }
        close(fds[1]);
        // Xvfb writes its display number once it accepts connections.
        std::string number;
        char c = 0;
        while (read(fds[0], &c, 1) == 1 && c != '\n') number += c;
        close(fds[0]);
        if (number.empty()) {
            *error = "Xvfb did not start";
            Stop();
            return false;
        }
        display_ = ":" + number;
        return true;
    }
    void Stop() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            int status = 0;
            waitpid(pid_, &status, 0);
            pid_ = -1;
        }
    }
    const std::string& Display() const { return display_; }

  private:
    pid_t pid_ = -1;
    std::string display_;
};

// The program leaves its objects to the end of the process on purpose, and so does the tool
// when start-up fails; in a sanitizer build the leak check would report exactly those.
void NoLeakCheck() {
    const char* options = std::getenv("ASAN_OPTIONS");
    const std::string value = options != nullptr && *options != '\0'
                                  ? std::string(options) + ":detect_leaks=0"
                                  : "detect_leaks=0";
    setenv("ASAN_OPTIONS", value.c_str(), 1);
}

// ---- The X window tree ----

struct TopWindow {
    std::string id;
    std::string name;
    bool program;  // the program's main window (SDL's class "glintwork")
};

std::vector<TopWindow> TopWindows() {
    std::vector<TopWindow> windows;
    std::istringstream lines(Shell("xwininfo -root -children"));
    std::string line;
    while (std::getline(lines, line)) {
        const size_t start = line.find("0x");
        if (start == std::string::npos || line.find("Root window") != std::string::npos ||
            line.find("Parent window") != std::string::npos ||
            line.find("root window") != std::string::npos) {
            continue;
        }
        TopWindow w;
        w.id = line.substr(start, line.find(' ', start) - start);
        const size_t open = line.find('"');
        const size_t close = line.find("\": (");
        if (open != std::string::npos && close != std::string::npos && close > open) {
            w.name = line.substr(open + 1, close - open - 1);
        }
        w.program = line.find("(\"glintwork\" \"glintwork\")") != std::string::npos;
        windows.push_back(w);
    }
    return windows;
}

bool IsDialog(const std::string& id) {
    return Shell("xprop -id " + id + " _NET_WM_WINDOW_TYPE").find("_NET_WM_WINDOW_TYPE_DIALOG") !=
           std::string::npos;
}

bool IsViewable(const std::string& id) {
    return Shell("xwininfo -id " + id).find("IsViewable") != std::string::npos;
}

bool Exists(const std::string& id) {
    for (const TopWindow& w : TopWindows())
        if (w.id == id) return true;
    return false;
}

// ---- The fixture ----

class StartUpFailure : public testing::TestWithParam<Row> {
  protected:
    static void SetUpTestSuite() {
        if (std::getenv("DISPLAY") == nullptr) return;
        std::string error;
        server_ = new PrivateXServer();
        if (!server_->Start(&error)) {
            serverError_ = error;
            delete server_;
            server_ = nullptr;
        }
    }
    static void TearDownTestSuite() {
        if (server_ != nullptr) server_->Stop();
        delete server_;
        server_ = nullptr;
    }

    void SetUp() override {
        std::random_device random;
        scratch_ = fs::temp_directory_path() /
                   ("glintwork-failures-" + std::to_string(random()) + std::to_string(random()));
        folder_ = scratch_ / "run";
        fs::create_directories(folder_);
        // The program's files, not the program: it runs from the run folder by its full path.
        for (const auto& entry :
             fs::directory_iterator(EnvPath("GLINTWORK_RUN_DIR", GLINTWORK_RUN_FALLBACK))) {
            if (entry.is_regular_file() && entry.path().filename() != "glintwork") {
                fs::copy_file(entry.path(), folder_ / entry.path().filename());
            }
        }
        const fs::path fixtures =
            EnvPath("GLINTWORK_SOURCE_DIR", GLINTWORK_SOURCE_FALLBACK) / "tests/failures/fixtures";
        for (const FileChange& change : GetParam().changes) {
            ASSERT_TRUE(fs::exists(folder_ / change.file)) << change.file << " is not staged";
            fs::remove(folder_ / change.file);
            if (change.fixture != nullptr) {
                ASSERT_TRUE(fs::exists(fixtures / change.fixture))
                    << "missing fixture " << change.fixture;
                fs::copy_file(fixtures / change.fixture, folder_ / change.file);
            }
        }
    }
    void TearDown() override {
        std::error_code ignored;
        fs::remove_all(scratch_, ignored);
    }

    // The row's messages as standard-error lines, compiler texts filled in from the compiler.
    std::vector<std::string> ExpectedLines() {
        std::vector<std::string> lines;
        for (const Message& m : GetParam().messages) {
            if (!m.compiled) {
                lines.push_back(AsStderrLine(m.text));
                continue;
            }
            const CompileResult r = CompileIn(folder_, *m.compiled);
            EXPECT_FALSE(r.ok) << m.compiled->file << " " << m.compiled->entry << " compiles";
            EXPECT_NE(r.text.find(m.mustMention), std::string::npos)
                << "the compiler's text does not mention \"" << m.mustMention << "\":\n"
                << r.text;
            lines.push_back(AsStderrLine(r.text));
        }
        if (const auto& w = GetParam().warns) {
            const CompileResult r = CompileIn(folder_, *w);
            EXPECT_TRUE(r.ok) << w->file << " does not compile:\n" << r.text;
            EXPECT_NE(
                r.text.find(
                    "ComputeRay.hlsl(10,24-35): warning X3554: unknown attribute no_such_hint"),
                std::string::npos)
                << w->file << " compiles without a warning, so the row shows nothing";
        }
        return lines;
    }

    static std::string Joined(const std::vector<std::string>& lines) {
        std::string all;
        for (const std::string& l : lines) all += l;
        return all;
    }

    static PrivateXServer* server_;
    static std::string serverError_;
    fs::path scratch_;
    fs::path folder_;
};

PrivateXServer* StartUpFailure::server_ = nullptr;
std::string StartUpFailure::serverError_;

// The program under X: every box is dismissed with Return once it is on screen; the text that
// reached standard error since the previous box is taken as its text.
TEST_P(StartUpFailure, ThroughTheProgramUnderX) {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no display";
    ASSERT_NE(server_, nullptr) << serverError_;
    setenv("DISPLAY", server_->Display().c_str(), 1);
    unsetenv("SDL_VIDEODRIVER");
    NoLeakCheck();

    const std::vector<std::string> expected = ExpectedLines();
    const fs::path err = scratch_ / "stderr.txt";
    Child program(folder_, {GLINTWORK_PROGRAM_PATH}, scratch_ / "stdout.txt", err);
    ASSERT_GT(program.Pid(), 0);

    // Each text reaches standard error just before its box is shown, and the program writes the
    // next one only after the box was answered. A box window can linger a moment after it was
    // answered, and the next box may come back under the same window id, so a box is taken as
    // new only when new text has arrived; a box still on screen gets Return again now and then.
    std::vector<std::string> boxTexts;
    size_t taken = 0;  // bytes of standard error already given to a box
    bool loopEntered = false;
    auto pressedAt = Clock::now() - 1h;
    const auto deadline = Clock::now() + 240s;
    while (program.Running() && Clock::now() < deadline) {
        std::string box;
        for (const TopWindow& w : TopWindows()) {
            if (w.program && w.name.rfind("fps=", 0) == 0) loopEntered = true;
            if (!w.program && IsDialog(w.id)) box = w.id;
        }
        if (box.empty()) {
            // A start-up that works: once a frame has set the title, Escape ends the program.
            if (loopEntered) {
                for (const TopWindow& w : TopWindows())
                    if (w.program) Shell("xdotool key --window " + w.id + " Escape");
                break;
            }
            std::this_thread::sleep_for(30ms);
            continue;
        }
        std::string all = ReadText(err);
        if (all.size() > taken) {
            // A new box: wait for its line to be complete, then give it the new text.
            for (const auto lineBy = Clock::now() + 5s; all.back() != '\n' && Clock::now() < lineBy;
                 all = ReadText(err)) {
                std::this_thread::sleep_for(20ms);
            }
            boxTexts.push_back(all.substr(taken));
            taken = all.size();
            EXPECT_FALSE(loopEntered) << "a frame was drawn before box " << boxTexts.size();
            const auto viewableBy = Clock::now() + 10s;
            while (!IsViewable(box) && Exists(box) && Clock::now() < viewableBy)
                std::this_thread::sleep_for(20ms);
            std::this_thread::sleep_for(100ms);  // let the box reach its event loop
            pressedAt = Clock::now() - 1h;
        }
        // OK by the keyboard, pressed again if the box is still up after a while.
        if (Clock::now() - pressedAt > 2s && IsViewable(box)) {
            Shell("xdotool key --window " + box + " Return");
            pressedAt = Clock::now();
        }
        std::this_thread::sleep_for(30ms);
    }
    ASSERT_TRUE(program.WaitFor(std::max<Clock::duration>(deadline - Clock::now(), 30s)))
        << "the program did not end; standard error:\n"
        << ReadText(err);
    EXPECT_EQ(program.ExitCode(), GetParam().exitCode) << ReadText(err);
    EXPECT_EQ(boxTexts, expected);
    // Nothing after the last box, and nothing else besides.
    EXPECT_EQ(ReadText(err), Joined(expected));
    EXPECT_EQ(loopEntered, GetParam().exitCode == 0);
}

// glintwork-capture in the broken folder: the same texts on standard error, and its status.
TEST_P(StartUpFailure, ThroughTheCaptureTool) {
    NoLeakCheck();
    const std::vector<std::string> expected = ExpectedLines();
    const fs::path err = scratch_ / "stderr.txt";
    const fs::path png = scratch_ / "capture.png";
    Child tool(folder_, {GLINTWORK_CAPTURE_PATH, "--out", png.string()}, scratch_ / "stdout.txt",
               err);
    ASSERT_GT(tool.Pid(), 0);
    ASSERT_TRUE(tool.WaitFor(240s)) << "glintwork-capture did not end";
    EXPECT_EQ(tool.ExitCode(), GetParam().exitCode) << ReadText(err);

    // The tool's own lines say what it did; every other line is a message text.
    std::istringstream lines(ReadText(err));
    std::string line, messages;
    while (std::getline(lines, line)) {
        if (line.rfind("glintwork-capture: ", 0) != 0) messages += line + "\n";
    }
    EXPECT_EQ(messages, Joined(expected));
    EXPECT_EQ(fs::exists(png), GetParam().exitCode == 0);
}

INSTANTIATE_TEST_SUITE_P(BrokenRunFolder, StartUpFailure, testing::ValuesIn(Rows()),
                         [](const testing::TestParamInfo<Row>& info) { return info.param.name; });

}  // namespace
