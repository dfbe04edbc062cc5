// The compile server (see the header). The program and the server talk over one socket pair in
// framed messages: the program sends a request, the server may ask about #include files (each
// answered by the program, which calls the caller's handler) and then answers. The program
// waits for each message against the compile's time bound; the server lowers its own address
// space limit to the memory bound for each compile, and ends with a status of its own when an
// allocation fails, so that the program can tell the bound from a crash.
#include "d3dx/compile_server.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>

#include "d3dx/compile_wire.h"
#include "d3dx/include_files.h"

namespace gw::d3dx {
namespace {

enum MessageType : uint32_t {
    kRequest = 1,
    kAnswer = 2,
    kIncludeOpen = 3,
    kIncludeAnswer = 4,
    kIncludeClose = 5,
};

enum RequestKind : uint32_t {
    kCompile = 1,
    kGather = 2,
};

// The server's exit status when an allocation failed under the memory bound.
constexpr int kMemoryBoundStatus = 86;
constexpr uint32_t kMaxMessageBytes = 1u << 30;

using Clock = std::chrono::steady_clock;

#ifdef GLINTWORK_FUZZ_FRONT_END_HOOKS
// Fuzz build only (the definition is set for it alone, in platform/d3dx/CMakeLists.txt): a
// fuzzer that defines these hooks takes the server's coverage back and keeps glslang's crashes
// in the server from looking like its own (tests/fuzz/front_end_child.cpp). The server calls
// the first as each compile starts and the second just before it answers; the program calls
// the third with 0 for an answer, or the server's wait status when it ended without one. A
// fuzzer that does not define them gets null.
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

// ---- framing ----

bool WriteAll(int fd, const char* data, size_t size) {
    while (size > 0) {
        const ssize_t n = send(fd, data, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

bool SendMessage(int fd, uint32_t type, const std::string& body) {
    wire::Writer header;
    header.U32(type);
    header.U32(static_cast<uint32_t>(body.size()));
    return WriteAll(fd, header.Bytes().data(), 8) && WriteAll(fd, body.data(), body.size());
}

enum class Received { Message, Closed, TimedOut, OverMemory };

// The program's watch over one compile: its deadline, and the server's resident memory, looked
// at every few milliseconds while it works (in the sanitizer builds, whose allocators take
// memory from space reserved up front, this is the memory bound; elsewhere the server's
// address-space limit usually comes first).
struct Watch {
    Clock::time_point deadline;
    pid_t server = -1;
    uint64_t residentAllowed = 0;  // bytes; 0: not watched
};

constexpr int kWatchMilliseconds = 20;

uint64_t ResidentBytes(pid_t process) {
    const std::string path = "/proc/" + std::to_string(process) + "/statm";
    FILE* statm = std::fopen(path.c_str(), "r");
    if (!statm) return 0;
    unsigned long long size = 0, resident = 0;
    const int read = std::fscanf(statm, "%llu %llu", &size, &resident);
    std::fclose(statm);
    return read == 2 ? resident * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}

// Reads size bytes; with a watch, gives up when its deadline passes or the server grows past
// its memory.
Received ReadFull(int fd, char* data, size_t size, const Watch* watch) {
    while (size > 0) {
        if (watch) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  watch->deadline - Clock::now())
                                  .count();
            if (left <= 0) return Received::TimedOut;
            pollfd p{fd, POLLIN, 0};
            const int ready = poll(&p, 1, static_cast<int>(std::min<long long>(left, kWatchMilliseconds)));
            if (ready < 0 && errno == EINTR) continue;
            if (ready < 0) return Received::Closed;
            if (ready == 0) {
                if (watch->residentAllowed > 0 &&
                    ResidentBytes(watch->server) > watch->residentAllowed)
                    return Received::OverMemory;
                continue;  // the loop looks at the clock again
            }
        }
        const ssize_t n = read(fd, data, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return Received::Closed;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return Received::Message;
}

Received ReceiveMessage(int fd, uint32_t* type, std::string* body, const Watch* watch = nullptr) {
    char header[8];
    if (Received r = ReadFull(fd, header, 8, watch); r != Received::Message) return r;
    std::string bytes(header, 8);
    wire::Reader reader(bytes);
    uint32_t size = 0;
    reader.U32(type);
    reader.U32(&size);
    if (size > kMaxMessageBytes) return Received::Closed;
    body->resize(size);
    return size == 0 ? Received::Message : ReadFull(fd, body->data(), size, watch);
}

// ---- what the messages hold ----

void PutIncludes(wire::Writer* w, const std::vector<IncludedFile>& includes) {
    w->U32(static_cast<uint32_t>(includes.size()));
    for (const IncludedFile& file : includes) {
        w->U32(file.opened ? 1 : 0);
        w->Text(file.name);
        w->Text(file.text);
        w->Text(file.error);
        w->Text(file.warnings);
    }
}

bool TakeIncludes(wire::Reader* r, std::vector<IncludedFile>* includes) {
    uint32_t count = 0;
    if (!r->U32(&count) || count > (1u << 20)) return false;
    includes->assign(count, IncludedFile{});
    for (IncludedFile& file : *includes) {
        if (!r->Flag(&file.opened) || !r->Text(&file.name) || !r->Text(&file.text) ||
            !r->Text(&file.error) || !r->Text(&file.warnings))
            return false;
    }
    return true;
}

struct Request {
    uint32_t kind = kCompile;
    shader::Stage stage = shader::Stage::Compute;
    bool waveIntrinsics = true;
    uint32_t megabytes = 0;
    HlslSource source;
};

std::string EncodeRequest(const Request& request) {
    wire::Writer w;
    w.U32(request.kind);
    w.U32(static_cast<uint32_t>(request.stage));
    w.U32(request.waveIntrinsics ? 1 : 0);
    w.U32(request.megabytes);
    const HlslSource& s = request.source;
    w.Text(s.fileName);
    w.Text(s.text);
    w.Text(s.entryPoint);
    w.Text(s.profile);
    w.U32(s.flags);
    w.Text(s.defines);
    w.U32(s.includesAllowed ? 1 : 0);
    w.U32(s.locatingCrash ? 1 : 0);
    w.U32(s.parseOnly ? 1 : 0);
    PutIncludes(&w, s.includes);
    return std::move(w.Bytes());
}

bool DecodeRequest(const std::string& bytes, Request* request) {
    wire::Reader r(bytes);
    uint32_t stage = 0;
    HlslSource& s = request->source;
    if (!r.U32(&request->kind) || !r.U32(&stage) || stage > 2 ||
        !r.Flag(&request->waveIntrinsics) || !r.U32(&request->megabytes) ||
        !r.Text(&s.fileName) || !r.Text(&s.text) || !r.Text(&s.entryPoint) ||
        !r.Text(&s.profile) || !r.U32(&s.flags) || !r.Text(&s.defines) ||
        !r.Flag(&s.includesAllowed) || !r.Flag(&s.locatingCrash) || !r.Flag(&s.parseOnly) ||
        !TakeIncludes(&r, &s.includes))
        return false;
    request->stage = static_cast<shader::Stage>(stage);
    return r.Done();
}

std::string EncodeOutput(const FrontEndOutput& out) {
    wire::Writer w;
    w.U32(out.succeeded ? 1 : 0);
    w.Text(out.log);
    w.Words(out.spirv);
    return std::move(w.Bytes());
}

bool DecodeOutput(const std::string& bytes, FrontEndOutput* out) {
    wire::Reader r(bytes);
    return r.Flag(&out->succeeded) && r.Text(&out->log) && r.Words(&out->spirv) && r.Done();
}

// ---- the server ----

// The server's asker: a question over the socket, and its answer.
class SocketAsker : public IncludeAsker {
  public:
    explicit SocketAsker(int fd) : fd_(fd) {}

    IncludeAnswer Open(D3D_INCLUDE_TYPE type, const std::string& name, int parent,
                       int index) override {
        wire::Writer w;
        w.U32(static_cast<uint32_t>(type));
        w.U32(static_cast<uint32_t>(parent));
        w.U32(static_cast<uint32_t>(index));
        w.Text(name);
        uint32_t reply = 0;
        std::string body;
        if (!SendMessage(fd_, kIncludeOpen, w.Bytes()) ||
            ReceiveMessage(fd_, &reply, &body) != Received::Message || reply != kIncludeAnswer)
            _exit(1);  // the program went away
        IncludeAnswer answer;
        wire::Reader r(body);
        if (!r.Flag(&answer.opened) || !r.Text(&answer.name) || !r.Text(&answer.bytes) ||
            !r.Text(&answer.error) || !r.Done())
            _exit(1);
        return answer;
    }

    void Close(int index) override {
        wire::Writer w;
        w.U32(static_cast<uint32_t>(index));
        if (!SendMessage(fd_, kIncludeClose, w.Bytes())) _exit(1);
    }

  private:
    int fd_;
};

// The sanitizers reserve terabytes of address space for their shadow memory and cannot work
// under an address-space limit; in their builds the program's watch of the server's resident
// memory is the memory bound.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define GLINTWORK_NO_ADDRESS_LIMIT 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer) || \
    __has_feature(memory_sanitizer)
#define GLINTWORK_NO_ADDRESS_LIMIT 1
#endif
#endif

#ifndef GLINTWORK_NO_ADDRESS_LIMIT
// The server's address space now, in bytes.
uint64_t AddressSpaceBytes() {
    FILE* statm = std::fopen("/proc/self/statm", "r");
    if (!statm) return 0;
    unsigned long long pages = 0;
    const int read = std::fscanf(statm, "%llu", &pages);
    std::fclose(statm);
    return read == 1 ? pages * static_cast<uint64_t>(sysconf(_SC_PAGESIZE)) : 0;
}
#endif

void LimitAddressSpace(uint32_t megabytes) {
#ifndef GLINTWORK_NO_ADDRESS_LIMIT
    rlimit limit{};
    if (getrlimit(RLIMIT_AS, &limit) != 0) return;
    const uint64_t now = AddressSpaceBytes();
    if (now == 0) return;
    rlim_t wanted = megabytes == 0 ? RLIM_INFINITY
                                   : static_cast<rlim_t>(now + (uint64_t(megabytes) << 20));
    if (limit.rlim_max != RLIM_INFINITY && wanted > limit.rlim_max) wanted = limit.rlim_max;
    limit.rlim_cur = wanted;
    setrlimit(RLIMIT_AS, &limit);
#else
    (void)megabytes;
#endif
}

void OutOfMemory() { _exit(kMemoryBoundStatus); }

// The warm-up compile of each stage: glslang builds a stage's symbol tables at its first
// compile and keeps them, so later compiles start from them.
void WarmUp() {
    for (shader::Stage stage :
         {shader::Stage::Vertex, shader::Stage::Pixel, shader::Stage::Compute}) {
        HlslSource warm;
        warm.fileName = "warm-up.hlsl";
        warm.entryPoint = "main";
        warm.text = stage == shader::Stage::Compute  ? "[numthreads(1, 1, 1)] void main() {}\n"
                    : stage == shader::Stage::Vertex ? "float4 main() : SV_POSITION { return 0; }\n"
                                                     : "float4 main() : SV_TARGET { return 0; }\n";
        RunGlslang(warm, stage);
    }
}

[[noreturn]] void Serve(int fd, bool warmUp) {
    std::set_new_handler(OutOfMemory);
    if (warmUp) WarmUp();
    for (;;) {
        uint32_t type = 0;
        std::string body;
        if (ReceiveMessage(fd, &type, &body) != Received::Message) _exit(0);  // the program ended
        Request request;
        if (type != kRequest || !DecodeRequest(body, &request)) _exit(2);
        body = std::string();
        LimitAddressSpace(request.megabytes);
        ChildStarted();
        std::string answer;
        if (request.kind == kGather) {
            SocketAsker asker(fd);
            GatherIncludesAsking(&request.source, request.stage, &asker);
            wire::Writer w;
            PutIncludes(&w, request.source.includes);
            answer = std::move(w.Bytes());
        } else {
            answer = EncodeOutput(RunGlslang(request.source, request.stage, request.waveIntrinsics));
        }
        ChildFinishing();
        LimitAddressSpace(0);
        if (!SendMessage(fd, kAnswer, answer)) _exit(1);
    }
}

// Only what the server needs stays open in it: the program's windows, files and pipes are not
// held open by a process that outlives nothing of theirs.
void KeepOnly(int fd) {
    if (const int devNull = open("/dev/null", O_RDWR); devNull >= 0) {
        dup2(devNull, STDIN_FILENO);
        dup2(devNull, STDOUT_FILENO);
        // A glslang crash is reported through the answer; a sanitizer's report of it on the
        // shared stderr would only look like a fault of the caller.
        dup2(devNull, STDERR_FILENO);
        if (devNull > STDERR_FILENO && devNull != fd) close(devNull);
    }
    if (fd > 3) close_range(3, static_cast<unsigned>(fd) - 1, 0);
    close_range(static_cast<unsigned>(fd) + 1, ~0u, 0);
}

// ---- the program's side ----

struct Server {
    pid_t pid = -1;
    int fd = -1;
};

std::mutex serverMutex;
Server server;

// Waits for the server's end; returns its wait status.
int ReapLocked() {
    int status = 0;
    if (server.pid > 0) {
        while (waitpid(server.pid, &status, 0) < 0 && errno == EINTR) {
        }
    }
    if (server.fd >= 0) close(server.fd);
    server = Server{};
    return status;
}

void KillLocked() {
    if (server.pid > 0) kill(server.pid, SIGKILL);
    ReapLocked();
}

// A child the program forks has its own compiles: it starts a server of its own rather than
// talk to its parent's over the same socket.
void ForgetServerInChild() {
    if (server.fd >= 0) close(server.fd);
    server = Server{};
}

// warmUp: build every stage's tables before the first request, for a server started ahead of
// its compiles; one started by a compile (the first without a device, or after a crash) builds
// a stage's tables at its first compile of that stage, which the crash search's compiles share.
bool StartLocked(bool warmUp) {
    static const bool forkHandled = pthread_atfork(nullptr, nullptr, ForgetServerInChild) == 0;
    (void)forkHandled;
    if (server.pid > 0) {
        int status = 0;
        const pid_t ended = waitpid(server.pid, &status, WNOHANG);
        if (ended == 0) return true;
        // It ended between compiles (the fuzz build's alarm, or a signal from outside).
        if (server.fd >= 0) close(server.fd);
        server = Server{};
    }
    int fds[2];
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) return false;
    const pid_t parent = getpid();
    const pid_t child = fork();
    if (child < 0) {
        close(fds[0]);
        close(fds[1]);
        return false;
    }
    if (child == 0) {
        close(fds[0]);
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent) _exit(0);
        signal(SIGPIPE, SIG_IGN);
        // A glslang crash is an answer, not a core file in the user's folder.
        const rlimit noCore{0, 0};
        setrlimit(RLIMIT_CORE, &noCore);
        KeepOnly(fds[1]);
        Serve(fds[1], warmUp);
    }
    close(fds[1]);
    server.pid = child;
    server.fd = fds[0];
    return true;
}

unsigned BoundFromEnvironment(const char* name, unsigned fallback) {
    const char* text = std::getenv(name);
    if (!text || !*text) return fallback;
    char* end = nullptr;
    const unsigned long value = std::strtoul(text, &end, 10);
    if (*end != '\0' || value == 0 || value > 1000000) return fallback;
    return static_cast<unsigned>(value);
}

struct Exchange {
    bool answered = false;
    std::string answer;
    std::string stopped;  // the error text when the server did not answer
    int crashSignal = -1;  // >= 0 when it ended without answering and without a bound
};

Exchange Run(const Request& request, IncludeAnswerer* answerer) {
    const std::string& fileName = request.source.fileName;
    Exchange result;
    const CompileBounds bounds = CompileBoundsNow();
    Request bounded = request;
    bounded.megabytes = bounds.megabytes;
    const std::string bytes = EncodeRequest(bounded);

    std::lock_guard<std::mutex> lock(serverMutex);
    bool sent = false;
    for (int attempt = 0; attempt < 2 && !sent; ++attempt) {
        if (!StartLocked(false)) break;
        sent = SendMessage(server.fd, kRequest, bytes);
        if (!sent) ReapLocked();  // it ended while idle: start another
    }
    if (!sent) {
        result.stopped = "ERROR: " + fileName + ": the compiler's process could not be started\n";
        return result;
    }
    Watch watch;
    watch.deadline = Clock::now() + std::chrono::seconds(bounds.seconds);
    watch.server = server.pid;
    if (const uint64_t resident = ResidentBytes(server.pid); resident > 0)
        watch.residentAllowed = resident + (uint64_t(bounds.megabytes) << 20);
    const std::string memoryBound = "ERROR: " + fileName +
                                    ": the compile was stopped by its memory bound (" +
                                    std::to_string(bounds.megabytes) +
                                    " MB; GLINTWORK_COMPILE_MB sets it)\n";
    for (;;) {
        uint32_t type = 0;
        std::string body;
        const Received received = ReceiveMessage(server.fd, &type, &body, &watch);
        if (received == Received::OverMemory) {
            KillLocked();
            ChildEnded(SIGKILL);
            result.stopped = memoryBound;
            return result;
        }
        if (received == Received::TimedOut) {
            KillLocked();
            ChildEnded(SIGKILL);
            result.stopped = "ERROR: " + fileName + ": the compile was stopped by its time bound (" +
                             std::to_string(bounds.seconds) +
                             " s; GLINTWORK_COMPILE_SECONDS sets it)\n";
            return result;
        }
        if (received == Received::Closed) {
            if (server.pid > 0) kill(server.pid, SIGKILL);  // an answer it could not finish
            const int status = ReapLocked();
            ChildEnded(status == 0 ? 1 : status);
            if (WIFEXITED(status) && WEXITSTATUS(status) == kMemoryBoundStatus) {
                result.stopped = memoryBound;
            } else {
                result.crashSignal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
            }
            return result;
        }
        if (type == kAnswer) {
            ChildEnded(0);
            result.answered = true;
            result.answer = std::move(body);
            return result;
        }
        wire::Reader r(body);
        if (type == kIncludeOpen) {
            uint32_t includeType = 0, parent = 0, index = 0;
            std::string name;
            IncludeAnswer answer;
            if (r.U32(&includeType) && r.U32(&parent) && r.U32(&index) && r.Text(&name) &&
                r.Done() && answerer) {
                // The handler's time is the caller's, not the compile's.
                const auto asked = Clock::now();
                answer = answerer->Open(static_cast<D3D_INCLUDE_TYPE>(includeType), name,
                                        static_cast<int>(parent), static_cast<int>(index));
                watch.deadline += Clock::now() - asked;
            } else {
                answer.error = "failed to open source file: '" + name + "'";
            }
            wire::Writer w;
            w.U32(answer.opened ? 1 : 0);
            w.Text(answer.name);
            w.Text(answer.bytes);
            w.Text(answer.error);
            if (!SendMessage(server.fd, kIncludeAnswer, w.Bytes())) {
                // Seen as the socket's end at the next read.
            }
        } else if (type == kIncludeClose) {
            uint32_t index = 0;
            if (r.U32(&index) && r.Done() && answerer) answerer->Close(static_cast<int>(index));
        } else {
            KillLocked();
            result.crashSignal = 0;
            return result;
        }
    }
}

}  // namespace

CompileBounds CompileBoundsNow() {
    CompileBounds bounds;
    bounds.seconds = BoundFromEnvironment("GLINTWORK_COMPILE_SECONDS", bounds.seconds);
    bounds.megabytes = BoundFromEnvironment("GLINTWORK_COMPILE_MB", bounds.megabytes);
    return bounds;
}

void StartCompileServer() {
    std::lock_guard<std::mutex> lock(serverMutex);
    StartLocked(true);
}

int CompileServerProcess() {
    std::lock_guard<std::mutex> lock(serverMutex);
    return server.pid;
}

FrontEndOutput RunFrontEndInServer(const HlslSource& source, shader::Stage stage,
                                   bool waveIntrinsics) {
    Request request;
    request.kind = kCompile;
    request.stage = stage;
    request.waveIntrinsics = waveIntrinsics;
    request.source = source;
    const Exchange exchange = Run(request, nullptr);
    FrontEndOutput out;
    if (exchange.answered && DecodeOutput(exchange.answer, &out)) return out;
    out = FrontEndOutput{};
    if (!exchange.stopped.empty()) {
        out.log = exchange.stopped;
        return out;
    }
    out.crashed = true;
    if (!source.locatingCrash)
        out.log = CrashText(source, stage, waveIntrinsics, std::max(exchange.crashSignal, 0));
    return out;
}

std::string GatherIncludesInServer(HlslSource* source, shader::Stage stage,
                                   IncludeAnswerer* answerer) {
    Request request;
    request.kind = kGather;
    request.stage = stage;
    request.source = *source;
    const Exchange exchange = Run(request, answerer);
    if (exchange.answered) {
        wire::Reader r(exchange.answer);
        if (TakeIncludes(&r, &source->includes) && r.Done()) return {};
    }
    source->includes.clear();
    if (!exchange.stopped.empty()) return exchange.stopped;
    return "ERROR: " + source->fileName + ": the HLSL compiler (glslang) crashed on this source" +
           (exchange.crashSignal > 0 ? " (signal " + std::to_string(exchange.crashSignal) + ")"
                                     : std::string()) +
           " while reading its #include directives. The fault is the compiler's, not "
           "necessarily the shader's\n";
}

}  // namespace gw::d3dx

// Called by the device's creation, before Vulkan is loaded, when the program has the compiler.
extern "C" void GlintworkStartCompileServer() { gw::d3dx::StartCompileServer(); }
