// Start-up benchmark: the program's own start-up, its first two frames and its steady frame,
// headless, each start a process of its own in a private copy of the run folder. Two kinds of
// start, interleaved: cold (the layer's cache folder empty, the driver's own cache warm) and
// warm (both caches as the last start left them). With --baseline, a second build's starts
// (another copy of this program and its run folder) are interleaved with these, so that a
// change is measured before and after in one sitting.
//   startup [RUN_DIR] [STARTS] [--baseline BENCH RUN_DIR]
//                     STARTS of each kind (default 7); RUN_DIR as for bench/frame
// Every cache lives in the benchmark's scratch folder, never the user's: the layer's through
// GLINTWORK_SHADER_CACHE, the driver's through MESA_SHADER_CACHE_DIR and XDG_CACHE_HOME.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glintwork_hooks.h>

#include "app/render_app.h"
#include "bench/bench_stats.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kFiguresFile = "startup-figures.txt";
constexpr double kSteadySeconds = 0.5;

double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

void PumpMessages() {
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

struct Start {
    double startupMs = 0, frame0Ms = 0, frame1Ms = 0, steadyMs = 0;
    std::string device, driver;
};

// ---- One start, in the child ----

int RunOneStart() {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    gw::hooks::SetMessageBoxCapture([](const std::string&) {});
    // Timed as glintwork-capture times it: from the record's creation to the end of start-up.
    const auto begin = Clock::now();
    theApp = new RenderApp;
    if (FAILED(InitWindow(GetModuleHandleW(nullptr))) || FAILED(InitDevice())) {
        std::fprintf(stderr, "startup_bench: start-up failed\n");
        return 1;
    }
    Start s;
    s.startupMs = Ms(begin);
    double* first[2] = {&s.frame0Ms, &s.frame1Ms};
    for (double* frame : first) {
        PumpMessages();
        const auto t = Clock::now();
        theApp->RenderFrame();
        *frame = Ms(t);
    }
    std::vector<double> steady;
    const auto steadyBegin = Clock::now();
    while (Ms(steadyBegin) < kSteadySeconds * 1000.0 || steady.size() < 3) {
        PumpMessages();
        const auto t = Clock::now();
        theApp->RenderFrame();
        steady.push_back(Ms(t));
    }
    s.steadyMs = gw::bench::Median(steady);
    const gw::hooks::DeviceAndDriver ranOn = gw::hooks::DescribeDevice(theApp->device);
    std::ofstream out(kFiguresFile);
    out << s.startupMs << " " << s.frame0Ms << " " << s.frame1Ms << " " << s.steadyMs << "\n"
        << ranOn.device << "\n"
        << ranOn.driver << "\n";
    return out ? 0 : 1;
}

// ---- The parent ----

// One build under test: this program or the baseline's copy, and the run folder it reads.
struct Build {
    std::string label;
    std::string bench;
    fs::path runDir;
    fs::path work;      // its scratch: a copy of the run folder and its caches
};

fs::path CopyRunFolder(const fs::path& runDir, const fs::path& to) {
    fs::create_directories(to);
    for (const auto& entry : fs::directory_iterator(runDir))
        if (entry.is_regular_file())
            fs::copy_file(entry.path(), to / entry.path().filename(),
                          fs::copy_options::overwrite_existing);
    return to;
}

// Runs `build`'s benchmark once as a child in its copy of the run folder, with the layer's
// cache in `layerCache` and the driver's in the build's scratch.
std::optional<Start> RunStart(const Build& build, const fs::path& layerCache) {
    const fs::path folder = build.work / "run";
    fs::remove(folder / kFiguresFile);
    const std::string cacheSetting = "GLINTWORK_SHADER_CACHE=" + layerCache.string();
    const std::string mesa = "MESA_SHADER_CACHE_DIR=" + (build.work / "driver-cache").string();
    const std::string xdg = "XDG_CACHE_HOME=" + (build.work / "xdg-cache").string();
    std::vector<std::string> env;
    for (char** e = environ; *e != nullptr; ++e) {
        const std::string entry = *e;
        if (entry.rfind("GLINTWORK_SHADER_CACHE=", 0) == 0 ||
            entry.rfind("MESA_SHADER_CACHE_DIR=", 0) == 0 || entry.rfind("XDG_CACHE_HOME=", 0) == 0)
            continue;
        env.push_back(entry);
    }
    env.push_back(cacheSetting);
    env.push_back(mesa);
    env.push_back(xdg);
    env.push_back("SDL_VIDEODRIVER=offscreen");
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);

    std::string self = build.bench, flag = "--one-start", where = folder.string();
    std::vector<char*> args = {self.data(), flag.data(), where.data(), nullptr};
    std::fflush(stdout);
    pid_t child = 0;
    if (posix_spawn(&child, self.c_str(), nullptr, nullptr, args.data(), envp.data()) != 0)
        return std::nullopt;
    int status = 0;
    if (waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return std::nullopt;
    std::ifstream in(folder / kFiguresFile);
    Start s;
    if (!(in >> s.startupMs >> s.frame0Ms >> s.frame1Ms >> s.steadyMs)) return std::nullopt;
    in.ignore(1);
    std::getline(in, s.device);
    std::getline(in, s.driver);
    return s;
}

void PrintRow(const char* label, const std::vector<Start>& starts) {
    std::vector<double> startup, frame0, frame1, steady, firstImage;
    for (const Start& s : starts) {
        startup.push_back(s.startupMs);
        frame0.push_back(s.frame0Ms);
        frame1.push_back(s.frame1Ms);
        steady.push_back(s.steadyMs);
        firstImage.push_back(s.startupMs + s.frame0Ms);
    }
    std::printf("  %-18s %s  %s  %s  %s  %s\n", label, gw::bench::Spread(startup).c_str(),
                gw::bench::Spread(frame0).c_str(), gw::bench::Spread(frame1).c_str(),
                gw::bench::Spread(steady).c_str(), gw::bench::Spread(firstImage).c_str());
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 3 && std::strcmp(argv[1], "--one-start") == 0) {
        std::error_code failed;
        fs::current_path(argv[2], failed);
        return failed ? 1 : RunOneStart();
    }

    std::vector<std::string> positional;
    std::optional<std::pair<std::string, fs::path>> baseline;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--baseline") == 0 && i + 2 < argc) {
            baseline = {fs::absolute(argv[i + 1]).string(), fs::absolute(argv[i + 2])};
            i += 2;
        } else {
            positional.push_back(argv[i]);
        }
    }
    const char* envRun = std::getenv("GLINTWORK_RUN_DIR");
    const fs::path runDir = fs::absolute(
        !positional.empty() ? positional[0] : (envRun != nullptr ? envRun : "run"));
    const int starts = positional.size() > 1 ? std::max(1, std::atoi(positional[1].c_str())) : 7;
    if (!fs::is_directory(runDir)) {
        std::fprintf(stderr, "startup_bench: no run folder %s\n", runDir.c_str());
        return 1;
    }

    const fs::path scratch =
        fs::temp_directory_path() / ("glintwork-startup-bench-" + std::to_string(getpid()));
    std::vector<Build> builds = {
        {"", fs::read_symlink("/proc/self/exe").string(), runDir, scratch / "this"}};
    if (baseline) {
        builds[0].label = "this build, ";
        builds.push_back({"baseline, ", baseline->first, baseline->second, scratch / "baseline"});
    }
    for (Build& b : builds) CopyRunFolder(b.runDir, b.work / "run");

    // One start of each build first, untimed: it fills the driver's cache, and the layer's
    // warm folder. A failure here ends the benchmark.
    std::string device, driver;
    for (const Build& b : builds) {
        const std::optional<Start> s = RunStart(b, b.work / "layer-cache-warm");
        if (!s) {
            std::fprintf(stderr, "startup_bench: %s start failed\n", b.bench.c_str());
            fs::remove_all(scratch);
            return 1;
        }
        device = s->device;
        driver = s->driver;
    }
    std::printf("start-up benchmark: %d starts of each kind, interleaved; median (min-max) ms\n",
                starts);
    std::printf("  device  %s\n  driver  %s\n", device.c_str(), driver.c_str());
    std::printf("  cold: the layer's cache folder empty, the driver's cache warm; warm: both warm\n");
    if (baseline)
        std::printf("  baseline: %s with %s\n", baseline->first.c_str(),
                    baseline->second.c_str());

    // Rounds of every (build, kind) pair, the order turned about every other round, so that
    // each sees the same machine.
    std::map<std::string, std::vector<Start>> results;
    std::vector<std::pair<const Build*, bool>> order;  // (build, cold)
    for (const Build& b : builds)
        for (bool cold : {true, false}) order.push_back({&b, cold});
    int failures = 0;
    for (int round = 0; round < starts; ++round) {
        std::vector<std::pair<const Build*, bool>> turn = order;
        if (round % 2 == 1) std::reverse(turn.begin(), turn.end());
        for (const auto& [build, cold] : turn) {
            const fs::path coldCache = build->work / ("layer-cache-cold-" + std::to_string(round));
            const std::optional<Start> s =
                RunStart(*build, cold ? coldCache : build->work / "layer-cache-warm");
            fs::remove_all(coldCache);
            if (!s) {
                ++failures;
                continue;
            }
            results[build->label + (cold ? "cold" : "warm")].push_back(*s);
        }
    }
    fs::remove_all(scratch);

    std::printf("\n  %-18s %-20s  %-20s  %-20s  %-20s  %-20s\n", "", "start-up", "frame 0",
                "frame 1", "steady frame", "first image");
    for (const Build& b : builds)
        for (const char* kind : {"cold", "warm"}) {
            const std::string key = b.label + kind;
            PrintRow(key.c_str(), results[key]);
        }
    if (failures > 0) std::printf("  %d starts failed (their messages above)\n", failures);
    std::printf("\n  goals: warm start-up median <= 70 ms; warm frames 0 and 1 <= 16.7 ms\n");
    return failures == 0 ? 0 : 1;
}
