// The fuzz build's hooks into the compile server, the child process that runs glslang (fuzz
// build only; see platform/d3dx/compile_server.cpp). libFuzzer only sees the coverage counters
// of its own process, so the server's edges would be lost. Here the server clears its counters
// as each compile starts, copies them into a buffer shared with the parent just before it
// answers, and the parent adds them to its own once the answer is in: libFuzzer then counts
// them as this input's. A compile whose server dies adds nothing.
//
// The child also drops the crash handling it inherited from the fuzzer: with libFuzzer's and
// the sanitizers' handlers still in place, every glslang crash wrote a crash file as if the
// input had crashed the fuzzer. The compiler turns such a crash into an error, which is what
// the fuzzers check; here it is counted. A crash, leak or sanitizer report in the fuzzer's own
// process (the layout passes, reflection, the optimiser, the container) still ends the run.
#include "front_end_child.h"

#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <initializer_list>

#include <sanitizer/common_interface_defs.h>

// The 8-bit counters of every instrumented function (-fsanitize=fuzzer-no-link), laid out by
// the linker between these two symbols.
extern "C" uint8_t __start___sancov_cntrs[];
extern "C" uint8_t __stop___sancov_cntrs[];

namespace {

size_t CounterBytes() {
    return static_cast<size_t>(__stop___sancov_cntrs - __start___sancov_cntrs);
}

// Made before any fork, so that every child writes into the parent's pages.
uint8_t* const childCounters = [] {
    void* p =
        mmap(nullptr, CounterBytes(), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    return p == MAP_FAILED ? nullptr : static_cast<uint8_t*>(p);
}();

constexpr unsigned kChildSeconds = 20;

uint64_t children = 0;
uint64_t crashes = 0;

}  // namespace

extern "C" void GlintworkFuzzChildStarted() {
    // Back to the default action for every signal a crash or the fuzzer's driver raises, and no
    // death callback: a sanitizer report in the child only ends the child.
    for (int sig : {SIGSEGV, SIGBUS, SIGABRT, SIGFPE, SIGILL, SIGTRAP, SIGSYS, SIGINT, SIGTERM,
                    SIGALRM, SIGUSR1, SIGUSR2, SIGXFSZ})
        signal(sig, SIG_DFL);
    __sanitizer_set_death_callback(nullptr);
    // A glslang that hangs ends here, as a contained crash, well before libFuzzer's own
    // timeout (scripts/fuzz.sh: 30 s) would blame the input on the fuzzer; the compile's own
    // time bound (20 s by default) usually comes first.
    alarm(kChildSeconds);
    std::memset(__start___sancov_cntrs, 0, CounterBytes());
}

extern "C" void GlintworkFuzzChildFinishing() {
    alarm(0);  // the server then waits for the next compile, which sets its own
    if (childCounters) std::memcpy(childCounters, __start___sancov_cntrs, CounterBytes());
}

extern "C" void GlintworkFuzzChildEnded(int waitStatus) {
    ++children;
    if (!WIFEXITED(waitStatus) || WEXITSTATUS(waitStatus) != 0 || !childCounters) {
        ++crashes;
        if (childCounters) std::memset(childCounters, 0, CounterBytes());
        return;
    }
    for (size_t i = 0; i < CounterBytes(); ++i) {
        const unsigned sum = __start___sancov_cntrs[i] + childCounters[i];
        __start___sancov_cntrs[i] = static_cast<uint8_t>(sum > 255 ? 255 : sum);
    }
    std::memset(childCounters, 0, CounterBytes());
}

namespace gw::fuzz {

uint64_t FrontEndChildren() { return children; }
uint64_t ContainedFrontEndCrashes() { return crashes; }

}  // namespace gw::fuzz
