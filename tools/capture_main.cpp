// glintwork-capture: runs the program's own start-up and frames headless in the current
// directory (same files, same code path, no window system) and writes what the window would
// show as a PNG, with the start-up time, the per-frame times and the device and driver they were
// measured on.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <glintwork_hooks.h>
#include <nlohmann/json.hpp>

#include "app/render_app.h"
#include "tools/back_buffer_capture.h"

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

namespace {

constexpr const char* kUsage =
    "usage: glintwork-capture [--frames N] [--out FILE] [--json] [--progress]\n";

constexpr const char* kHelp =
    "Runs Glintwork's start-up and N frames headless in the current directory, which must hold\n"
    "the files the program reads (SimpleTex.hlsl, ComputeRay.hlsl, MESH.hlsl, gem.obj, case.obj\n"
    "and what they name; build/run has them), then writes the last back buffer (300 by 300) as a\n"
    "PNG and prints the start-up time, the per-frame time (min, median, max), the frame rate\n"
    "and the Vulkan device and driver that ran it.\n"
    "\n"
    "  --frames N   frames to draw before the capture, N >= 1 (default 1)\n"
    "  --out FILE   PNG to write (default capture.png)\n"
    "  --json       print the figures as one JSON object:\n"
    "               {\"startupMs\":..., \"frames\":N, "
    "\"frameMs\":{\"min\":...,\"median\":...,\"max\":...},\n"
    "                \"fps\":..., \"width\":W, \"height\":H, \"device\":\"...\", "
    "\"driver\":\"...\"}\n"
    "               (W by H: the client area; device: the Vulkan device's name; driver: its\n"
    "               driver's name and version; times in ms to three decimals, fps to two;\n"
    "               a byte of a name that is not UTF-8 is written as U+FFFD)\n"
    "  --progress   a line 'glintwork-capture: frame K of N' on stderr about once a second\n"
    "  --help       this text\n"
    "\n"
    "Exit status: 0 on success; 1 when start-up fails (every message text goes to stderr) or the\n"
    "PNG cannot be written; 2 on a bad argument.\n";

struct Options {
    int frames = 1;
    std::string out = "capture.png";
    bool json = false;
    bool progress = false;
};

int BadArgument(const char* what) {
    std::fprintf(stderr, "glintwork-capture: %s\n%s", what, kUsage);
    return 2;
}

// Returns -1 when the arguments are good, otherwise the exit status.
int ParseArguments(int argc, char** argv, Options* options) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            std::fputs(kHelp, stdout);
            return 0;
        }
        if (arg == "--progress") {
            options->progress = true;
        } else if (arg == "--json") {
            options->json = true;
        } else if (arg == "--frames") {
            if (i + 1 >= argc) return BadArgument("--frames needs a number");
            const char* text = argv[++i];
            char* end = nullptr;
            const long value = std::strtol(text, &end, 10);
            if (end == text || *end != '\0' || value < 1 || value > 1000000) {
                return BadArgument("--frames needs a whole number from 1 to 1000000");
            }
            options->frames = static_cast<int>(value);
        } else if (arg == "--out") {
            if (i + 1 >= argc || argv[i + 1][0] == '\0')
                return BadArgument("--out needs a file name");
            options->out = argv[++i];
        } else {
            return BadArgument(("unknown argument '" + arg + "'").c_str());
        }
    }
    return -1;
}

double MillisecondsSince(std::chrono::steady_clock::time_point start) {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start)
        .count();
}

// The report on one line, its members separated by ", " as it has always been printed; every
// key and value is written by the library, and bytes of the device's or driver's name that are
// not UTF-8 become U+FFFD, so the line is JSON whatever the driver reports.
std::string ReportLine(const nlohmann::ordered_json& report) {
    std::string line = "{";
    for (auto member = report.begin(); member != report.end(); ++member) {
        if (member != report.begin()) line += ", ";
        line +=
            nlohmann::ordered_json(member.key()).dump() + ":" +
            member.value().dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
    }
    return line + "}";
}

// Milliseconds to three decimals and frames per second to two, as the report has always given
// them: the library writes the fewest digits that read back as the rounded value.
double Rounded(double value, double scale) { return std::round(value * scale) / scale; }

// Handles what waits in the queue, as the program's loop does between frames.
void PumpMessages() {
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Options options;
    if (const int status = ParseArguments(argc, argv, &options); status >= 0) return status;

    // Headless: no window system needed, and no modal box can block. Message texts still go
    // to stderr, one line each.
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    gw::hooks::SetMessageBoxCapture([](const std::string&) {});

    const auto startupBegin = std::chrono::steady_clock::now();
    theApp = new RenderApp;
    if (FAILED(InitWindow(GetModuleHandleW(nullptr))) || FAILED(InitDevice())) {
        std::fprintf(stderr, "glintwork-capture: start-up failed\n");
        return 1;
    }
    const double startupMs = MillisecondsSince(startupBegin);

    std::vector<double> frameMs;
    frameMs.reserve(static_cast<size_t>(options.frames));
    auto lastProgress = std::chrono::steady_clock::now();
    for (int i = 0; i < options.frames; ++i) {
        PumpMessages();
        const auto frameBegin = std::chrono::steady_clock::now();
        theApp->RenderFrame();
        frameMs.push_back(MillisecondsSince(frameBegin));
        if (options.progress && MillisecondsSince(lastProgress) >= 1000.0) {
            std::fprintf(stderr, "glintwork-capture: frame %d of %d\n", i + 1, options.frames);
            lastProgress = std::chrono::steady_clock::now();
        }
    }

    BackBufferImage image;
    std::string error;
    if (!ReadBackBuffer(theApp->device, theApp->context, theApp->swapChain, &image, &error)) {
        std::fprintf(stderr, "glintwork-capture: %s\n", error.c_str());
        return 1;
    }
    if (stbi_write_png(options.out.c_str(), static_cast<int>(image.width),
                       static_cast<int>(image.height), 4, image.rgba.data(),
                       static_cast<int>(image.width * 4)) == 0) {
        std::fprintf(stderr, "glintwork-capture: cannot write %s\n", options.out.c_str());
        return 1;
    }

    double totalMs = 0.0;
    for (double ms : frameMs) totalMs += ms;
    std::vector<double> sorted = frameMs;
    std::sort(sorted.begin(), sorted.end());
    const size_t n = sorted.size();
    const double median = n % 2 == 1 ? sorted[n / 2] : (sorted[n / 2 - 1] + sorted[n / 2]) / 2.0;
    const double fps = totalMs > 0.0 ? 1000.0 * static_cast<double>(n) / totalMs : 0.0;

    const gw::hooks::DeviceAndDriver ranOn = gw::hooks::DescribeDevice(theApp->device);
    if (options.json) {
        nlohmann::ordered_json report;
        report["startupMs"] = Rounded(startupMs, 1000.0);
        report["frames"] = options.frames;
        report["frameMs"] = {{"min", Rounded(sorted.front(), 1000.0)},
                             {"median", Rounded(median, 1000.0)},
                             {"max", Rounded(sorted.back(), 1000.0)}};
        report["fps"] = Rounded(fps, 100.0);
        report["width"] = theApp->width;
        report["height"] = theApp->height;
        report["device"] = ranOn.device;
        report["driver"] = ranOn.driver;
        std::printf("%s\n", ReportLine(report).c_str());
    } else {
        std::printf("start-up   %.1f ms\n", startupMs);
        std::printf("frames     %d (client area %d x %d)\n", options.frames, theApp->width,
                    theApp->height);
        std::printf("frame time min %.2f ms, median %.2f ms, max %.2f ms\n", sorted.front(), median,
                    sorted.back());
        std::printf("frame rate %.1f fps\n", fps);
        std::printf("device     %s\n", ranOn.device.c_str());
        std::printf("driver     %s\n", ranOn.driver.c_str());
        std::printf("wrote      %s (%u x %u)\n", options.out.c_str(), image.width, image.height);
    }
    std::fflush(stdout);
    return 0;
}
