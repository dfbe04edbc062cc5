// The real ray kernel on the Vulkan layer (lavapipe) against the CPU reference: the image for
// fixed constants at every pixel (small tolerance, counted mismatches), for a convex gem, one
// that is not and ones whose facets are cut into coplanar triangles, rays through shared
// edges, records with a zero normal changing nothing, and the program's own frames turning
// the shipped gem.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>

#include <unistd.h>

#include <glintwork_hooks.h>

#include "app/render_app.h"
#include "mesh/mesh_model.h"
#include "tests/render/cpu_renderer.h"
#include "tests/render/gpu_kernel.h"

namespace gw::render {
namespace {

std::string SourceDir() {
    const char* dir = std::getenv("GLINTWORK_SOURCE_DIR");
    return dir != nullptr ? dir : GLINTWORK_SOURCE_FALLBACK;
}

std::string RunDir() {
    const char* dir = std::getenv("GLINTWORK_RUN_DIR");
    return dir != nullptr ? dir : "run";
}

int Channel(uint32_t word, int c) { return int((word >> (8 * c)) & 0xffu); }

// Pixels where some channel differs by more than `tolerance` levels.
int Mismatches(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b, int tolerance) {
    int count = 0;
    for (size_t i = 0; i < a.size(); ++i) {
        for (int c = 0; c < 4; ++c) {
            if (std::abs(Channel(a[i], c) - Channel(b[i], c)) > tolerance) {
                ++count;
                break;
            }
        }
    }
    return count;
}

int Differing(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int count = 0;
    for (size_t i = 0; i < a.size(); ++i) count += a[i] != b[i];
    return count;
}

KernelInputs InputsFor(const GemMesh& gem, const std::vector<Vec3>& rays,
                       const FrameConstants& constants) {
    KernelInputs in;
    in.constants = &constants;
    in.rayDirections = rays.data();
    in.positions = gem.positions.data();
    in.positionCount = uint32_t(gem.positions.size());
    in.faces = gem.faces.data();
    in.faceCount = uint32_t(gem.faces.size());
    return in;
}

// The kernel built with the compiler's wave-intrinsics extension on, and with it off, as the
// platform's compiler for cs_5_0 builds it: then any Shader Model 6 intrinsic in the kernel is
// a compile error, and the image must still match.
enum class Extension { WaveIntrinsics, PlatformProfile };

class KernelTest : public ::testing::TestWithParam<Extension> {
  protected:
    void SetUp() override {
        hooks::SetWaveIntrinsicsExtension(GetParam() == Extension::WaveIntrinsics);
        std::string error;
        kernel_ = std::make_unique<GpuKernel>();
        const bool ready = kernel_->Init(SourceDir() + "/shaders/ComputeRay.hlsl", &error);
        hooks::SetWaveIntrinsicsExtension(true);
        ASSERT_TRUE(ready) << error;
    }

    std::unique_ptr<GpuKernel> kernel_;
};

INSTANTIATE_TEST_SUITE_P(Compiler, KernelTest,
                         ::testing::Values(Extension::WaveIntrinsics, Extension::PlatformProfile),
                         [](const ::testing::TestParamInfo<Extension>& info) {
                             return info.param == Extension::WaveIntrinsics ? "WaveIntrinsicsOn"
                                                                            : "WaveIntrinsicsOff";
                         });

TEST_P(KernelTest, ImageMatchesCpuReference) {
    const GemMesh convex = MakeTestGem(), dimpled = MakeDimpledGem();
    const GemMesh split4 = SplitGem(convex, 1), split16 = SplitGem(convex, 2);
    struct Case {
        const GemMesh* gem;
        int frame, width, height;
    };
    // The standard client area, a small odd one; the case sphere in front of and beside the gem;
    // a gem that is not convex, with its dimple facing the eye and turned a little away; facets
    // cut into 4 and 16 coplanar triangles.
    const Case cases[] = {{&convex, 1, 284, 261},  {&convex, 17, 284, 261}, {&convex, 90, 61, 47},
                          {&dimpled, 0, 142, 131}, {&dimpled, 4, 142, 131}, {&split4, 1, 284, 261},
                          {&split16, 1, 284, 261}, {&split16, 17, 142, 131}};
    for (const Case& c : cases) {
        const GemMesh& gem = *c.gem;
        const float radius = BoundingRadius(gem.positions);
        const std::vector<Vec3> rays = PrimaryRays(c.width, c.height);
        const FrameConstants constants = SceneConstants(c.frame, radius, 0.2f, c.width);
        const KernelInputs in = InputsFor(gem, rays, constants);
        const std::vector<uint32_t> gpu = kernel_->Run(in, c.width, c.height);
        ASSERT_EQ(gpu.size(), size_t(c.width * c.height));
        std::vector<uint32_t> cpu(gpu.size());
        RenderImage(in, c.width, c.height, cpu.data());

        // Chaotic light paths inside the gem may part ways on a rounding difference; allow a
        // few such pixels, but no systematic difference.
        const int mismatches = Mismatches(gpu, cpu, 3);
        std::printf("%zu faces, frame %d, %dx%d: %d pixels unlike the reference\n",
                    c.gem->faces.size(), c.frame, c.width, c.height, mismatches);
        EXPECT_LE(mismatches, c.width * c.height / 200)
            << c.gem->faces.size() << " faces, frame " << c.frame << ", " << c.width << "x"
            << c.height;
        for (uint32_t word : gpu) ASSERT_EQ(word >> 24, 255u);
    }
}

// On the CPU driver the kernel runs as workgroups of 8 of its groups; a device made with
// packing turned off runs it one group per workgroup. Both write the same words, also where a
// row's group count is not a multiple of 8 (142 and 61 groups).
TEST_P(KernelTest, PackedGroupsWriteTheUnpackedWords) {
    hooks::SetWaveIntrinsicsExtension(GetParam() == Extension::WaveIntrinsics);
    setenv("GLINTWORK_PACK_GROUPS", "0", 1);
    GpuKernel unpacked;
    std::string error;
    const bool ready = unpacked.Init(SourceDir() + "/shaders/ComputeRay.hlsl", &error);
    unsetenv("GLINTWORK_PACK_GROUPS");
    hooks::SetWaveIntrinsicsExtension(true);
    ASSERT_TRUE(ready) << error;
    const GemMesh convex = MakeTestGem(), dimpled = MakeDimpledGem();
    struct Case {
        const GemMesh* gem;
        int frame, width, height;
    };
    const Case cases[] = {{&convex, 17, 284, 261}, {&dimpled, 4, 142, 131}, {&convex, 90, 61, 47}};
    for (const Case& c : cases) {
        const std::vector<Vec3> rays = PrimaryRays(c.width, c.height);
        const FrameConstants constants =
            SceneConstants(c.frame, BoundingRadius(c.gem->positions), 0.2f, c.width);
        const KernelInputs in = InputsFor(*c.gem, rays, constants);
        const std::vector<uint32_t> packed = kernel_->Run(in, c.width, c.height);
        const std::vector<uint32_t> plain = unpacked.Run(in, c.width, c.height);
        ASSERT_EQ(packed.size(), size_t(c.width * c.height));
        EXPECT_TRUE(packed == plain) << c.width << "x" << c.height << ": "
                                     << Mismatches(packed, plain, 0) << " pixels differ";
    }
}

TEST_P(KernelTest, RaysThroughSharedEdgesHitTheGem) {
    // One pixel per ray, aimed from the eye at points on the gem's shared edges.
    const GemMesh gem = MakeTestGem();
    std::vector<Vec3> rays;
    for (const Vec3& p : EdgeTargets(gem, {0.0f, 0.0f, -4.0f}, false))
        rays.push_back({p.x, p.y, p.z + 4.0f});  // from the eye at (0, 0, -4)
    const int width = int(rays.size()), height = 1;
    // Frame 0: the gem unturned, so the model-space points are the world-space points.
    const FrameConstants constants = SceneConstants(0, BoundingRadius(gem.positions), 0.2f, width);
    const KernelInputs in = InputsFor(gem, rays, constants);
    GemMesh none = gem;
    for (GemFace& face : none.faces) std::memset(face.plane, 0, sizeof(face.plane));
    const KernelInputs background = InputsFor(none, rays, constants);

    const std::vector<uint32_t> gpu = kernel_->Run(in, width, height);
    const std::vector<uint32_t> gpuEmpty = kernel_->Run(background, width, height);
    ASSERT_EQ(gpu.size(), rays.size());
    ASSERT_EQ(gpuEmpty.size(), rays.size());
    std::vector<uint32_t> cpu(gpu.size()), cpuEmpty(gpu.size());
    RenderImage(in, width, height, cpu.data(), 1);
    RenderImage(background, width, height, cpuEmpty.data(), 1);
    // Which of two faces on an edge wins is a matter of rounding, and the two light paths
    // differ; what must not happen is the backdrop showing through, as it does without a gem.
    int hits = 0, throughCracks = 0;
    for (int i = 0; i < width; ++i) {
        if (Mismatches({cpu[size_t(i)]}, {cpuEmpty[size_t(i)]}, 3) == 0) continue;
        ++hits;
        throughCracks += Mismatches({gpu[size_t(i)]}, {gpuEmpty[size_t(i)]}, 3) == 0;
    }
    EXPECT_GT(hits, width * 3 / 4);  // the gem changes most of these pixels
    EXPECT_LE(throughCracks, width / 200) << throughCracks << " of " << hits;
}

TEST_P(KernelTest, RecordsWithZeroNormalChangeNothing) {
    const GemMesh gem = MakeTestGem();
    const int width = 120, height = 110;
    const std::vector<Vec3> rays = PrimaryRays(width, height);
    const FrameConstants constants = SceneConstants(3, BoundingRadius(gem.positions), 0.2f, width);

    // Between the real faces: copies of real faces with the plane cleared, records whose
    // corners lie outside the vertex buffer, and all-zero records.
    GemMesh padded;
    padded.positions = gem.positions;
    const int outside = int(gem.positions.size()) + 5;
    for (size_t i = 0; i < gem.faces.size(); ++i) {
        padded.faces.push_back(gem.faces[i]);
        GemFace cleared = gem.faces[i];
        std::memset(cleared.plane, 0, sizeof(cleared.plane));
        const GemFace strays[] = {cleared, GemFace{{outside, outside + 1, -3}, {}}, GemFace{}};
        padded.faces.push_back(strays[i % 3]);
    }
    const std::vector<uint32_t> plain =
        kernel_->Run(InputsFor(gem, rays, constants), width, height);
    const std::vector<uint32_t> withStrays =
        kernel_->Run(InputsFor(padded, rays, constants), width, height);
    ASSERT_EQ(plain.size(), size_t(width * height));
    ASSERT_EQ(withStrays.size(), plain.size());
    // The faces move between the threads that test them, so ties may fall differently.
    EXPECT_LE(Mismatches(plain, withStrays, 3), width * height / 500);
}

// ---- The program's own frames ------------------------------------------------------------

// Copies what a buffer of the program holds, through a staging buffer.
std::vector<uint8_t> ReadBuffer(ID3D11Buffer* buffer) {
    D3D11_BUFFER_DESC desc{};
    buffer->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ID3D11Buffer* staging = nullptr;
    std::vector<uint8_t> bytes;
    if (FAILED(theApp->device->CreateBuffer(&desc, nullptr, &staging))) return bytes;
    theApp->context->CopyResource(staging, buffer);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (SUCCEEDED(theApp->context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) {
        const auto* p = static_cast<const uint8_t*>(mapped.pData);
        bytes.assign(p, p + desc.ByteWidth);
        theApp->context->Unmap(staging, 0);
    }
    staging->Release();
    return bytes;
}

template <typename T>
std::vector<T> ReadArray(ID3D11Buffer* buffer) {
    const std::vector<uint8_t> bytes = ReadBuffer(buffer);
    std::vector<T> out(bytes.size() / sizeof(T));
    std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    return out;
}

TEST(ProgramFrames, TheShippedGemTurnsAndMatchesTheReference) {
    // Start-up and frames as the program runs them, headless, in a copy of the run folder.
    namespace fs = std::filesystem;
    const fs::path work =
        fs::temp_directory_path() / ("glintwork-render-" + std::to_string(getpid()));
    fs::create_directories(work);
    for (const auto& entry : fs::directory_iterator(RunDir()))
        if (entry.is_regular_file()) fs::copy_file(entry.path(), work / entry.path().filename());
    const fs::path previous = fs::current_path();
    fs::current_path(work);
    setenv("SDL_VIDEODRIVER", "offscreen", 1);
    std::string messages;
    gw::hooks::SetMessageBoxCapture([&](const std::string& text) { messages += text + "\n"; });

    theApp = new RenderApp;
    ASSERT_TRUE(SUCCEEDED(InitWindow(GetModuleHandleW(nullptr)))) << messages;
    ASSERT_TRUE(SUCCEEDED(InitDevice())) << messages;
    const int width = theApp->width, height = theApp->height;

    // The kernel assumes the gem lies within its bounding radius of its own origin.
    const float radius = theApp->models[0]->radius;
    const auto positions = ReadArray<Vec3>(theApp->triangleVertexBuffer);
    const auto faces = ReadArray<GemFace>(theApp->faceBuffer);
    const auto rays = ReadArray<Vec3>(theApp->rayBuffer);
    ASSERT_FALSE(positions.empty());
    ASSERT_FALSE(faces.empty());
    for (const Vec3& p : positions) ASSERT_LE(std::sqrt(p.x * p.x + p.y * p.y + p.z * p.z), radius);

    std::vector<std::vector<uint32_t>> frames;
    for (int frame = 1; frame <= 2; ++frame) {
        theApp->RenderFrame();
        frames.push_back(ReadArray<uint32_t>(theApp->outputBuffer));
        ASSERT_EQ(frames.back().size(), size_t(width * height));

        const FrameConstants constants =
            SceneConstants(frame, radius, theApp->models[1]->radius, width);
        KernelInputs in;
        in.constants = &constants;
        in.rayDirections = rays.data();
        in.positions = positions.data();
        in.positionCount = uint32_t(positions.size());
        in.faces = faces.data();
        in.faceCount = uint32_t(faces.size());
        std::vector<uint32_t> cpu(size_t(width * height));
        RenderImage(in, width, height, cpu.data());
        EXPECT_LE(Mismatches(frames.back(), cpu, 3), width * height / 200) << "frame " << frame;
    }
    // A tenth of a turn between two frames moves every facet.
    EXPECT_GT(Differing(frames[0], frames[1]), width * height / 20);
    EXPECT_EQ(messages, "");

    fs::current_path(previous);
    fs::remove_all(work);
}

}  // namespace
}  // namespace gw::render
