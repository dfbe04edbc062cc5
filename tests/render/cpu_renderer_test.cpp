// The CPU reference's intersection on its own: rays aimed exactly at shared edges and corners
// of a closed gem never slip through, from outside or from inside, and records with a zero
// normal are never hit. The GPU tests then hold the kernel to this reference.
#include <gtest/gtest.h>

#include <cmath>

#include "tests/render/cpu_renderer.h"

namespace gw::render {
namespace {

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

KernelInputs InputsFor(const GemMesh& gem) {
    KernelInputs in;
    in.positions = gem.positions.data();
    in.positionCount = uint32_t(gem.positions.size());
    in.faces = gem.faces.data();
    in.faceCount = uint32_t(gem.faces.size());
    return in;
}

TEST(CpuReference, RaysAtSharedEdgesAndCornersAlwaysHit) {
    const GemMesh gem = MakeTestGem();
    const KernelInputs in = InputsFor(gem);
    struct Viewpoint {
        const char* name;
        Vec3 origin;
        bool inside;
    };
    // From the camera, from off to the side and below, and from inside (internal bounces).
    const Viewpoint viewpoints[] = {
        {"camera", {0.0f, 0.0f, -4.0f}, false},
        {"oblique", {1.7f, -0.9f, -2.3f}, false},
        {"inside", {0.013f, -0.05f, 0.021f}, true},
    };
    for (const Viewpoint& view : viewpoints) {
        const std::vector<Vec3> targets = EdgeTargets(gem, view.origin, view.inside);
        EXPECT_GT(targets.size(), 200u) << view.name;
        // The plain search, and the quicker one the kernel takes from where the ray starts.
        for (GemSearch search :
             {GemSearch::Plain, view.inside ? GemSearch::FromInside : GemSearch::FromOutside}) {
            int misses = 0;
            for (const Vec3& target : targets) {
                float t = 0;
                // The target is on the surface: something is hit at or before it.
                if (!NearestGemHit(in, view.origin, Sub(target, view.origin), &t, search) ||
                    t > 1.0f + 1e-4f)
                    ++misses;
            }
            EXPECT_EQ(misses, 0) << view.name << ", search " << int(search) << ": " << misses
                                 << " of " << targets.size() << " rays missed";
        }
    }
}

TEST(CpuReference, QuickSearchesFindWhatThePlainSearchFindsOnAGemThatIsNotConvex) {
    // Rays over the whole bounding sphere, from the camera straight into the dimple and from
    // off to the side; the quick search from outside must agree with the plain one everywhere.
    const GemMesh gem = MakeDimpledGem();
    const KernelInputs in = InputsFor(gem);
    const float radius = BoundingRadius(gem.positions);
    for (const Vec3 origin : {Vec3{0.0f, 0.0f, -4.0f}, Vec3{1.7f, -0.9f, -2.3f}}) {
        int disagree = 0, intoDimple = 0;
        for (int i = 0; i < 81; ++i) {
            for (int j = 0; j < 81; ++j) {
                // A point of the square around the centre, facing the origin, then the ray to it.
                const float u = radius * (float(i) / 40 - 1), v = radius * (float(j) / 40 - 1);
                const Vec3 side = origin.x == 0 ? Vec3{1, 0, 0} : Vec3{0.8f, 0, 0.6f};
                const Vec3 target = {u * side.x, v, u * side.z};
                float plain = 0, quick = 0;
                const Vec3 d = Sub(target, origin);
                const bool hitPlain = NearestGemHit(in, origin, d, &plain, GemSearch::Plain);
                const bool hitQuick = NearestGemHit(in, origin, d, &quick, GemSearch::FromOutside);
                if (hitPlain != hitQuick || (hitPlain && std::fabs(plain - quick) > 1e-5f))
                    ++disagree;
                // From the camera: hit behind the table's rim (z = -0.17), inside the dimple,
                // where the planes alone mislead.
                if (origin.x == 0 && hitPlain && origin.z + plain * d.z > -0.15f) ++intoDimple;
            }
        }
        EXPECT_EQ(disagree, 0) << "from " << origin.x << ", " << origin.y << ", " << origin.z;
        if (origin.x == 0) {
            EXPECT_GT(intoDimple, 50);
        }
    }
    // From inside, below the dimple, in every direction: the bounces inside the gem.
    const Vec3 inside = {0.01f, 0.02f, 0.2f};
    int disagree = 0;
    for (int i = 0; i < 60; ++i) {
        for (int j = 0; j < 120; ++j) {
            const float polar = 3.14159265f * (float(i) + 0.5f) / 60,
                        turn = 6.2831853f * float(j) / 120;
            const Vec3 d = {std::sin(polar) * std::cos(turn), std::cos(polar),
                            std::sin(polar) * std::sin(turn)};
            float plain = 0, quick = 0;
            const bool hitPlain = NearestGemHit(in, inside, d, &plain, GemSearch::Plain);
            const bool hitQuick = NearestGemHit(in, inside, d, &quick, GemSearch::FromInside);
            if (!hitPlain || hitPlain != hitQuick || std::fabs(plain - quick) > 1e-5f) ++disagree;
        }
    }
    EXPECT_EQ(disagree, 0) << "from inside";
}

TEST(CpuReference, QuickSearchAloneDecidesOnFacetsCutIntoCoplanarTriangles) {
    // Facets of 4 and 16 coplanar triangles, so that several of one facet fall in one lane's
    // share: on a convex gem the quick search must find what the plain search finds without
    // falling back to it, from outside over the whole bounding sphere and from inside in every
    // direction.
    const GemMesh base = MakeTestGem();
    for (int times : {0, 1, 2}) {
        const GemMesh gem = SplitGem(base, times);
        const KernelInputs in = InputsFor(gem);
        const float radius = BoundingRadius(gem.positions);
        int disagree = 0, hits = 0;
        auto compare = [&](const Vec3& origin, const Vec3& d, GemSearch alone) {
            float plain = 0, quick = 0;
            const bool hitPlain = NearestGemHit(in, origin, d, &plain, GemSearch::Plain);
            const bool hitQuick = NearestGemHit(in, origin, d, &quick, alone);
            hits += hitPlain;
            if (hitPlain != hitQuick || (hitPlain && std::fabs(plain - quick) > 1e-5f)) ++disagree;
        };
        const Vec3 outside = {0.3f, 0.8f, -3.0f};
        for (int i = 0; i < 61; ++i)
            for (int j = 0; j < 61; ++j) {
                const Vec3 target = {radius * (float(i) / 30 - 1), radius * (float(j) / 30 - 1), 0};
                compare(outside, Sub(target, outside), GemSearch::FromOutsideAlone);
            }
        const Vec3 inside = {0.013f, -0.05f, 0.021f};
        for (int i = 0; i < 40; ++i)
            for (int j = 0; j < 80; ++j) {
                const float polar = 3.14159265f * (float(i) + 0.5f) / 40,
                            turn = 6.2831853f * float(j) / 80;
                compare(inside,
                        {std::sin(polar) * std::cos(turn), std::cos(polar),
                         std::sin(polar) * std::sin(turn)},
                        GemSearch::FromInsideAlone);
            }
        EXPECT_GT(hits, 4000) << gem.faces.size() << " faces";
        EXPECT_EQ(disagree, 0) << gem.faces.size() << " faces";
    }
}

TEST(CpuReference, RecordsWithZeroNormalAreNeverHit) {
    GemMesh gem = MakeTestGem();
    // Keep the corners of real faces but clear their planes: the corners alone must not count.
    for (GemFace& face : gem.faces)
        for (float& p : face.plane) p = 0.0f;
    const KernelInputs in = InputsFor(gem);
    int hits = 0;
    for (const GemFace& face : gem.faces) {
        const Vec3& a = gem.positions[size_t(face.indices[0])];
        const Vec3& b = gem.positions[size_t(face.indices[1])];
        const Vec3& c = gem.positions[size_t(face.indices[2])];
        const Vec3 centre = {(a.x + b.x + c.x) / 3, (a.y + b.y + c.y) / 3, (a.z + b.z + c.z) / 3};
        const Vec3 origin = {0.0f, 0.0f, -4.0f};
        float t = 0;
        for (GemSearch search : {GemSearch::Plain, GemSearch::FromOutside})
            if (NearestGemHit(in, origin, Sub(centre, origin), &t, search)) ++hits;
    }
    EXPECT_EQ(hits, 0);
}

TEST(CpuReference, TheGemShowsAndTurns) {
    // The gem covers the middle of the image, not the corners, and looks different a frame on.
    const int width = 64, height = 60;
    const GemMesh gem = MakeTestGem();
    const std::vector<Vec3> rays = PrimaryRays(width, height);
    const float radius = BoundingRadius(gem.positions);
    KernelInputs in = InputsFor(gem);
    in.rayDirections = rays.data();
    GemMesh none = gem;
    for (GemFace& face : none.faces)
        for (float& p : face.plane) p = 0.0f;
    KernelInputs empty = InputsFor(none);
    empty.rayDirections = rays.data();

    const FrameConstants first = SceneConstants(1, radius, 0.2f, width);
    const FrameConstants second = SceneConstants(2, radius, 0.2f, width);
    in.constants = empty.constants = &first;
    std::vector<uint32_t> withGem(size_t(width * height)), withoutGem(withGem.size()),
        nextFrame(withGem.size());
    RenderImage(in, width, height, withGem.data(), 3);
    RenderImage(empty, width, height, withoutGem.data(), 3);
    in.constants = &second;
    RenderImage(in, width, height, nextFrame.data(), 3);

    auto at = [&](const std::vector<uint32_t>& image, int x, int y) {
        return image[size_t(y * width + x)];
    };
    EXPECT_NE(at(withGem, width / 2, height / 2), at(withoutGem, width / 2, height / 2));
    EXPECT_EQ(at(withGem, 0, 0), at(withoutGem, 0, 0));
    EXPECT_EQ(at(withGem, width - 1, 0), at(withoutGem, width - 1, 0));
    int changed = 0;
    for (size_t i = 0; i < withGem.size(); ++i) changed += withGem[i] != nextFrame[i];
    EXPECT_GT(changed, width * height / 20);
    for (uint32_t word : withGem) ASSERT_EQ(word >> 24, 255u);
}

}  // namespace
}  // namespace gw::render
