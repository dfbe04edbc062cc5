// CPU reference of the ray kernel. Mirrors shaders/ComputeRay.hlsl step by step, the faces in
// the same order and the first on a tie, so that both find the same face.
#include "tests/render/cpu_renderer.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <cmath>
#include <map>
#include <numbers>
#include <thread>
#include <utility>

#include <d3dx10math.h>

namespace gw::render {
namespace {

// ---- Small vector algebra, the shader language's way --------------------------------------

struct V {
    float x, y, z;
    V() : x(0), y(0), z(0) {}
    V(float a, float b, float c) : x(a), y(b), z(c) {}
    explicit V(float s) : x(s), y(s), z(s) {}
    V(const Vec3& v) : x(v.x), y(v.y), z(v.z) {}
    // An index other than 0 or 1 gives z, so a channel loop must stay within 0 to 2.
    float& operator[](int i) { return i == 0 ? x : (i == 1 ? y : z); }
    float operator[](int i) const { return i == 0 ? x : (i == 1 ? y : z); }
};
V operator+(V a, V b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
V operator-(V a, V b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
V operator-(V a) { return {-a.x, -a.y, -a.z}; }
V operator*(V a, V b) { return {a.x * b.x, a.y * b.y, a.z * b.z}; }
V operator*(float s, V a) { return {s * a.x, s * a.y, s * a.z}; }
V operator*(V a, float s) { return s * a; }
V& operator+=(V& a, V b) { return a = a + b; }
V& operator*=(V& a, V b) { return a = a * b; }
float dot(V a, V b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
V cross(V a, V b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
float length(V a) { return std::sqrt(dot(a, a)); }
// The zero vector has no direction and divides by zero here, so a caller must rule it out first,
// as ExitLight does by its weight test.
V normalize(V a) { return (1.0f / length(a)) * a; }
float saturate(float s) { return std::clamp(s, 0.0f, 1.0f); }
// The blend s is not clamped; callers pass it through saturate or know it lies between 0 and 1.
V lerp(V a, V b, float s) { return a + s * (b - a); }
float smoothstep(float lo, float hi, float s) {
    float t = saturate((s - lo) / (hi - lo));
    return t * t * (3 - 2 * t);
}
V reflect(V i, V n) { return i - 2 * dot(n, i) * n; }
// Expects unit i and n, with n against i, and eta as the index on the near side over that on the
// far side. Head on, with i = (0,0,1), n = (0,0,-1) and eta = 1/2.42, c is -1 and k is 1, and the
// result is i again. When k falls below 0 the light is totally reflected and the zero vector comes
// back, which must not be normalized.
V refract(V i, V n, float eta) {
    float c = dot(n, i);
    float k = 1 - eta * eta * (1 - c * c);
    if (k < 0) return V(0);
    return eta * i - (eta * c + std::sqrt(k)) * n;
}

// Row vector times the matrix that the constant record holds transposed.
V MulPoint(V p, const D3DXMATRIX& stored) {
    const auto& s = stored.m;
    return {s[0][0] * p.x + s[0][1] * p.y + s[0][2] * p.z + s[0][3],
            s[1][0] * p.x + s[1][1] * p.y + s[1][2] * p.z + s[1][3],
            s[2][0] * p.x + s[2][1] * p.y + s[2][2] * p.z + s[2][3]};
}
V MulDirection(V d, const D3DXMATRIX& stored) {
    const auto& s = stored.m;
    return {s[0][0] * d.x + s[0][1] * d.y + s[0][2] * d.z,
            s[1][0] * d.x + s[1][1] * d.y + s[1][2] * d.z,
            s[2][0] * d.x + s[2][1] * d.y + s[2][2] * d.z};
}

// ---- The kernel's constants ---------------------------------------------------------------

const V kGemIndex(2.38f, 2.42f, 2.49f);
constexpr int kInternalBounces = 4;
// A distance along the ray. A ray that starts on a face it has just met would otherwise find that
// face again at about t = 0.
constexpr float kHitEpsilon = 1e-4f;
constexpr float kBoundScale = 1.0f;
constexpr float kFloorY = -0.62f;
constexpr float kCaseWrap = 2.4f;
const V kCaseColour(0.85f, 0.32f, 0.10f);
// Stands for no hit: larger than a distance in the scene, yet finite, so plain comparisons work
// without a special case.
constexpr float kNoHit = 1e30f;

// Has static lifetime because a Tracer without constants keeps a reference to it.
const FrameConstants kNoConstants{};

// Traces one ray or pixel at a time. The intersection methods work in the gem's own space, the
// scene and its shading in world space, and GemShading converts between them. Nothing changes
// after construction, so threads can share one Tracer. It holds references to the inputs and the
// constants and a bare pointer to the finder, so these must outlive it.
class Tracer {
  public:
    // Intersection alone needs no constants; shading does.
    explicit Tracer(const KernelInputs& in, const GemFaceFinder* finder = nullptr)
        : in_(in), c_(in.constants != nullptr ? *in.constants : kNoConstants), finder_(finder) {
        // sceneVector points the way the light travels; negated, it points to the light. (0,-5,-5)
        // gives about (0, 0.71, 0.71).
        keyLight_ = normalize(-V(c_.sceneVector.x, c_.sceneVector.y, c_.sceneVector.z));
        V cc = MulPoint(V(0), c_.models[1].world);
        // Wraps the case's x into -1.2 up to 1.2, so that it comes back on the other side as it
        // drifts on. For x = 1.5, floor(2.7 / 2.4) is 1 and the centre becomes -0.9.
        cc.x = cc.x - kCaseWrap * std::floor((cc.x + 0.5f * kCaseWrap) / kCaseWrap);
        caseCentre_ = cc;
        gemCentre_ = MulPoint(V(0), c_.models[0].world);
    }

    bool GemHit(V o, V d, float& t, GemSearch search) const {
        V n;
        // Starts without a limit, so t stays at kNoHit when the search misses.
        t = kNoHit;
        switch (search) {
            case GemSearch::FromOutside:
                return FindGemFace(o, d, true, t, n);
            case GemSearch::FromInside:
                return FindGemFace(o, d, false, t, n);
            case GemSearch::FromOutsideAlone:
                return FindGemFace(o, d, true, t, n, true);
            case GemSearch::FromInsideAlone:
                return FindGemFace(o, d, false, t, n, true);
            case GemSearch::Plain:
                break;
        }
        return NearestGemHit(o, d, t, n);
    }

    // The pixel's ray: from the eye in world space (eye, dir) and in the gem's (o, d).
    struct Primary {
        V eye, dir, o, d;
        float tCase;   // the case in front hides the gem; t is the same in both spaces
        bool nearGem;  // the ray meets the gem's bounding sphere
    };
    // Both directions are normalized, so t agrees between the spaces only while the gem's world
    // matrix turns and moves without scaling. The ray table is indexed by the constants' width, so
    // it must have been built for that same width.
    Primary PrimaryRay(int x, int y) const {
        Primary r;
        uint32_t pixel = uint32_t(y) * uint32_t(c_.width) + uint32_t(x);
        r.eye = MulPoint(V(0), c_.viewInverse);
        r.dir = normalize(MulDirection(in_.rayDirections[pixel], c_.viewInverse));
        r.o = MulPoint(r.eye, c_.models[0].worldInverse);
        r.d = normalize(MulDirection(r.dir, c_.models[0].worldInverse));
        float bound = c_.models[0].radius * kBoundScale;
        r.tCase = SphereHit(r.eye, r.dir, caseCentre_, c_.models[1].radius);
        // The sphere is centred on the origin of the gem's space. SphereHit falls back to the far
        // crossing, so an eye inside the sphere still counts as near.
        r.nearGem = SphereHit(r.o, r.d, V(0), bound) < kNoHit;
        return r;
    }

    uint32_t Pixel(int x, int y) const {
        const Primary r = PrimaryRay(x, y);
        // The case's distance is the starting limit of the gem search: a face behind the case is
        // no hit, and SceneColour then draws the case.
        float tGem = r.tCase;
        V n;
        bool gem = r.nearGem && FindGemFace(r.o, r.d, true, tGem, n);
        V colour = gem ? GemShading(r.o, r.d, tGem, n) : SceneColour(r.eye, r.dir);
        return Encode(colour);
    }

  private:
    // Solves for a unit d, which is why the quadratic has no leading factor. From (0,0,-4) along
    // +z to a unit sphere at the origin, b = -4, q = 15 and disc = 1, so t = 3. If the near
    // crossing is not ahead of the start, the far one is tried.
    static float SphereHit(V o, V d, V c, float r) {
        V oc = o - c;
        float b = dot(oc, d);
        float q = dot(oc, oc) - r * r;
        float disc = b * b - q;
        if (disc < 0) return kNoHit;
        float s = std::sqrt(disc);
        float t = -b - s;
        if (t > 1e-4f) return t;
        t = -b + s;
        return t > 1e-4f ? t : kNoHit;
    }

    V Corner(int32_t index) const {
        // Reads outside the buffer give zero, as on the GPU.
        if (index < 0 || uint32_t(index) >= in_.positionCount) return V(0);
        return V(in_.positions[index]);
    }

    // Whether the ray o + t d passes through the face, edges and corners included.
    bool CornersContain(const GemFace& face, V o, V d) const {
        V a = Corner(face.indices[0]) - o;
        V b = Corner(face.indices[1]) - o;
        V c = Corner(face.indices[2]) - o;
        float e0 = dot(d, cross(c, b));
        float e1 = dot(d, cross(a, c));
        float e2 = dot(d, cross(b, a));
        float size = std::fabs(e0) + std::fabs(e1) + std::fabs(e2);
        float slack = size * 1e-6f;
        bool inside =
            std::min(e0, std::min(e1, e2)) >= -slack || std::max(e0, std::max(e1, e2)) <= slack;
        // All three values are zero when the ray lies in the face's plane or the face has no area;
        // neither counts as a hit.
        return inside && size > 0;
    }

    // Normals point out of the gem, so a negative denom means the ray enters through the plane and
    // a positive one that it leaves. The quotient means nothing when denom is 0, so callers must
    // test denom before they use it.
    static float PlaneDistance(const GemFace& face, V o, V d, float* denom) {
        V pn(face.plane[0], face.plane[1], face.plane[2]);
        *denom = dot(pn, d);
        return -(dot(pn, o) + face.plane[3]) / *denom;
    }

    // Every face in order; the first on a tie.
    bool NearestGemHit(V o, V d, float& tHit, V& normal) const {
        float best = tHit;
        V bestNormal;
        for (uint32_t f = 0; f < in_.faceCount; ++f) {
            const GemFace& face = in_.faces[f];
            float denom = 0;
            float t = PlaneDistance(face, o, d, &denom);
            if (denom == 0) continue;
            // The strict comparison with best keeps the earlier face on a tie. Written as a
            // negation, it also drops a t that is not a number.
            if (!(t > kHitEpsilon && t < best)) continue;
            if (CornersContain(face, o, d)) {
                best = t;
                bestNormal = V(face.plane[0], face.plane[1], face.plane[2]);
            }
        }
        normal = bestNormal;
        if (!(best < tHit)) return false;
        tHit = best;
        return true;
    }

    // The kernel's quick search from outside or inside: the last plane entered and the first
    // plane left, planes only. From inside (every entry at or behind the start) the face hit is
    // where the ray first leaves; from outside, when every corner lies behind both planes, the
    // entry, and a ray that leaves first misses. The face is confirmed by its corners: the
    // faces near the entry or exit, from the last face that moved the entry (exit) on by more
    // than the epsilon to the last face within the epsilon of it (a facet cut into coplanar
    // triangles has several); the nearest wins, the first on a tie. Otherwise the plain
    // search, unless `alone`.
    bool FindGemFace(V o, V d, bool fromOutside, float& tHit, V& normal, bool alone = false) const {
        // A finder replaces the whole search, plain fallback included. With `alone` it is
        // bypassed, so that the quick search here can be looked at by itself.
        if (finder_ != nullptr && !alone) {
            Vec3 found{0, 0, 0};
            const bool hit = finder_->Find({o.x, o.y, o.z}, {d.x, d.y, d.z}, fromOutside, &tHit,
                                           &found);
            normal = V(found);
            return hit;
        }
        return fromOutside ? FindGemFaceFrom<true>(o, d, tHit, normal, alone)
                           : FindGemFaceFrom<false>(o, d, tHit, normal, alone);
    }
    template <bool fromOutside>
    bool FindGemFaceFrom(V o, V d, float& tHit, V& normal, bool alone) const {
        float entry = -kNoHit, exit = kNoHit;
        uint32_t entryFace = 0, exitFace = 0, runFirst = 0, runEnd = 0;
        for (uint32_t f = 0; f < in_.faceCount; ++f) {
            float denom = 0;
            const float t = PlaneDistance(in_.faces[f], o, d, &denom);
            if (denom < 0) {
                // This must run before entry is updated, as it compares with the old value.
                // Suppose faces 0 to 4 are entered at t = 1, 2, 2.00005, 1.5 and 2.00003: face 1
                // restarts the run, faces 2 and 4 extend it, and the run is 1 up to 5. Face 3 lies
                // inside the run but is thrown out later by its distance.
                if (fromOutside && t >= entry - kHitEpsilon) {
                    if (t > entry + kHitEpsilon) runFirst = f;
                    runEnd = f + 1;
                }
                if (t > entry) {
                    entry = t;
                    entryFace = f;
                }
            } else if (denom > 0) {
                // The same run kept for leaving, with the comparisons turned round because the
                // smallest t is wanted.
                if (!fromOutside && t <= exit + kHitEpsilon) {
                    if (t < exit - kHitEpsilon) runFirst = f;
                    runEnd = f + 1;
                }
                if (t < exit) {
                    exit = t;
                    exitFace = f;
                }
            }
        }
        // From outside: whether every corner lies behind the entry and exit planes.
        bool between = entry > -kNoHit && exit < kNoHit;
        // Planes of a gem that is not convex can cut through it, and then entry and exit prove
        // nothing about a miss. Only when both planes have the whole mesh behind them may the ray
        // be judged by them; the loop stops at the first corner in front.
        if (fromOutside && between) {
            const float* entryPlane = in_.faces[entryFace].plane;
            const float* exitPlane = in_.faces[exitFace].plane;
            for (uint32_t v = 0; between && v < in_.positionCount; ++v) {
                const V p(in_.positions[v]);
                const float ahead = std::max(
                    entryPlane[0] * p.x + entryPlane[1] * p.y + entryPlane[2] * p.z + entryPlane[3],
                    exitPlane[0] * p.x + exitPlane[1] * p.y + exitPlane[2] * p.z + exitPlane[3]);
                between = ahead <= kHitEpsilon;
            }
        }
        // No entering plane lies ahead of the start. A face met further on must then be one the
        // ray leaves through, and none of those comes before exit, so an exit at or beyond tHit is
        // a sure miss.
        const bool started = entry <= kHitEpsilon;
        const bool miss =
            fromOutside ? between && !(entry <= exit && entry < tHit) : started && !(exit < tHit);
        // A crossing within the epsilon of the start is too close to choose a face by, so the run
        // is skipped and the plain search decides.
        const bool trusted =
            fromOutside ? between && entry > kHitEpsilon : started && exit > kHitEpsilon;
        normal = V(0);
        if (miss) return false;
        // From outside the largest t is wanted, from inside the smallest. Negating t for the first
        // case lets one loop look for the smallest key: an entry at 3 gives the goal -3, and a
        // face at 2.5 has the key -2.5 and is rejected.
        const float goal = fromOutside ? -entry : exit;
        float best = kNoHit;
        const GemFace* hit = nullptr;
        for (uint32_t f = runFirst; trusted && f < runEnd; ++f) {
            const GemFace& face = in_.faces[f];
            float denom = 0;
            const float t = PlaneDistance(face, o, d, &denom);
            const float key = fromOutside ? -t : t;
            const bool facing = fromOutside ? denom < 0 : denom > 0;
            if (facing && key <= goal + kHitEpsilon && key < best && CornersContain(face, o, d)) {
                best = key;
                hit = &face;
            }
        }
        // With `alone`, false can mean a miss or that the quick search could not decide. Otherwise
        // the plain search settles it, still under the caller's limit in tHit.
        if (hit == nullptr) return !alone && NearestGemHit(o, d, tHit, normal);
        normal = V(hit->plane[0], hit->plane[1], hit->plane[2]);
        tHit = fromOutside ? -best : best;
        return true;
    }

    // A vertical gradient, full at d.y = 1/1.4 above and -1/3 below, with lights added on top: a
    // round one about keyLight_, strips to the left and right, and a band towards -z. The lights
    // go well above 1 on purpose of range, which Encode compresses at the end.
    V Backdrop(V d) const {
        float up = d.y;
        V colour = lerp(V(0.30f, 0.31f, 0.34f), V(0.04f, 0.045f, 0.06f), saturate(up * 1.4f));
        colour = lerp(colour, V(0.10f, 0.10f, 0.11f), saturate(-up * 3.0f));
        float key = smoothstep(0.955f, 0.985f, dot(d, keyLight_));
        colour += key * V(7.0f, 6.8f, 6.4f);
        float strip = smoothstep(0.80f, 0.86f, std::fabs(d.x)) *
                      (1 - smoothstep(0.25f, 0.45f, std::fabs(d.y)));
        colour += strip * V(2.2f, 2.3f, 2.6f);
        float rim =
            smoothstep(0.93f, 0.97f, -d.z) * (1 - smoothstep(0.0f, 0.5f, std::fabs(d.y - 0.35f)));
        colour += rim * V(1.2f, 1.1f, 1.0f);
        return colour;
    }

    // Returns the share of light taken away, from 0 to strength. The penumbra widens with the
    // distance to the sphere: with along = 1, soft is 0.27, so a sphere of radius 0.5 shades fully
    // up to a miss distance of 0.23 and not at all from 0.77. A sphere on the side away from the
    // light casts nothing.
    static float SphereShadow(V p, V L, V c, float r, float strength) {
        V pc = c - p;
        float along = dot(pc, L);
        if (along <= 0) return 0;
        float miss = length(pc - along * L);
        float soft = 0.05f + 0.22f * along;
        return strength * (1 - smoothstep(r - soft, r + soft, miss));
    }

    V FloorColour(V p, V d) const {
        float cx = std::floor(p.x * 2.5f), cz = std::floor(p.z * 2.5f);
        // fmod keeps the sign of its argument, so the absolute value is needed for tiles on the
        // negative side. At p.x = -0.1, p.z = 0.1 the cells are -1 and 0, and the result is 1, not
        // -1, which lerp would carry past its ends.
        float checker = std::fmod(std::fabs(cx + cz), 2.0f);
        V albedo = lerp(V(0.55f, 0.55f, 0.57f), V(0.42f, 0.42f, 0.45f), checker);
        float lit = 0.35f + 0.65f * saturate(keyLight_.y);
        float shade =
            1 - SphereShadow(p, keyLight_, gemCentre_, c_.models[0].radius * 0.85f, 0.55f);
        shade *= 1 - SphereShadow(p, keyLight_, caseCentre_, c_.models[1].radius, 0.8f);
        V colour = albedo * (lit * shade);
        // The floor blends into the level backdrop between 3 and 12 units from the origin, halfway
        // at 7.5, so no hard horizon shows.
        float fade = saturate((std::sqrt(p.x * p.x + p.z * p.z) - 3.0f) / 9.0f);
        return lerp(colour, Backdrop(V(d.x, 0, d.z)), fade);
    }

    V CaseShading(V d, V n) const {
        float diffuse = saturate(dot(n, keyLight_));
        V r = reflect(d, n);
        float facing = saturate(1 + dot(d, n));
        // Schlick's approximation: 0.04 when looking straight at the surface, rising to 1 at a
        // grazing angle.
        float fresnel = 0.04f + 0.96f * facing * facing * facing * facing * facing;
        V colour = kCaseColour * (0.18f + 0.9f * diffuse);
        return lerp(colour, Backdrop(r), fresnel) +
               V(std::pow(saturate(dot(r, keyLight_)), 60.0f) * 2.0f);
    }

    // The gem is not tested here, so light that has left it does not meet it again. This also ends
    // the recursion: no surface in this method spawns another traced ray.
    V SceneColour(V o, V d) const {
        float tCase = SphereHit(o, d, caseCentre_, c_.models[1].radius);
        float tFloor = d.y < 0 ? (kFloorY - o.y) / d.y : kNoHit;
        if (tCase < kNoHit && tCase < tFloor) {
            V p = o + tCase * d;
            return CaseShading(d, normalize(p - caseCentre_));
        }
        if (tFloor > 0 && tFloor < kNoHit) return FloorColour(o + tFloor * d, d);
        return Backdrop(d);
    }

    // Averages the two polarizations for unpolarized light; cosI must be the cosine against a
    // normal that faces the ray. From 2.42 into 1, head on, it gives (1.42 / 3.42) squared, about
    // 0.17. Once cosI falls below about 0.91, sin2T reaches 1 and everything is reflected.
    static float Fresnel(float cosI, float n1, float n2) {
        float eta = n1 / n2;
        float sin2T = eta * eta * (1 - cosI * cosI);
        if (sin2T >= 1) return 1;
        float cosT = std::sqrt(1 - sin2T);
        float rs = (n1 * cosI - n2 * cosT) / (n1 * cosI + n2 * cosT);
        float rp = (n1 * cosT - n2 * cosI) / (n1 * cosT + n2 * cosI);
        return 0.5f * (rs * rs + rp * rp);
    }

    V ToWorldPoint(V p) const { return MulPoint(p, c_.models[0].world); }
    V ToWorldDirection(V d) const { return normalize(MulDirection(d, c_.models[0].world)); }

    V ExitLight(V pm, V d, V n, V weight) const {
        V pw = ToWorldPoint(pm);
        V light;
        for (int c = 0; c < 3; ++c) {
            // Besides saving work, this skips a channel that is totally reflected: its weight is 0
            // and refract would give the zero vector, which cannot be normalized.
            if (weight[c] <= 0.002f) continue;
            V t = refract(d, n, kGemIndex[c]);
            // Each channel bends by its own index and so looks at a different point of the scene;
            // one component is kept from each look.
            light[c] = weight[c] * SceneColour(pw, ToWorldDirection(t))[c];
        }
        return light;
    }

    // Follows a single path through the gem. The reflected share is added at once and weight holds
    // what is still inside. Head on in green, about 0.17 reflects and 0.83 enters; an exit also
    // met head on lets out 0.83 of that, about 0.69, and 0.14 goes on.
    V GemShading(V o, V d, float t, V n) const {
        V p = o + t * d;
        if (dot(n, d) > 0) n = -n;
        float cosI = -dot(d, n);
        V reflectance(Fresnel(cosI, 1, kGemIndex.x), Fresnel(cosI, 1, kGemIndex.y),
                      Fresnel(cosI, 1, kGemIndex.z));
        V colour = reflectance * SceneColour(ToWorldPoint(p), ToWorldDirection(reflect(d, n)));
        V weight = V(1) - reflectance;
        // The green index steers all three colours inside the gem, so they part only in ExitLight.
        // Entering the denser side, eta is below 1 and refract cannot fail.
        V dir = normalize(refract(d, n, 1 / kGemIndex.y));
        for (int bounce = 0; bounce < kInternalBounces; ++bounce) {
            float tExit = kNoHit;
            V m;
            if (!FindGemFace(p, dir, false, tExit, m)) break;
            p += tExit * dir;
            // The stored normal points outwards, along the ray from inside; Fresnel, refract and
            // the exit need it to face the ray.
            if (dot(m, dir) > 0) m = -m;
            float c = -dot(dir, m);
            V inner(Fresnel(c, kGemIndex.x, 1), Fresnel(c, kGemIndex.y, 1),
                    Fresnel(c, kGemIndex.z, 1));
            colour += ExitLight(p, dir, m, weight * (V(1) - inner));
            weight *= inner;
            dir = reflect(dir, m);
            if (std::max(weight.x, std::max(weight.y, weight.z)) < 0.01f) break;
        }
        // What is left after the last bounce, or when no face was found, takes the scene's colour
        // along the current direction, so the light is not simply lost as black.
        colour += weight * SceneColour(ToWorldPoint(p), ToWorldDirection(dir));
        return colour;
    }

    // Compresses the open range of radiance to below 1, then applies a 2.2 gamma. Radiance 1 maps
    // to 0.667, encodes to 0.832 and is stored as 212. Red goes in the lowest byte and the top
    // byte is full alpha.
    static uint32_t Encode(V radiance) {
        uint32_t word = 0xff000000u;
        for (int c = 0; c < 3; ++c) {
            float mapped = 1 - std::exp(-1.1f * std::max(radiance[c], 0.0f));
            float encoded = std::pow(mapped, 1 / 2.2f);
            word |= uint32_t(std::lround(saturate(encoded) * 255)) << (8 * c);
        }
        return word;
    }

    const KernelInputs& in_;
    const FrameConstants& c_;
    const GemFaceFinder* finder_;
    V keyLight_, caseCentre_, gemCentre_;
};

D3DXMATRIX Transposed(const D3DXMATRIX& m) {
    D3DXMATRIX t = m;
    D3DXMatrixTranspose(&t, &t);
    return t;
}

// The matrix must be invertible: the result of D3DXMatrixInverse is not tested. The matrices
// passed in this file are rotations, translations and a view, which all are.
D3DXMATRIX InverseTransposed(const D3DXMATRIX& m) {
    D3DXMATRIX inverse;
    D3DXMatrixInverse(&inverse, nullptr, &m);
    return Transposed(inverse);
}

}  // namespace

// Sets up a Tracer for the one pixel; for many pixels of a frame, FrameShading or RenderImage does
// that work once.
uint32_t ShadePixel(const KernelInputs& in, int x, int y) { return Tracer(in).Pixel(x, y); }

struct FrameShading::Impl {
    Impl(const KernelInputs& given, const GemFaceFinder* finder)
        : in(given), tracer(in, finder) {}
    // Must stay declared before tracer. Members are built in this order, and tracer keeps a
    // reference to this copy, not to the caller's object.
    const KernelInputs in;
    const Tracer tracer;
};

FrameShading::FrameShading(const KernelInputs& in, const GemFaceFinder* finder)
    : impl_(std::make_unique<Impl>(in, finder)) {}

// Defined here, where Impl is complete, because unique_ptr needs the full type to delete it.
FrameShading::~FrameShading() = default;

// Gives the ray in the gem's space. The third value is the limit for a gem hit: a face beyond it
// is hidden by the case.
FrameShading::GemRay FrameShading::PrimaryGemRay(int x, int y) const {
    const auto r = impl_->tracer.PrimaryRay(x, y);
    return {{r.o.x, r.o.y, r.o.z}, {r.d.x, r.d.y, r.d.z}, r.tCase, r.nearGem};
}

uint32_t FrameShading::Pixel(int x, int y) const { return impl_->tracer.Pixel(x, y); }

bool NearestGemHit(const KernelInputs& in, const Vec3& o, const Vec3& d, float* t,
                   GemSearch search) {
    // On a miss *t is 1e30, as GemHit resets it before searching. The inputs need no constants for
    // this.
    return Tracer(in).GemHit(V(o), V(d), *t, search);
}

// The width must equal the one in the constants, since PrimaryRay finds its table entry by that
// one while words is indexed by this one.
void RenderImage(const KernelInputs& in, int width, int height, uint32_t* words, unsigned threads) {
    // hardware_concurrency may return 0 when the count is unknown, hence at least one thread.
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    const Tracer tracer(in);
    std::vector<std::thread> workers;
    // Each thread takes the next row not yet taken, so that the gem's expensive rows are
    // shared evenly, and a thread slowed by other work on its core takes fewer.
    std::atomic<int> nextRow{0};
    for (unsigned t = 0; t < threads; ++t) {
        workers.emplace_back([&] {
            // The atomic increment hands a row to one thread, so no two write the same words. A
            // thread stops when it draws a row past the end.
            for (int y = nextRow++; y < height; y = nextRow++)
                for (int x = 0; x < width; ++x)
                    words[size_t(y) * size_t(width) + size_t(x)] = tracer.Pixel(x, y);
        });
    }
    // The workers hold references to tracer, nextRow and the arguments, so they must finish before
    // this returns.
    for (auto& w : workers) w.join();
}

// The case's position record lags one step behind its world matrix: after two frames the position
// holds about -0.19 and the matrix -0.18, with the angle at 0.2. Tracer takes the centre from the
// matrix. At frame 0 both are -0.2.
FrameConstants SceneConstants(int frame, float gemRadius, float caseRadius, int width) {
    // The steps accumulate in single precision the way the program stores them.
    float angle = 0.0f, caseX = -0.2f, caseXBefore = -0.2f;
    for (int i = 0; i < frame; ++i) {
        caseXBefore = caseX;
        caseX = float(double(caseX) + 0.01);
        angle = float(double(angle) + 0.1);
    }
    FrameConstants record{};
    record.models[0].position = D3DXVECTOR3(0, 0, 0);
    record.models[0].radius = gemRadius;
    record.models[1].position = D3DXVECTOR3(caseXBefore, 0.0f, 0.6f);
    record.models[1].radius = caseRadius;

    D3DXMATRIX rotation, translation, gemWorld, caseWorld, view;
    D3DXMatrixRotationY(&rotation, angle);
    D3DXMatrixTranslation(&translation, 0, 0, 0);
    D3DXMatrixMultiply(&gemWorld, &rotation, &translation);
    D3DXMatrixTranslation(&caseWorld, caseX, 0.0f, 0.6f);
    const D3DXVECTOR3 eye(0, 0, -4), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);

    // Matrices are stored transposed, the form MulPoint and MulDirection read.
    record.models[0].world = Transposed(gemWorld);
    record.models[0].worldInverse = InverseTransposed(gemWorld);
    record.models[1].world = Transposed(caseWorld);
    record.models[1].worldInverse = InverseTransposed(caseWorld);
    record.viewInverse = InverseTransposed(view);
    record.zeroVector = D3DXVECTOR3(0, 0, 0);
    record.sceneVector = D3DXVECTOR3(0, -5, -5);
    record.width = width;
    return record;
}

// Row 0 is the top, so v runs down from 1 while u runs up from -1. Width 4 gives u = -1, -0.5, 0
// and 0.5: a ray passes through its pixel's corner, and 1 itself is not reached. The rays are not
// unit length; PrimaryRay normalizes them after turning them to world space.
std::vector<Vec3> PrimaryRays(int width, int height) {
    std::vector<Vec3> rays(size_t(width) * size_t(height));
    for (int i = 0; i < height; ++i)
        for (int j = 0; j < width; ++j) {
            float u = (float(j) / float(width)) * 2 - 1;
            float v = -((float(i) / float(height)) * 2 - 1);
            rays[size_t(i) * size_t(width) + size_t(j)] = {u, v, 5.0f};
        }
    return rays;
}

// D3DX makes the normal unit length, so plane values are true distances and can be compared with
// kHitEpsilon. It points along (b - a) x (c - a): the order of the corners decides which side is
// outside.
void PlaneThrough(const Vec3& a, const Vec3& b, const Vec3& c, float plane[4]) {
    const D3DXVECTOR3 pa(a.x, a.y, a.z), pb(b.x, b.y, b.z), pc(c.x, c.y, c.z);
    D3DXPLANE p;
    D3DXPlaneFromPoints(&p, &pa, &pb, &pc);
    plane[0] = p.a;
    plane[1] = p.b;
    plane[2] = p.c;
    plane[3] = p.d;
}

float BoundingRadius(const std::vector<Vec3>& positions) {
    D3DXVECTOR3 centre;
    float radius = 0;
    // The cast relies on Vec3 beginning with three packed floats, as D3DXVECTOR3 does.
    D3DXComputeBoundingSphere(reinterpret_cast<const D3DXVECTOR3*>(positions.data()),
                              DWORD(positions.size()), sizeof(Vec3), &centre, &radius);
    return radius;
}

// Lists points on edges and corners, where a ray meets several faces at once and the choice on a
// tie shows. An edge is visited from both its faces, in opposite directions, so its fractions are
// 0.25, 0.5, 0.9 and 0.75, 0.5, 0.1, and the midpoint comes twice.
std::vector<Vec3> EdgeTargets(const GemMesh& gem, const Vec3& eye, bool eyeInside) {
    auto facing = [&](const GemFace& face, const V& d) {
        return face.plane[0] * d.x + face.plane[1] * d.y + face.plane[2] * d.z > 0;
    };
    std::vector<Vec3> targets;
    for (const GemFace& face : gem.faces) {
        for (int e = 0; e < 3; ++e) {
            const int ia = face.indices[e], ib = face.indices[(e + 1) % 3];
            const GemFace* other = nullptr;  // the face across this edge
            for (const GemFace& f : gem.faces)
                for (int k = 0; k < 3; ++k)
                    if (f.indices[k] == ib && f.indices[(k + 1) % 3] == ia) other = &f;
            if (other == nullptr) continue;
            const V a(gem.positions[size_t(ia)]), b(gem.positions[size_t(ib)]);
            if (eyeInside) targets.push_back({a.x, a.y, a.z});
            for (float s : {0.25f, 0.5f, 0.9f}) {
                const V p = a + s * (b - a);
                const V d = p - V(eye);
                // From outside, an edge with one face towards the eye and one away is on the
                // outline, where rounding alone may turn a hit into a miss, so it is left out.
                if (!eyeInside && facing(face, d) != facing(*other, d)) continue;
                targets.push_back({p.x, p.y, p.z});
            }
        }
    }
    return targets;
}

// Needs at least 3 sides. It makes 3 * sides + 2 corners and 6 * sides faces; 8 sides give 26 and
// 48.
GemMesh MakeTestGem(int sides) {
    // Rings from top to bottom: table, crown break, girdle; then the culet point.
    GemMesh gem;
    const float pi = std::numbers::pi_v<float>;
    auto ring = [&](float radius, float y, float turn) {
        for (int i = 0; i < sides; ++i) {
            float a = 2 * pi * (float(i) + turn) / float(sides);
            gem.positions.push_back({radius * std::cos(a), y, radius * std::sin(a)});
        }
    };
    ring(0.28f, 0.17f, 0.0f);                       // table edge
    ring(0.42f, 0.10f, 0.5f);                       // crown, between table corners
    ring(0.50f, 0.0f, 0.0f);                        // girdle
    gem.positions.push_back({0.0f, 0.17f, 0.0f});   // table centre
    gem.positions.push_back({0.0f, -0.43f, 0.0f});  // culet
    const int tableCentre = 3 * sides, culet = 3 * sides + 1;
    // Wraps the position round the ring: with 8 sides, at(0, 8) is corner 0 again, which closes
    // the last facet.
    auto at = [&](int r, int i) { return r * sides + ((i % sides) + sides) % sides; };
    // Corners listed so that (b - a) x (c - a) points out of the gem.
    auto face = [&](int a, int b, int c) {
        GemFace f{{a, b, c}, {}};
        PlaneThrough(gem.positions[size_t(a)], gem.positions[size_t(b)], gem.positions[size_t(c)],
                     f.plane);
        gem.faces.push_back(f);
    };
    for (int i = 0; i < sides; ++i) {
        face(tableCentre, at(0, i + 1), at(0, i));  // table fan
        face(at(0, i), at(0, i + 1), at(1, i));     // crown: star facets
        face(at(1, i), at(0, i + 1), at(1, i + 1));
        face(at(1, i), at(1, i + 1), at(2, i + 1));  // crown down to the girdle
        face(at(1, i), at(2, i + 1), at(2, i));
        face(at(2, i), at(2, i + 1), culet);  // pavilion
    }
    return gem;
}

// Each round cuts a face into four, so 48 faces split twice become 768. The new corners lie on the
// old edges, so the shape stays and the pieces of a facet are coplanar up to rounding.
GemMesh SplitGem(const GemMesh& gem, int times) {
    GemMesh out = gem;
    for (int round = 0; round < times; ++round) {
        std::map<std::pair<int32_t, int32_t>, int32_t> midpoints;
        auto mid = [&](int32_t a, int32_t b) {
            // The smaller index goes first, so the two faces on an edge get the same midpoint and
            // still share corner indices, as EdgeTargets requires.
            const auto key = std::minmax(a, b);
            auto [it, added] = midpoints.emplace(key, int32_t(out.positions.size()));
            if (added) {
                const Vec3 p = out.positions[size_t(a)], q = out.positions[size_t(b)];
                out.positions.push_back({(p.x + q.x) / 2, (p.y + q.y) / 2, (p.z + q.z) / 2});
            }
            return it->second;
        };
        std::vector<GemFace> faces;
        for (const GemFace& f : out.faces) {
            const int32_t a = f.indices[0], b = f.indices[1], c = f.indices[2];
            const int32_t ab = mid(a, b), bc = mid(b, c), ca = mid(c, a);
            // Three corner pieces and the middle one, listed in the parent's winding so that their
            // normals still point outwards.
            for (const auto& corners : {std::array{a, ab, ca}, std::array{ab, b, bc},
                                        std::array{ca, bc, c}, std::array{ab, bc, ca}}) {
                GemFace piece{{corners[0], corners[1], corners[2]}, {}};
                PlaneThrough(out.positions[size_t(corners[0])], out.positions[size_t(corners[1])],
                             out.positions[size_t(corners[2])], piece.plane);
                faces.push_back(piece);
            }
        }
        // Replaced only after the loop, which is still reading the old faces.
        out.faces = std::move(faces);
    }
    return out;
}

GemMesh MakeDimpledGem(int sides) {
    GemMesh gem = MakeTestGem(sides);
    // The dent makes the gem non-convex: planes of the table's facets now cut through the mesh,
    // the case in which FindGemFaceFrom cannot rely on planes alone.
    gem.positions[size_t(3 * sides)].y = -0.05f;  // the table centre, below the girdle's plane
    // This is a rotation, not a mirroring, so the winding still gives outward normals. The planes
    // do not follow the corners and are computed anew below.
    for (Vec3& p : gem.positions) p = {p.x, p.z, -p.y};  // +y turns to -z
    for (GemFace& f : gem.faces)
        PlaneThrough(gem.positions[size_t(f.indices[0])], gem.positions[size_t(f.indices[1])],
                     gem.positions[size_t(f.indices[2])], f.plane);
    return gem;
}

}  // namespace gw::render
