// Peer benchmark: the ray kernel against Embree 3 on the same frame (bench/embree_peer.h), for
// the shipped gem and the gem with every triangle cut 16 times (2,784 faces), each model in a
// child process started as bench/frame starts its models.
//   peer [RUN_DIR] [BLOCKS]     RUN_DIR as for bench/frame; BLOCKS per contender (default 5)
//
// On lavapipe a dispatch is cut into one slice per thread of the driver's pool and lasts until
// the last slice ends; after any pause (another contender's turn, a sleep) the pool wakes onto
// fewer cores for a couple of hundred ms, and the kernel's frames come out in whole slices,
// two to three times slower. So the contenders are timed in blocks, each after at least
// kSettleSeconds of that contender's own untimed frames, and what is reported is the median
// of the block medians with their range. The kernel is also timed as bench/frame times it
// (each dispatch after a whole frame), to check the block figure against it.
#include <algorithm>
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
#include <vector>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glintwork_hooks.h>

#include "app/render_app.h"
#include "bench/bench_stats.h"
#include "bench/embree_peer.h"
#include "bench/obj_split.h"
#include "bench/program_inputs.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

constexpr const char* kFiguresFile = "peer-figures.txt";
constexpr double kSettleSeconds = 0.5;  // untimed frames before each block
constexpr double kBlockSeconds = 0.5;   // timed frames in each block (at least kMinBlockRuns)
constexpr int kMinBlockRuns = 5;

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

// Pixels whose channels differ by more than 3 between two images of output words.
int Unlike(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size() && i < b.size(); ++i)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int((a[i] >> (8 * c)) & 255u) - int((b[i] >> (8 * c)) & 255u)) > 3) {
                ++n;
                break;
            }
    return n;
}

// One block: untimed runs for kSettleSeconds, then timed runs; their median.
template <typename Body>
double Block(const Body& body) {
    const auto settle = Clock::now();
    while (Ms(settle) < kSettleSeconds * 1000.0) body();
    std::vector<double> ms;
    const auto start = Clock::now();
    while (Ms(start) < kBlockSeconds * 1000.0 || int(ms.size()) < kMinBlockRuns) {
        const auto t = Clock::now();
        body();
        ms.push_back(Ms(t));
    }
    return gw::bench::Median(ms);
}

// ---- One model, in the child ----

int RunOneModel(int blocks) {
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    gw::hooks::SetMessageBoxCapture([](const std::string&) {});
    theApp = new RenderApp;
    if (FAILED(InitWindow(GetModuleHandleW(nullptr))) || FAILED(InitDevice())) {
        std::fprintf(stderr, "peer_bench: start-up failed\n");
        return 1;
    }
    for (int i = 0; i < 5; ++i) {
        PumpMessages();
        theApp->RenderFrame();
    }
    ID3D11Buffer* staging = gw::bench::StagingFor(theApp->outputBuffer);
    if (staging == nullptr) {  // the device was removed during the warm-up, say
        std::fprintf(
            stderr, "peer_bench: no staging buffer for the kernel's output (device state 0x%08x)\n",
            unsigned(theApp->device->GetDeviceRemovedReason()));
        return 1;
    }
    std::vector<uint8_t> gpuBytes;
    auto kernel = [&] {
        theApp->SelectRayKernel();
        theApp->DispatchRayKernel();
        gw::bench::ReadInto(staging, theApp->outputBuffer, &gpuBytes);
    };

    // The kernel as bench/frame times it: each dispatch after a whole frame, for a second.
    std::vector<double> afterFrames;
    const auto frameStart = Clock::now();
    while (Ms(frameStart) < 1000.0 || afterFrames.size() < 3) {
        PumpMessages();
        theApp->RenderFrame();
        gw::bench::ReadInto(staging, theApp->outputBuffer, &gpuBytes);
        const auto t = Clock::now();
        kernel();
        afterFrames.push_back(Ms(t));
    }

    // The frame the kernel last drew, for the peer and the reference.
    const auto rays = gw::bench::ReadArray<gw::render::Vec3>(theApp->rayBuffer);
    const auto positions = gw::bench::ReadArray<gw::render::Vec3>(theApp->triangleVertexBuffer);
    const auto faces = gw::bench::ReadArray<gw::render::GemFace>(theApp->faceBuffer);
    const FrameConstants constants = gw::bench::ConstantsOfLastFrame();
    const int width = theApp->width, height = theApp->height;
    std::vector<uint32_t> kernelWords(size_t(width) * size_t(height));
    kernel();
    std::memcpy(kernelWords.data(), gpuBytes.data(),
                std::min(gpuBytes.size(), kernelWords.size() * 4));

    gw::bench::EmbreePeer peer(positions, faces);
    if (!peer.ok()) {
        std::fprintf(stderr, "peer_bench: Embree: %s\n", peer.error());
        return 1;
    }
    std::vector<uint32_t> peerWords(kernelWords.size()), referenceWords(kernelWords.size());
    auto embree = [&] { peer.Render(constants, rays.data(), width, height, peerWords.data()); };
    embree();
    gw::render::KernelInputs in;
    in.constants = &constants;
    in.rayDirections = rays.data();
    in.positions = positions.data();
    in.positionCount = uint32_t(positions.size());
    in.faces = faces.data();
    in.faceCount = uint32_t(faces.size());
    gw::render::RenderImage(in, width, height, referenceWords.data());

    // Blocks, taking turns.
    std::vector<double> kernelBlocks, embreeBlocks;
    for (int b = 0; b < blocks; ++b) {
        kernelBlocks.push_back(Block(kernel));
        embreeBlocks.push_back(Block(embree));
    }
    staging->Release();

    std::ofstream out(kFiguresFile);
    out << faces.size() << " " << peer.threads() << " " << gw::bench::Median(afterFrames) << " "
        << afterFrames.size() << " " << Unlike(peerWords, kernelWords) << " "
        << Unlike(peerWords, referenceWords) << " " << Unlike(kernelWords, referenceWords) << " "
        << width * height << "\n";
    for (double v : kernelBlocks) out << v << " ";
    out << "\n";
    for (double v : embreeBlocks) out << v << " ";
    out << "\n";
    return out ? 0 : 1;
}

// ---- The parent ----

struct Figures {
    int faces = 0, threads = 0, afterFrameRuns = 0, unlikeKernel = 0, unlikeReference = 0,
        kernelUnlikeReference = 0, pixels = 0;
    double afterFrameMs = 0;
    std::vector<double> kernelBlocks, embreeBlocks;
};

std::optional<Figures> ReadFigures(const fs::path& path) {
    std::ifstream in(path);
    Figures f;
    if (!(in >> f.faces >> f.threads >> f.afterFrameMs >> f.afterFrameRuns >> f.unlikeKernel >>
          f.unlikeReference >> f.kernelUnlikeReference >> f.pixels))
        return std::nullopt;
    std::string line;
    std::getline(in, line);
    for (std::vector<double>* list : {&f.kernelBlocks, &f.embreeBlocks}) {
        if (!std::getline(in, line)) return std::nullopt;
        std::istringstream words(line);
        for (double v; words >> v;) list->push_back(v);
    }
    if (f.kernelBlocks.empty() || f.embreeBlocks.empty()) return std::nullopt;
    return f;
}

int RunChild(const fs::path& folder, int blocks) {
    std::string self = fs::read_symlink("/proc/self/exe").string(), flag = "--one-model",
                where = folder.string(), count = std::to_string(blocks);
    std::vector<char*> args = {self.data(), flag.data(), where.data(), count.data(), nullptr};
    std::fflush(stdout);
    pid_t child = 0;
    if (posix_spawn(&child, self.c_str(), nullptr, nullptr, args.data(), environ) != 0) return -1;
    int status = 0;
    if (waitpid(child, &status, 0) != child) return -1;
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string Range(const std::vector<double>& v, const char* format) {
    const auto [low, high] = std::minmax_element(v.begin(), v.end());
    char text[96];
    char pattern[64];
    std::snprintf(pattern, sizeof pattern, "%s (%s-%s)", format, format, format);
    std::snprintf(text, sizeof text, pattern, gw::bench::Median(v), *low, *high);
    return text;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc >= 4 && std::strcmp(argv[1], "--one-model") == 0) {
        std::error_code failed;
        fs::current_path(argv[2], failed);
        return failed ? 1 : RunOneModel(std::max(1, std::atoi(argv[3])));
    }
    const char* envRun = std::getenv("GLINTWORK_RUN_DIR");
    const fs::path runDir = fs::absolute(argc > 1 ? argv[1] : (envRun != nullptr ? envRun : "run"));
    const int blocks = argc > 2 ? std::max(1, std::atoi(argv[2])) : 5;
    if (!fs::is_directory(runDir)) {
        std::fprintf(stderr, "peer_bench: no run folder %s\n", runDir.c_str());
        return 1;
    }
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    const fs::path work =
        fs::temp_directory_path() / ("glintwork-peer-bench-" + std::to_string(getpid()));
    setenv("GLINTWORK_SHADER_CACHE", (work / "layer-cache").c_str(), 1);

    struct Model {
        const char* label;
        int splits;
        double goal;  // kernel / Embree at most
    };
    const Model models[] = {{"shipped gem", 0, 1.0}, {"gem split 16x", 2, 2.0}};
    std::printf("peer benchmark: the kernel against Embree 3 on the same frame, %d blocks each,\n"
                "each block after %.1f s of that contender's own untimed frames; medians of the\n"
                "block medians (their range), ms\n",
                blocks, kSettleSeconds);
    bool allRan = true;
    std::vector<std::pair<const Model*, Figures>> done;
    for (const Model& m : models) {
        const fs::path folder = work / std::to_string(m.splits);
        fs::create_directories(folder);
        for (const auto& entry : fs::directory_iterator(runDir))
            if (entry.is_regular_file())
                fs::copy_file(entry.path(), folder / entry.path().filename());
        std::string error;
        for (int i = 0; i < m.splits && error.empty(); ++i) {
            std::string split;
            if (gw::bench::SplitTriangles(ReadFile(folder / "gem.obj"), &split, &error))
                std::ofstream(folder / "gem.obj", std::ios::binary | std::ios::trunc) << split;
        }
        const int status = error.empty() ? RunChild(folder, blocks) : 0;
        const std::optional<Figures> f =
            error.empty() && status == 0 ? ReadFigures(folder / kFiguresFile) : std::nullopt;
        std::printf("\n%s: ", m.label);
        if (!f) {
            std::printf("%s\n", error.empty() ? "run failed, its messages above"
                                              : ("cannot split gem.obj: " + error).c_str());
            allRan = false;
            continue;
        }
        std::vector<double> ratios;
        for (size_t i = 0; i < f->kernelBlocks.size() && i < f->embreeBlocks.size(); ++i)
            ratios.push_back(f->kernelBlocks[i] / f->embreeBlocks[i]);
        std::printf("%d faces\n", f->faces);
        std::printf("  kernel, in blocks               %s\n",
                    Range(f->kernelBlocks, "%.2f").c_str());
        std::printf("  kernel, after whole frames      %.2f       (median of %d, as bench/frame "
                    "times it)\n",
                    f->afterFrameMs, f->afterFrameRuns);
        std::printf("  Embree 3, %2d threads, in blocks %s\n", f->threads,
                    Range(f->embreeBlocks, "%.2f").c_str());
        std::printf("  kernel / Embree                 %s  (each block pair)\n",
                    Range(ratios, "%.2f").c_str());
        std::printf("  pixels unlike: Embree vs kernel %d, Embree vs reference %d, kernel vs "
                    "reference %d, of %d\n",
                    f->unlikeKernel, f->unlikeReference, f->kernelUnlikeReference, f->pixels);
        done.push_back({&m, *f});
    }
    fs::remove_all(work);
    if (!done.empty()) {
        std::printf("\ngoals (kernel / Embree, median of the block pairs)\n");
        for (const auto& [m, f] : done) {
            std::vector<double> ratios;
            for (size_t i = 0; i < f.kernelBlocks.size() && i < f.embreeBlocks.size(); ++i)
                ratios.push_back(f.kernelBlocks[i] / f.embreeBlocks[i]);
            const double r = gw::bench::Median(ratios);
            std::printf("  %-14s at most %.1f   %6.2f   %s\n", m->label, m->goal, r,
                        r <= m->goal ? "met" : "not met");
        }
    }
    return allRan ? 0 : 1;
}
