// CPU reference of the ray kernel (shaders/ComputeRay.hlsl): the same intersection and shading
// in plain C++, single precision, so that tests can check the GPU image pixel by pixel and the
// frame benchmark can time a native multi-threaded run of the same algorithm.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "raytrace/frame_constants.h"

namespace gw::render {

struct Vec3 {
    float x, y, z;
};
static_assert(sizeof(Vec3) == 12);

// One triangle of the gem as the kernel reads it: corner indices and the plane through them.
struct GemFace {
    int32_t indices[3];
    float plane[4];
};
static_assert(sizeof(GemFace) == 28);

// Everything one dispatch of the kernel reads.
struct KernelInputs {
    const FrameConstants* constants = nullptr;
    const Vec3* rayDirections = nullptr;  // width x height, top row first
    const Vec3* positions = nullptr;      // the gem's vertex positions, model space
    uint32_t positionCount = 0;
    const GemFace* faces = nullptr;
    uint32_t faceCount = 0;
};

// The output word of pixel (x, y), as the kernel writes it: red in the lowest byte.
uint32_t ShadePixel(const KernelInputs& in, int x, int y);

// The kernel's ways of finding a gem face: every face tested on its plane and corners; or the
// quick search from outside or from inside, the planes alone and then the corners of the faces
// where the ray enters or leaves, which falls back to the first when its proof does not hold;
// or the quick search alone, which then reports a miss.
enum class GemSearch { Plain, FromOutside, FromInside, FromOutsideAlone, FromInsideAlone };

// The nearest gem face along o + t d (model space, t > a small epsilon), found the kernel's
// way `search`; false when the ray misses the gem.
bool NearestGemHit(const KernelInputs& in, const Vec3& o, const Vec3& d, float* t,
                   GemSearch search = GemSearch::Plain);

// Another way to find the gem face along o + t d (model space), for a peer that traces the
// gem with its own structures and shades as the reference does. `fromOutside`: the ray comes
// from the eye; else it starts on the gem's surface, inside. On a hit closer than *t, sets *t
// and *normal (the face's plane normal, as stored) and returns true.
class GemFaceFinder {
  public:
    virtual ~GemFaceFinder() = default;
    virtual bool Find(const Vec3& o, const Vec3& d, bool fromOutside, float* t,
                      Vec3* normal) const = 0;
};

// The reference's shading of one frame, with gem faces found by `finder` (null: the kernel's
// own searches). Made once per frame; Pixel may be called from many threads at once when the
// finder allows it. Keeps a copy of `in`, not what it points to.
class FrameShading {
  public:
    FrameShading(const KernelInputs& in, const GemFaceFinder* finder = nullptr);
    ~FrameShading();
    FrameShading(const FrameShading&) = delete;
    FrameShading& operator=(const FrameShading&) = delete;

    // Pixel (x, y)'s ray in the gem's model space, and how far it may go before the case hides
    // the gem; nearGem is false when it misses the gem's bounding sphere, and then the gem is
    // not searched at all.
    struct GemRay {
        Vec3 o, d;
        float limit;
        bool nearGem;
    };
    GemRay PrimaryGemRay(int x, int y) const;

    // The output word of pixel (x, y), as ShadePixel gives it.
    uint32_t Pixel(int x, int y) const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The whole image, rows shared among `threads` std::threads (0: one per core).
void RenderImage(const KernelInputs& in, int width, int height, uint32_t* words,
                 unsigned threads = 0);

// The constants the program writes in frame `frame` (1 for the first), for the fixed camera
// and animation: the gem turned by 0.1 rad per frame, the case drifted by 0.01 per frame.
FrameConstants SceneConstants(int frame, float gemRadius, float caseRadius, int width);

// Primary-ray directions as the program makes them: from (0, 0, -5) to the pixel's point on
// the plane z = 0, which spans -1..1, top row first.
std::vector<Vec3> PrimaryRays(int width, int height);

// A round faceted gem (table, crown, girdle, pavilion with culet) of girdle radius 0.5 about
// the origin, table up along +y; faces wound so that the planes face outwards.
struct GemMesh {
    std::vector<Vec3> positions;
    std::vector<GemFace> faces;
};
GemMesh MakeTestGem(int sides = 16);

// The same gem with its table sunk into a dimple, so that it is not convex, turned so that the
// table faces the eye at (0, 0, -4).
GemMesh MakeDimpledGem(int sides = 16);

// The gem with every triangle cut `times` times into four by its edges' midpoints (shared
// between neighbours, so the surface stays closed): facets of many coplanar triangles, as
// real models have them, each triangle's pieces next to each other in the face list.
GemMesh SplitGem(const GemMesh& gem, int times);

// Points on the gem's shared edges (a quarter, half and nine tenths along each) as seen from
// `eye`, leaving out edges on the outline, where a ray only grazes the gem; plus every corner
// when `eye` is inside the gem (from outside a corner may lie on the outline).
std::vector<Vec3> EdgeTargets(const GemMesh& gem, const Vec3& eye, bool eyeInside);

// The plane through three corners in the order given (unit normal of (b - a) x (c - a)).
void PlaneThrough(const Vec3& a, const Vec3& b, const Vec3& c, float plane[4]);

// Bounding-sphere radius as the mesh loader computes it.
float BoundingRadius(const std::vector<Vec3>& positions);

}  // namespace gw::render
