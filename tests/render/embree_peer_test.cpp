// The Embree peer of the benchmarks draws what the CPU reference draws: the same frame of the
// test gem, of the gem cut into many coplanar triangles and of a gem that is not convex, with
// the gem turned between frames (so the pool's threads and the kept scene serve several).
#include <gtest/gtest.h>

#include <cstdlib>
#include <vector>

#include "bench/embree_peer.h"
#include "tests/render/cpu_renderer.h"

namespace gw::render {
namespace {

// Pixels whose channels differ by more than 3.
int Unlike(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    int n = 0;
    for (size_t i = 0; i < a.size(); ++i)
        for (int c = 0; c < 3; ++c)
            if (std::abs(int((a[i] >> (8 * c)) & 255u) - int((b[i] >> (8 * c)) & 255u)) > 3) {
                ++n;
                break;
            }
    return n;
}

TEST(EmbreePeer, DrawsTheReferencesImage) {
    const int width = 142, height = 131;
    const std::vector<Vec3> rays = PrimaryRays(width, height);
    struct Case {
        const char* name;
        GemMesh gem;
    };
    const Case cases[] = {
        {"test gem", MakeTestGem()},
        {"test gem cut 16 times", SplitGem(MakeTestGem(), 2)},
        {"dimpled gem", MakeDimpledGem()},
    };
    for (const Case& c : cases) {
        const float radius = BoundingRadius(c.gem.positions);
        bench::EmbreePeer peer(c.gem.positions, c.gem.faces, 4);
        ASSERT_TRUE(peer.ok()) << peer.error();
        KernelInputs in;
        in.rayDirections = rays.data();
        in.positions = c.gem.positions.data();
        in.positionCount = uint32_t(c.gem.positions.size());
        in.faces = c.gem.faces.data();
        in.faceCount = uint32_t(c.gem.faces.size());
        for (int frame : {1, 4, 9}) {
            const FrameConstants constants = SceneConstants(frame, radius, 0.2f, width);
            in.constants = &constants;
            std::vector<uint32_t> reference(size_t(width * height)), drawn(reference.size());
            RenderImage(in, width, height, reference.data(), 4);
            peer.Render(constants, rays.data(), width, height, drawn.data());
            // Embree finds the faces its own way; at most a pixel on an edge may differ.
            EXPECT_LE(Unlike(reference, drawn), 2) << c.name << ", frame " << frame;
            for (uint32_t word : drawn) ASSERT_EQ(word >> 24, 255u) << "every pixel written";
        }
    }
}

}  // namespace
}  // namespace gw::render
