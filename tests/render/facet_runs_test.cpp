// The ray kernel's list of coplanar runs (facets, FACET_SLOTS 128; off by default) on the real
// driver: with the list, the kernel must write the very words it writes when every search takes
// each face (FACET_SLOTS 0), and match the CPU reference as the reference test does, for runs
// at the start and end of the faces, a single face, faces with no runs, runs broken by records
// with a zero normal, a list too short for the model and a model that is not convex; built with
// the compiler's wave intrinsics and without them.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <stdlib.h>
#include <cstring>
#include <memory>
#include <string>

#include <glintwork_hooks.h>

#include "tests/render/cpu_renderer.h"
#include "tests/render/gpu_kernel.h"

namespace gw::render {
namespace {

std::string KernelPath() {
    const char* dir = std::getenv("GLINTWORK_SOURCE_DIR");
    return std::string(dir != nullptr ? dir : GLINTWORK_SOURCE_FALLBACK) + "/shaders/ComputeRay.hlsl";
}

// Pixels where some channel differs by more than 3 levels.
int Unlike(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int count = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int shift = 0; shift < 32; shift += 8)
            if (std::abs(int((a[i] >> shift) & 0xffu) - int((b[i] >> shift) & 0xffu)) > 3) {
                ++count;
                break;
            }
    return count;
}

GemMesh WithZeroRecords(GemMesh gem) {
    // At the start, inside the first run, and at the end.
    GemFace zero{};
    gem.faces.insert(gem.faces.begin() + 5, zero);
    gem.faces.insert(gem.faces.begin(), zero);
    gem.faces.push_back(zero);
    return gem;
}

class FacetRunsTest : public ::testing::TestWithParam<bool> {
  protected:
    std::unique_ptr<GpuKernel> Kernel(const char* slots) {
        // Through group-shared memory the list's kernel takes the driver several seconds to
        // compile on a cold cache, within the first batch: past the default time bound.
        setenv("GLINTWORK_GPU_TIMEOUT_MS", "60000", 1);
        hooks::SetWaveIntrinsicsExtension(GetParam());
        auto kernel = std::make_unique<GpuKernel>();
        std::string error;
        const bool ready = kernel->Init(KernelPath(), &error, {{"FACET_SLOTS", slots}});
        hooks::SetWaveIntrinsicsExtension(true);
        unsetenv("GLINTWORK_GPU_TIMEOUT_MS");
        EXPECT_TRUE(ready) << error;
        return ready ? std::move(kernel) : nullptr;
    }
};

INSTANTIATE_TEST_SUITE_P(Compiler, FacetRunsTest, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "WaveIntrinsicsOn" : "WaveIntrinsicsOff";
                         });

TEST_P(FacetRunsTest, SameWordsAsEveryFaceAndTheReference) {
    const std::unique_ptr<GpuKernel> listed = Kernel("128"), short_ = Kernel("5"),
                                     plain = Kernel("0");
    ASSERT_TRUE(listed && short_ && plain);
    const GemMesh convex = MakeTestGem();         // neighbouring faces never coplanar: no runs
    const GemMesh split16 = SplitGem(convex, 2);  // runs of 16, the first and last faces too
    GemMesh single = convex;
    single.faces.resize(1);
    const GemMesh dimpled = SplitGem(MakeDimpledGem(), 1);
    const GemMesh broken = WithZeroRecords(split16);
    struct Case {
        const char* label;
        const GemMesh* gem;
        GpuKernel* kernel;
        int frame;
    };
    const Case cases[] = {
        {"no runs", &convex, listed.get(), 1},
        {"no runs, list full", &convex, short_.get(), 17},
        {"runs of 16", &split16, listed.get(), 1},
        {"runs of 16, list full", &split16, short_.get(), 3},
        {"a single face", &single, listed.get(), 0},
        {"runs broken by zero records", &broken, listed.get(), 5},
        {"not convex, runs of 4", &dimpled, listed.get(), 4},
    };
    const int width = 142, height = 131;
    const std::vector<Vec3> rays = PrimaryRays(width, height);
    for (const Case& c : cases) {
        const FrameConstants constants =
            SceneConstants(c.frame, BoundingRadius(c.gem->positions), 0.2f, width);
        KernelInputs in;
        in.constants = &constants;
        in.rayDirections = rays.data();
        in.positions = c.gem->positions.data();
        in.positionCount = uint32_t(c.gem->positions.size());
        in.faces = c.gem->faces.data();
        in.faceCount = uint32_t(c.gem->faces.size());
        const std::vector<uint32_t> words = c.kernel->Run(in, width, height);
        const std::vector<uint32_t> everyFace = plain->Run(in, width, height);
        ASSERT_EQ(words.size(), size_t(width * height)) << c.label;
        ASSERT_EQ(everyFace.size(), words.size()) << c.label;
        std::vector<uint32_t> cpu(words.size());
        RenderImage(in, width, height, cpu.data());

        int differing = 0;
        for (size_t i = 0; i < words.size(); ++i) differing += words[i] != everyFace[i];
        const int unlike = Unlike(words, cpu);
        std::printf(
            "%s (%zu faces): %d words unlike every face's, %d pixels unlike the "
            "reference\n",
            c.label, c.gem->faces.size(), differing, unlike);
        EXPECT_EQ(differing, 0) << c.label;
        // As in the reference test: a chaotic path inside the gem may part on a rounding
        // difference (one pixel of the runs of 16 here, with or without the list).
        EXPECT_LE(unlike, width * height / 200) << c.label;
    }
}

}  // namespace
}  // namespace gw::render
