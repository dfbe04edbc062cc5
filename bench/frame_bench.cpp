// Frame benchmark: the shipped scene at the standard window, through the program's own start-up
// and RenderFrame, headless, in a copy of the run folder. Prints the frame rate, the kernel's
// share of the frame, and the kernel's time against a native multi-threaded C++ run of the same
// algorithm (the CPU reference, std::thread over rows, every core) on the same image.
//   frame_bench [RUN_DIR] [SECONDS]     RUN_DIR defaults to $GLINTWORK_RUN_DIR, then ./run
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include <glintwork_hooks.h>

#include "app/render_app.h"
#include "d3d11/compute_shader.h"
#include "mesh/mesh_model.h"
#include "tests/render/cpu_renderer.h"

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

double Ms(Clock::time_point since) {
    return std::chrono::duration<double, std::milli>(Clock::now() - since).count();
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0.0 : (n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]));
}

void PumpMessages() {
    MSG msg{};
    while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
}

// Copies a buffer of the program out through `staging` (same size, CPU-readable).
bool ReadInto(ID3D11Buffer* staging, ID3D11Buffer* source, std::vector<uint8_t>* bytes) {
    theApp->context->CopyResource(staging, source);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(theApp->context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) return false;
    D3D11_BUFFER_DESC desc{};
    staging->GetDesc(&desc);
    const auto* p = static_cast<const uint8_t*>(mapped.pData);
    bytes->assign(p, p + desc.ByteWidth);
    theApp->context->Unmap(staging, 0);
    return true;
}

ID3D11Buffer* StagingFor(ID3D11Buffer* source) {
    D3D11_BUFFER_DESC desc{};
    source->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ID3D11Buffer* staging = nullptr;
    theApp->device->CreateBuffer(&desc, nullptr, &staging);
    return staging;
}

template <typename T>
std::vector<T> ReadArray(ID3D11Buffer* source) {
    std::vector<T> out;
    ID3D11Buffer* staging = StagingFor(source);
    std::vector<uint8_t> bytes;
    if (staging != nullptr && ReadInto(staging, source, &bytes)) {
        out.resize(bytes.size() / sizeof(T));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    }
    if (staging != nullptr) staging->Release();
    return out;
}

// The record the last frame wrote, rebuilt from the program's state the way it builds it.
FrameConstants ConstantsOfLastFrame() {
    FrameConstants record{};
    for (int k = 0; k < 2; ++k) {
        const MeshModel& model = *theApp->models[k];
        record.models[k].position = model.position;
        record.models[k].radius = model.radius;
        record.models[k].world = model.world;
        D3DXMatrixTranspose(&record.models[k].world, &record.models[k].world);
        D3DXMatrixInverse(&record.models[k].worldInverse, nullptr, &model.world);
        D3DXMatrixTranspose(&record.models[k].worldInverse, &record.models[k].worldInverse);
    }
    D3DXMATRIX view;
    theApp->BuildViewMatrix(&view);
    D3DXMatrixInverse(&record.viewInverse, nullptr, &view);
    D3DXMatrixTranspose(&record.viewInverse, &record.viewInverse);
    record.sceneVector = theApp->sceneVector;
    record.width = theApp->width;
    return record;
}

}  // namespace

int main(int argc, char** argv) {
    const char* envRun = std::getenv("GLINTWORK_RUN_DIR");
    const fs::path runDir = fs::absolute(argc > 1 ? argv[1] : (envRun != nullptr ? envRun : "run"));
    const double seconds = argc > 2 ? std::atof(argv[2]) : 3.0;
    if (!fs::is_directory(runDir)) {
        std::fprintf(stderr, "frame_bench: no run folder %s\n", runDir.c_str());
        return 1;
    }

    // A private copy of the run folder, so the benchmark never disturbs it.
    const fs::path work =
        fs::temp_directory_path() / ("glintwork-frame-bench-" + std::to_string(getpid()));
    fs::create_directories(work);
    for (const auto& entry : fs::directory_iterator(runDir))
        if (entry.is_regular_file()) fs::copy_file(entry.path(), work / entry.path().filename());
    fs::current_path(work);
    setenv("SDL_VIDEODRIVER", "offscreen", 0);
    gw::hooks::SetMessageBoxCapture([](const std::string&) {});

    theApp = new RenderApp;
    if (FAILED(InitWindow(GetModuleHandleW(nullptr))) || FAILED(InitDevice())) {
        std::fprintf(stderr, "frame_bench: start-up failed\n");
        fs::remove_all(work);
        return 1;
    }
    const int width = theApp->width, height = theApp->height;
    const unsigned cores = std::max(1u, std::thread::hardware_concurrency());

    // Warm-up: the driver compiles the kernel at its first dispatch.
    int frames = 0;
    for (; frames < 5; ++frames) {
        PumpMessages();
        theApp->RenderFrame();
    }

    // 1. Whole frames, as the message loop runs them, and 2. after each, the kernel alone:
    // its dispatch with that frame's bindings, then the wait for it (a copy of the output into
    // a staging buffer, mapped for reading). Interleaved, so that both see the same machine.
    ID3D11Buffer* staging = StagingFor(theApp->outputBuffer);
    std::vector<uint8_t> gpuBytes;
    std::vector<double> frameMs, kernelMs;
    const auto runStart = Clock::now();
    double inFrames = 0.0;
    while (Ms(runStart) < seconds * 1000.0 || frameMs.size() < 10) {
        PumpMessages();
        auto t = Clock::now();
        theApp->RenderFrame();
        frameMs.push_back(Ms(t));
        inFrames += frameMs.back();
        ++frames;
        // The frame's drawing and presentation may still be in flight: let them finish first.
        ReadInto(staging, theApp->outputBuffer, &gpuBytes);
        t = Clock::now();
        theApp->SelectRayKernel();
        theApp->DispatchRayKernel();
        ReadInto(staging, theApp->outputBuffer, &gpuBytes);
        kernelMs.push_back(Ms(t));
    }
    staging->Release();
    const double fps = 1000.0 * double(frameMs.size()) / inFrames;
    const double frameMedian = Median(frameMs);
    const double kernelMedian = Median(kernelMs);
    const uint32_t promoted =
        gw::d3d11::AsComputeShader(theApp->rayKernel)->promoted().lastPromotedSlots();

    // 3. The same image computed natively from what the kernel was given.
    const auto rays = ReadArray<gw::render::Vec3>(theApp->rayBuffer);
    const auto positions = ReadArray<gw::render::Vec3>(theApp->triangleVertexBuffer);
    const auto faces = ReadArray<gw::render::GemFace>(theApp->faceBuffer);
    const FrameConstants constants = ConstantsOfLastFrame();
    gw::render::KernelInputs in;
    in.constants = &constants;
    in.rayDirections = rays.data();
    in.positions = positions.data();
    in.positionCount = uint32_t(positions.size());
    in.faces = faces.data();
    in.faceCount = uint32_t(faces.size());
    std::vector<uint32_t> native(size_t(width) * size_t(height));
    std::vector<double> nativeMs;
    for (int i = 0; i < 30; ++i) {
        const auto t = Clock::now();
        gw::render::RenderImage(in, width, height, native.data(), cores);
        nativeMs.push_back(Ms(t));
    }
    const double nativeMedian = Median(nativeMs);

    int differing = 0;
    for (size_t i = 0; i < native.size() && 4 * i + 3 < gpuBytes.size(); ++i) {
        uint32_t word;
        std::memcpy(&word, &gpuBytes[4 * i], 4);
        for (int c = 0; c < 3; ++c) {
            if (std::abs(int((word >> (8 * c)) & 255u) - int((native[i] >> (8 * c)) & 255u)) > 3) {
                ++differing;
                break;
            }
        }
    }

    std::printf("frame benchmark: shipped scene, %dx%d client area, %u cores, %zu faces\n", width,
                height, cores, faces.size());
    std::printf("  frame rate            %8.1f fps   (median frame %.2f ms over %zu frames)\n", fps,
                frameMedian, frameMs.size());
    std::printf("  kernel                %8.2f ms    (%.0f%% of the median frame)\n", kernelMedian,
                100.0 * kernelMedian / frameMedian);
    std::printf("  t slots read as uniform buffers:");
    for (uint32_t slot = 0; slot < 32; ++slot)
        if ((promoted >> slot) & 1u) std::printf(" t%u", slot);
    std::printf("%s\n", promoted == 0 ? " none" : "");
    std::printf("  native C++, %2u threads %7.2f ms\n", cores, nativeMedian);
    std::printf("  kernel / native       %8.2f\n", kernelMedian / nativeMedian);
    std::printf("  pixels unlike native  %8d of %d\n", differing, width * height);

    fs::current_path(runDir);
    fs::remove_all(work);
    return 0;
}
