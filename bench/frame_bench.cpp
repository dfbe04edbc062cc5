// Frame benchmark: the scene at the standard window, through the program's own start-up and
// RenderFrame, headless, in a private copy of the run folder. Prints the device and driver, then
// for each model the frame rate, the kernel's share of the frame, and the kernel's time against a
// native multi-threaded C++ run of the same algorithm (the CPU reference, std::thread over rows,
// every core) on the same image. The models: the shipped gem, the same gem with every triangle
// split into 4 and into 16 coplanar ones (same shape and image, more faces), and the shipped gem
// with the kernel built without wave intrinsics; at the end, how the kernel time grows with the
// faces, and the three goals: the frame rate, the kernel against native, the growth.
//   frame [RUN_DIR] [SECONDS]     RUN_DIR defaults to $GLINTWORK_RUN_DIR, then ./run; SECONDS
//                                 is the measuring time per model (default 3)
// Each model runs in a child process of its own (this program again, with --one-model): the
// program's start-up fills process globals and the compiler switch is process-wide.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glintwork_hooks.h>

#include "app/render_app.h"
#include "bench/obj_split.h"
#include "bench/program_inputs.h"
#include "mesh/mesh_model.h"
#include "tests/render/cpu_renderer.h"

extern char** environ;

namespace {

using gw::bench::ReadArray;
using gw::bench::ReadInto;
using gw::bench::StagingFor;
using gw::bench::ConstantsOfLastFrame;
using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kFiguresFile = "figures.txt";

double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : (n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]));
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// ---- One model's run, in the child process ----

void PumpMessages() {
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// What one model's run measured; written by the child as "name value" lines.
struct Figures {
    std::string device, driver;
    int width = 0, height = 0, faces = 0, frames = 0, nativeRuns = 0, differing = 0;
    double fps = 0, frameMs = 0, kernelMs = 0, nativeMs = 0;
    uint32_t promotedSlots = 0;
};

bool WriteFigures(const fs::path& path, const Figures& f) {
    std::ofstream out(path);
    out << "device " << f.device << "\ndriver " << f.driver << "\nwidth " << f.width << "\nheight "
        << f.height << "\nfaces " << f.faces << "\nframes " << f.frames << "\nnativeRuns "
        << f.nativeRuns << "\ndiffering " << f.differing << "\nfps " << f.fps << "\nframeMs "
        << f.frameMs << "\nkernelMs " << f.kernelMs << "\nnativeMs " << f.nativeMs
        << "\npromotedSlots " << f.promotedSlots << "\n";
    return static_cast<bool>(out);
}

std::optional<Figures> ReadFigures(const fs::path& path) {
    std::ifstream in(path);
    if (!in) return std::nullopt;
    std::map<std::string, std::string> values;
    for (std::string line; std::getline(in, line);) {
        const size_t space = line.find(' ');
        if (space != std::string::npos) values[line.substr(0, space)] = line.substr(space + 1);
    }
    auto number = [&](const char* name) { return std::atof(values[name].c_str()); };
    Figures f;
    f.device = values["device"];
    f.driver = values["driver"];
    f.width = int(number("width"));
    f.height = int(number("height"));
    f.faces = int(number("faces"));
    f.frames = int(number("frames"));
    f.nativeRuns = int(number("nativeRuns"));
    f.differing = int(number("differing"));
    f.fps = number("fps");
    f.frameMs = number("frameMs");
    f.kernelMs = number("kernelMs");
    f.nativeMs = number("nativeMs");
    f.promotedSlots = uint32_t(number("promotedSlots"));
    if (f.faces == 0 || f.frames == 0) return std::nullopt;
    return f;
}

// Start-up in the current folder, then frames for `seconds` (at least three, so that a slow
// model still gives a median), then the native reference; the figures go to kFiguresFile.
int RunOneModel(double seconds, bool waveIntrinsics) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    gw::hooks::SetMessageBoxCapture([](const std::string&) {});
    gw::hooks::SetWaveIntrinsicsExtension(waveIntrinsics);

    theApp = new RenderApp;
    if (FAILED(InitWindow(GetModuleHandleW(nullptr))) || FAILED(InitDevice())) {
        std::fprintf(stderr, "frame_bench: start-up failed\n");
        return 1;
    }
    Figures f;
    const gw::hooks::DeviceAndDriver ranOn = gw::hooks::DescribeDevice(theApp->device);
    f.device = ranOn.device;
    f.driver = ranOn.driver;
    f.width = theApp->width;
    f.height = theApp->height;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

    // Warm-up: the driver compiles the kernel at its first dispatch. Five frames, or as many
    // as fit in a second, at least one.
    const auto warmStart = Clock::now();
    for (int i = 0; i < 5 && (i == 0 || Ms(warmStart) < 1000.0); ++i) {
        PumpMessages();
        theApp->RenderFrame();
    }

    // 1. Whole frames, as the message loop runs them, and 2. after each, the kernel alone:
    // its dispatch with that frame's bindings, then the wait for it (a copy of the output into
    // a staging buffer, mapped for reading). Interleaved, so that both see the same machine.
    ID3D11Buffer* staging = StagingFor(theApp->outputBuffer);
    if (staging == nullptr) {  // the device was removed during the warm-up, say
        std::fprintf(
            stderr,
            "frame_bench: no staging buffer for the kernel's output (device state 0x%08x)\n",
            unsigned(theApp->device->GetDeviceRemovedReason()));
        return 1;
    }
    std::vector<uint8_t> gpuBytes;
    std::vector<double> frameMs, kernelMs;
    const auto runStart = Clock::now();
    double inFrames = 0.0;
    while (Ms(runStart) < seconds * 1000.0 || frameMs.size() < 3) {
        PumpMessages();
        auto t = Clock::now();
        theApp->RenderFrame();
        frameMs.push_back(Ms(t));
        inFrames += frameMs.back();
        // The frame's drawing and presentation may still be in flight: let them finish first.
        ReadInto(staging, theApp->outputBuffer, &gpuBytes);
        t = Clock::now();
        theApp->SelectRayKernel();
        theApp->DispatchRayKernel();
        ReadInto(staging, theApp->outputBuffer, &gpuBytes);
        kernelMs.push_back(Ms(t));
    }
    staging->Release();
    f.frames = int(frameMs.size());
    f.fps = 1000.0 * double(frameMs.size()) / inFrames;
    f.frameMs = Median(frameMs);
    f.kernelMs = Median(kernelMs);
    f.promotedSlots = gw::hooks::PromotedSlots(theApp->rayKernel);

    // 3. The same image computed natively from what the kernel was given: 30 runs, or as many
    // as fit in a second and a half, at least three.
    const auto rays = ReadArray<gw::render::Vec3>(theApp->rayBuffer);
    const auto positions = ReadArray<gw::render::Vec3>(theApp->triangleVertexBuffer);
    const auto faces = ReadArray<gw::render::GemFace>(theApp->faceBuffer);
    f.faces = int(faces.size());
    const FrameConstants constants = ConstantsOfLastFrame();
    gw::render::KernelInputs in;
    in.constants = &constants;
    in.rayDirections = rays.data();
    in.positions = positions.data();
    in.positionCount = uint32_t(positions.size());
    in.faces = faces.data();
    in.faceCount = uint32_t(faces.size());
    std::vector<uint32_t> native(size_t(f.width) * size_t(f.height));
    std::vector<double> nativeMs;
    const auto nativeStart = Clock::now();
    while (nativeMs.size() < 30 && (nativeMs.size() < 3 || Ms(nativeStart) < 1500.0)) {
        const auto t = Clock::now();
        gw::render::RenderImage(in, f.width, f.height, native.data(), cores);
        nativeMs.push_back(Ms(t));
    }
    f.nativeRuns = int(nativeMs.size());
    f.nativeMs = Median(nativeMs);

    for (size_t i = 0; i < native.size() && 4 * i + 3 < gpuBytes.size(); ++i) {
        uint32_t word;
        std::memcpy(&word, &gpuBytes[4 * i], 4);
        for (int c = 0; c < 3; ++c) {
            if (std::abs(int((word >> (8 * c)) & 255u) - int((native[i] >> (8 * c)) & 255u)) > 3) {
                ++f.differing;
                break;
            }
        }
    }
    return WriteFigures(kFiguresFile, f) ? 0 : 1;
}

// ---- The models, each in a child process, in the parent ----

struct Variant {
    const char* label;
    int splits;           // times every triangle of gem.obj is split into four
    bool waveIntrinsics;  // false: built as the platform's compiler builds it, without them
};

constexpr Variant kVariants[] = {
    {"shipped gem", 0, true},
    {"gem split 4x", 1, true},
    {"gem split 16x", 2, true},
    {"shipped gem, compiled without wave intrinsics", 0, false},
};

// Runs this program again with --one-model in `folder`; returns its exit status.
int RunChild(const fs::path& folder, double seconds, bool waveIntrinsics) {
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string folderText = folder.string(), secondsText = std::to_string(seconds);
    std::vector<char*> args = {const_cast<char*>(self.c_str()), const_cast<char*>("--one-model"),
                               const_cast<char*>(folderText.c_str()),
                               const_cast<char*>(secondsText.c_str())};
    if (!waveIntrinsics) args.push_back(const_cast<char*>("--no-wave-intrinsics"));
    args.push_back(nullptr);
    std::fflush(stdout);
    pid_t child = 0;
    if (posix_spawn(&child, self.c_str(), nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void PrintFigures(const Figures& f, unsigned cores) {
    std::printf("  frame rate            %8.1f fps   (median frame %.2f ms over %d frames)\n",
                f.fps, f.frameMs, f.frames);
    std::printf("  kernel                %8.2f ms    (%.0f%% of the median frame)\n", f.kernelMs,
                100.0 * f.kernelMs / f.frameMs);
    std::printf("  native C++, %2u threads %7.2f ms    (median of %d runs)\n", cores, f.nativeMs,
                f.nativeRuns);
    std::printf("  kernel / native       %8.2f\n", f.kernelMs / f.nativeMs);
    std::printf("  pixels unlike native  %8d of %d\n", f.differing, f.width * f.height);
    std::printf("  t slots read as uniform buffers:");
    for (uint32_t slot = 0; slot < 32; ++slot)
        if ((f.promotedSlots >> slot) & 1u) std::printf(" t%u", slot);
    std::printf("%s\n", f.promotedSlots == 0 ? " none" : "");
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--one-model") == 0) {
        std::error_code failed;
        fs::current_path(argv[2], failed);
        if (failed) return 1;
        const bool waveIntrinsics =
            !(argc >= 5 && std::strcmp(argv[4], "--no-wave-intrinsics") == 0);
        return RunOneModel(std::atof(argv[3]), waveIntrinsics);
    }

    const char* envRun = std::getenv("GLINTWORK_RUN_DIR");
    const fs::path runDir = fs::absolute(argc > 1 ? argv[1] : (envRun != nullptr ? envRun : "run"));
    const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
    if (!fs::is_directory(runDir)) {
        std::fprintf(stderr, "frame_bench: no run folder %s\n", runDir.c_str());
        return 1;
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

    // A private copy of the run folder per model, so the benchmark never disturbs it.
    const fs::path work =
        fs::temp_directory_path() / ("glintwork-frame-bench-" + std::to_string(getpid()));
    // What the layer records between starts stays in the benchmark's scratch too.
    setenv("GLINTWORK_SHADER_CACHE", (work / "layer-cache").c_str(), 1);
    std::optional<Figures> shipped;
    std::vector<std::pair<const Variant*, Figures>> results;
    gw::hooks::DeviceAndDriver ranOn;  // of the first model that ran, printed at the top
    bool allRan = true;
    for (const Variant& variant : kVariants) {
        const fs::path folder = work / std::to_string(results.size());
        fs::create_directories(folder);
        for (const auto& entry : fs::directory_iterator(runDir))
            if (entry.is_regular_file())
                fs::copy_file(entry.path(), folder / entry.path().filename());
        std::string error;
        for (int i = 0; i < variant.splits; ++i) {
            std::string split;
            if (!gw::bench::SplitTriangles(ReadFile(folder / "gem.obj"), &split, &error)) break;
            std::ofstream(folder / "gem.obj", std::ios::binary | std::ios::trunc) << split;
        }
        const int status = error.empty() ? RunChild(folder, seconds, variant.waveIntrinsics) : 0;
        const std::optional<Figures> figures =
            status == 0 && error.empty() ? ReadFigures(folder / kFiguresFile) : std::nullopt;
        fs::remove_all(folder);

        if (figures && ranOn.device.empty()) {
            std::printf("frame benchmark: %dx%d client area, %u cores, %g s per model\n",
                        figures->width, figures->height, cores, seconds);
            std::printf("  device  %s\n  driver  %s\n", figures->device.c_str(),
                        figures->driver.c_str());
            ranOn = {figures->device, figures->driver};
        }
        std::printf("\n%s: ", variant.label);
        if (!figures) {
            if (!error.empty())
                std::printf("cannot split gem.obj: %s\n", error.c_str());
            else
                std::printf("run failed (exit status %d), its messages above\n", status);
            allRan = false;
            continue;
        }
        std::printf("%d faces\n", figures->faces);
        if (figures->device != ranOn.device || figures->driver != ranOn.driver)
            std::printf("  ran on  %s, %s\n", figures->device.c_str(), figures->driver.c_str());
        PrintFigures(*figures, cores);
        if (variant.splits == 0 && variant.waveIntrinsics) shipped = figures;
        results.emplace_back(&variant, *figures);
    }
    fs::remove_all(work);

    if (shipped) {
        std::printf(
            "\nover the shipped gem (goal: at most 16x the kernel time for 16x the faces)\n");
        std::printf("  %-46s %7s %8s %8s\n", "", "faces", "kernel", "native");
        for (const auto& [variant, f] : results) {
            if (variant->splits == 0 && variant->waveIntrinsics) continue;
            std::printf("  %-46s %6.1fx %7.2fx %7.2fx\n", variant->label,
                        double(f.faces) / shipped->faces, f.kernelMs / shipped->kernelMs,
                        f.nativeMs / shipped->nativeMs);
        }
        // The goals, set for 15 cores; the frame rate's scales with the cores here.
        const double fpsGoal = 60.0 * std::min(cores, 15u) / 15.0;
        const auto verdict = [](bool met) { return met ? "met" : "not met"; };
        std::printf("\ngoals, on %u cores\n", cores);
        std::printf("  shipped gem at least %4.1f fps            %8.1f fps  %s\n", fpsGoal,
                    shipped->fps, verdict(shipped->fps >= fpsGoal));
        std::printf("  kernel / native at most 1.0              %8.2f      %s\n",
                    shipped->kernelMs / shipped->nativeMs,
                    verdict(shipped->kernelMs <= shipped->nativeMs));
        for (const auto& [variant, f] : results) {
            if (variant->splits != 2) continue;
            const double growth = f.kernelMs / shipped->kernelMs;
            std::printf("  16x faces at most 16x the kernel time   %8.2fx     %s\n", growth,
                        verdict(growth <= 16.0));
        }
    }
    return allRan ? 0 : 1;
}
