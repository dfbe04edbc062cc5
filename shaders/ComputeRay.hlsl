// Ray kernel: ray-traces the turning gem (model 0, a triangle mesh) and the drifting case
// (model 1, drawn as a sphere of its radius) in a small studio. One thread group per pixel;
// the group's eight threads split every loop over the gem's faces, agree on the nearest hit
// by exchanging values and then shade the pixel together. With the compiler's wave
// intrinsics (GLINTWORK_WAVE_INTRINSICS) the exchanges are wave reads, so the eight must be
// one wave (true on lavapipe and on GPUs with waves of eight or more); without them they go
// through group-shared memory. Thread 0 writes the pixel's word: red in the lowest byte,
// alpha 255, gamma-encoded.

struct ModelConstants {
    float3 position;
    float positionPad;
    float radius;
    float3 radiusPad;
    float4x4 world;         // model -> world, applied as mul(float4(p, 1), world)
    float4x4 worldInverse;  // world -> model
};

cbuffer FrameConstants : register(b0) {
    ModelConstants models[2];
    float4x4 viewInverse;  // camera -> world; its translation is the eye
    float3 zeroVector;
    float zeroVectorPad;
    float3 sceneVector;    // the way the key light shines
    int width;
};

struct FaceRecord {
    int3 indices;
    float4 plane;  // unit normal and offset: dot(n, p) + d = 0 on the face
};

StructuredBuffer<float3> rayDirections : register(t0);    // one per pixel, top row first
StructuredBuffer<float3> gemPositions : register(t1);     // model space
StructuredBuffer<FaceRecord> gemFaces : register(t2);
RWStructuredBuffer<uint> outputWords : register(u0);

#define LANES 8

// Gem: a dielectric with a strong, colour-dependent index of refraction.
static const float3 gemIndex = float3(2.38, 2.42, 2.49);  // red, green, blue
static const int internalBounces = 4;
static const float hitEpsilon = 1e-4;      // model units; keeps a bounce off its own face
static const float boundScale = 1.0;       // bounding sphere about the model origin, x radius

// Studio.
static const float floorY = -0.62;
static const float caseWrap = 2.4;          // the case re-enters on the left after this span
static const float3 caseColour = float3(0.85, 0.32, 0.10);
static const float noHit = 1e30;

// ---- Exchanges between the group's eight threads -----------------------------------------
// Every value the threads share passes through ReadLane, Share and GroupMin, so that they alone
// depend on how the platform exchanges values. Every thread of the group calls them at the
// same points, in flow that all threads take alike.

static uint lane;  // this thread's index in the group, 0 to LANES - 1

#if GLINTWORK_WAVE_INTRINSICS
// The compiler's wave intrinsics (the group is one wave of eight). The least of a value over
// the group: three exchanges with the thread whose index differs in one bit, cheaper than the
// driver's own wave reductions.
float ReadLane(float x, uint from) { return WaveReadLaneAt(x, from); }
float3 ReadLane(float3 x, uint from) { return WaveReadLaneAt(x, from); }
uint ReadLane(uint x, uint from) { return WaveReadLaneAt(x, from); }

// One value of every thread, then read from several threads.
static float3 sharedValue;
void Share(float3 x) { sharedValue = x; }
float3 SharedBy(uint from) { return WaveReadLaneAt(sharedValue, from); }

float GroupMin(float x) {
    x = min(x, WaveReadLaneAt(x, lane ^ 1));
    x = min(x, WaveReadLaneAt(x, lane ^ 2));
    return min(x, WaveReadLaneAt(x, lane ^ 4));
}
uint GroupMin(uint x) {
    x = min(x, WaveReadLaneAt(x, lane ^ 1));
    x = min(x, WaveReadLaneAt(x, lane ^ 2));
    return min(x, WaveReadLaneAt(x, lane ^ 4));
}
#else
// Group-shared memory: each thread writes its value to its own slot, waits for the group, and
// reads the slots it needs. Two sets of slots taken in turn need one barrier per exchange: a
// thread writes a set again only after the next exchange's barrier, which every thread reaches
// after its reads of that set.
groupshared uint4 exchanged[2][LANES];  // float bits, moved as they are
static uint exchangeSet = 0;

void Publish(uint4 x) {
    exchangeSet ^= 1;
    exchanged[exchangeSet][lane] = x;
    GroupMemoryBarrierWithGroupSync();
}

void Share(float3 x) { Publish(uint4(asuint(x), 0)); }
float3 SharedBy(uint from) { return asfloat(exchanged[exchangeSet][from].xyz); }

float3 ReadLane(float3 x, uint from) {
    Share(x);
    return SharedBy(from);
}
float ReadLane(float x, uint from) { return ReadLane(float3(x, 0, 0), from).x; }
uint ReadLane(uint x, uint from) {
    Publish(uint4(x, 0, 0, 0));
    return exchanged[exchangeSet][from].x;
}

float GroupMin(float x) {
    Publish(uint4(asuint(x), 0, 0, 0));
    [unroll] for (uint i = 0; i < LANES; ++i) x = min(x, asfloat(exchanged[exchangeSet][i].x));
    return x;
}
uint GroupMin(uint x) {
    Publish(uint4(x, 0, 0, 0));
    [unroll] for (uint i = 0; i < LANES; ++i) x = min(x, exchanged[exchangeSet][i].x);
    return x;
}
#endif

float GroupMax(float x) { return -GroupMin(-x); }

// ---- Geometry ----------------------------------------------------------------------------

// Smallest t > 0 with |o + t d - c| = r, or noHit. d is unit length.
float SphereHit(float3 o, float3 d, float3 c, float r) {
    float3 oc = o - c;
    float b = dot(oc, d);
    float q = dot(oc, oc) - r * r;
    float disc = b * b - q;
    if (disc < 0) return noHit;
    float s = sqrt(disc);
    float t = -b - s;
    if (t > 1e-4) return t;
    t = -b + s;
    return t > 1e-4 ? t : noHit;
}

// Whether the ray o + t d passes through the face with these corners, edges and corners
// included. The tests are signed volumes of the ray with each edge: a shared edge yields the
// same value with the opposite sign in both triangles, so no ray slips through between them. A
// hair of tolerance, relative to the triangle's size, lets a ray through a corner, where
// rounding leaves each edge's value a random sign, still hit. Triangles without area are never
// hit.
bool CornersContain(int3 corner, float3 o, float3 d) {
    precise float3 a = gemPositions[corner.x] - o;
    precise float3 b = gemPositions[corner.y] - o;
    precise float3 c = gemPositions[corner.z] - o;
    precise float e0 = dot(d, cross(c, b));
    precise float e1 = dot(d, cross(a, c));
    precise float e2 = dot(d, cross(b, a));
    float size = abs(e0) + abs(e1) + abs(e2);
    float slack = size * 1e-6;
    bool inside = min(e0, min(e1, e2)) >= -slack || max(e0, max(e1, e2)) <= slack;
    return inside && size > 0;
}

// Nearest gem face hit by o + t d with hitEpsilon < t < tHit (model space). Every thread takes
// every eighth face; a face is rejected on its plane before its corners are read. Records
// with a zero normal are never hit. On a hit, tHit and normal (the face's plane normal) are
// updated in every thread.
bool NearestGemHit(float3 o, float3 d, uint faceCount, inout float tHit, out float3 normal) {
    float best = tHit;
    float3 bestNormal = float3(0, 0, 0);
    for (uint f = lane; f < faceCount; f += LANES) {
        float4 plane = gemFaces[f].plane;
        float denom = dot(plane.xyz, d);
        if (denom == 0) continue;
        float t = -(dot(plane.xyz, o) + plane.w) / denom;
        if (!(t > hitEpsilon && t < best)) continue;
        bool inside = CornersContain(gemFaces[f].indices, o, d);
        if (inside) {
            best = t;
            bestNormal = plane.xyz;
        }
    }
    float nearest = GroupMin(best);
    normal = float3(0, 0, 0);
    if (!(nearest < tHit)) return false;
    uint winner = GroupMin(best == nearest ? lane : LANES);
    normal = ReadLane(bestNormal, winner);
    tHit = nearest;
    return true;
}

// The quick search, from outside the gem or from inside it. Only the planes are read first:
// the ray runs in front of each plane facing it until it crosses it, and behind each plane
// facing away once it has crossed it, so between the last plane entered and the first plane
// left it is behind every plane and meets no face. From inside (the last entry at the start
// or behind it) the face hit is therefore the one where it first leaves. From outside, when
// every corner lies behind both planes the model lies between them, so the ray meets it only
// at its entry, and misses when it leaves first; that holds for every ray through a convex
// model, and only then are corners read beyond the planes. The face found is confirmed by
// its corners. A facet may be cut into many coplanar triangles, several of them in one
// thread's share, so each thread notes the run of its faces that may lie on the entry (or
// exit) plane: from the last face that moved it on by more than hitEpsilon to the last face
// within hitEpsilon of it. Each thread then tests its faces of that run lying within
// hitEpsilon of the group's entry (or exit); the nearest confirmed wins, the first of a
// thread and the lowest thread on a tie. Otherwise (a model that is not convex, a ray through
// a corner) the plain search decides.
bool FindGemFace(float3 o, float3 d, bool fromOutside, uint faceCount, uint cornerCount,
                 inout float tHit, out float3 normal) {
    float entryT = -noHit, exitT = noHit;
    uint entryFace = 0, exitFace = 0;
    uint runFirst = 0, runEnd = 0;  // this thread's faces that may lie on the plane wanted
    for (uint f = lane; f < faceCount; f += LANES) {
        float4 plane = gemFaces[f].plane;
        float denom = dot(plane.xyz, d);
        float t = -(dot(plane.xyz, o) + plane.w) / denom;
        if (denom < 0) {
            if (fromOutside && t >= entryT - hitEpsilon) {
                if (t > entryT + hitEpsilon) runFirst = f;
                runEnd = f + 1;
            }
            if (t > entryT) {
                entryT = t;
                entryFace = f;
            }
        } else if (denom > 0) {
            if (!fromOutside && t <= exitT + hitEpsilon) {
                if (t < exitT - hitEpsilon) runFirst = f;
                runEnd = f + 1;
            }
            if (t < exitT) {
                exitT = t;
                exitFace = f;
            }
        }
    }
    float entry = GroupMax(entryT);
    float exit = GroupMin(exitT);

    // From outside: whether every corner lies behind the entry and exit planes.
    bool between = entry > -noHit && exit < noHit;
    if (fromOutside && between) {
        uint entryLane = GroupMin(entryT == entry ? lane : LANES);
        uint exitLane = GroupMin(exitT == exit ? lane : LANES);
        float4 entryPlane = gemFaces[ReadLane(entryFace, entryLane)].plane;
        float4 exitPlane = gemFaces[ReadLane(exitFace, exitLane)].plane;
        float ahead = -noHit;
        for (uint v = lane; v < cornerCount; v += LANES) {
            float3 p = gemPositions[v];
            ahead = max(ahead, max(dot(entryPlane.xyz, p) + entryPlane.w,
                                   dot(exitPlane.xyz, p) + exitPlane.w));
        }
        between = GroupMax(ahead) <= hitEpsilon;
    }

    bool started = entry <= hitEpsilon;  // from inside: every entry at the start or behind it
    bool miss = fromOutside ? between && !(entry <= exit && entry < tHit)
                            : started && !(exit < tHit);
    bool trusted = fromOutside ? between && entry > hitEpsilon : started && exit > hitEpsilon;
    normal = float3(0, 0, 0);
    if (miss) return false;
    // Distances to compare, the nearest least: the entry negated from outside.
    float goal = fromOutside ? -entry : exit;
    float confirmed = noHit;
    float3 confirmedNormal = float3(0, 0, 0);
    if (trusted) {
        for (uint f = runFirst; f < runEnd; f += LANES) {
            float4 plane = gemFaces[f].plane;
            float denom = dot(plane.xyz, d);
            float t = -(dot(plane.xyz, o) + plane.w) / denom;
            float key = fromOutside ? -t : t;
            bool facing = fromOutside ? denom < 0 : denom > 0;
            if (facing && key <= goal + hitEpsilon && key < confirmed &&
                CornersContain(gemFaces[f].indices, o, d)) {
                confirmed = key;
                confirmedNormal = plane.xyz;
            }
        }
    }
    float best = GroupMin(confirmed);
    if (!(best < noHit)) return NearestGemHit(o, d, faceCount, tHit, normal);
    uint winner = GroupMin(confirmed == best ? lane : LANES);
    normal = ReadLane(confirmedNormal, winner);
    tHit = fromOutside ? -best : best;
    return true;
}

// ---- Studio ------------------------------------------------------------------------------

// What every lookup of the studio needs, worked out once per pixel (SetUpStudio).
static float3 keyLight;    // towards the light
static float3 caseCentre;  // world space
static float3 gemCentre;

void SetUpStudio() {
    keyLight = normalize(-sceneVector);
    // The case drifts along x for ever; wrap it so it keeps crossing the view.
    caseCentre = models[1].world[3].xyz;  // the model origin in world space
    caseCentre.x -= caseWrap * floor((caseCentre.x + 0.5 * caseWrap) / caseWrap);
    gemCentre = models[0].world[3].xyz;
}

// Backdrop: a dark-to-light gradient with a large soft box (the key light) and two strip
// lights at the sides, so that facets have bright and dark areas to mirror.
float3 Backdrop(float3 d) {
    float3 L = keyLight;
    float up = d.y;
    float3 colour = lerp(float3(0.30, 0.31, 0.34), float3(0.04, 0.045, 0.06), saturate(up * 1.4));
    colour = lerp(colour, float3(0.10, 0.10, 0.11), saturate(-up * 3.0));
    float key = smoothstep(0.955, 0.985, dot(d, L));
    colour += key * float3(7.0, 6.8, 6.4);
    float strip = smoothstep(0.80, 0.86, abs(d.x)) * (1 - smoothstep(0.25, 0.45, abs(d.y)));
    colour += strip * float3(2.2, 2.3, 2.6);
    float rim = smoothstep(0.93, 0.97, -d.z) * (1 - smoothstep(0.0, 0.5, abs(d.y - 0.35)));
    colour += rim * float3(1.2, 1.1, 1.0);
    return colour;
}

// Soft shadow of a sphere on the light's way from p: 0 (none) to strength (full).
float SphereShadow(float3 p, float3 L, float3 c, float r, float strength) {
    float3 pc = c - p;
    float along = dot(pc, L);
    if (along <= 0) return 0;
    float miss = length(pc - along * L);
    float soft = 0.05 + 0.22 * along;
    return strength * (1 - smoothstep(r - soft, r + soft, miss));
}

// backdrop: the backdrop seen along the floor's way, Backdrop(float3(d.x, 0, d.z)).
float3 FloorColour(float3 p, float3 backdrop) {
    float3 L = keyLight;
    float2 cell = floor(p.xz * 2.5);
    float checker = fmod(abs(cell.x + cell.y), 2.0);
    float3 albedo = lerp(float3(0.55, 0.55, 0.57), float3(0.42, 0.42, 0.45), checker);
    float lit = 0.35 + 0.65 * saturate(L.y);
    float shade = 1 - SphereShadow(p, L, gemCentre, models[0].radius * 0.85, 0.55);
    shade *= 1 - SphereShadow(p, L, caseCentre, models[1].radius, 0.8);
    float3 colour = albedo * lit * shade;
    float fade = saturate((length(p.xz) - 3.0) / 9.0);
    return lerp(colour, backdrop, fade);
}

// r: the mirrored way reflect(d, n); backdrop: Backdrop(r).
float3 CaseShading(float3 d, float3 n, float3 r, float3 backdrop) {
    float3 L = keyLight;
    float diffuse = saturate(dot(n, L));
    float facing = saturate(1 + dot(d, n));
    float fresnel = 0.04 + 0.96 * facing * facing * facing * facing * facing;
    float3 colour = caseColour * (0.18 + 0.9 * diffuse);
    return lerp(colour, backdrop, fresnel) + pow(saturate(dot(r, L)), 60) * 2.0;
}

// Everything but the gem, seen from o along unit direction d (world space), with tCase the
// distance to the case (SphereHit). The backdrop is looked up once, along the way the surface
// hit needs, so that threads looking different ways share one lookup.
float3 SceneColourPast(float3 o, float3 d, float tCase) {
    float tFloor = d.y < 0 ? (floorY - o.y) / d.y : noHit;
    bool onCase = tCase < noHit && tCase < tFloor;
    bool onFloor = !onCase && tFloor > 0 && tFloor < noHit;
    float3 p = o + (onCase ? tCase : tFloor) * d;
    float3 n = onCase ? normalize(p - caseCentre) : float3(0, 1, 0);
    float3 r = reflect(d, n);
    float3 backdrop = Backdrop(onCase ? r : onFloor ? float3(d.x, 0, d.z) : d);
    if (onCase) return CaseShading(d, n, r, backdrop);
    if (onFloor) return FloorColour(p, backdrop);
    return backdrop;
}

float3 SceneColour(float3 o, float3 d) {
    return SceneColourPast(o, d, SphereHit(o, d, caseCentre, models[1].radius));
}

// ---- Gem ---------------------------------------------------------------------------------

// Unpolarised Fresnel reflectance for a ray meeting a surface at cosI, going from index n1
// into n2; 1 on total internal reflection.
float Fresnel(float cosI, float n1, float n2) {
    float eta = n1 / n2;
    float sin2T = eta * eta * (1 - cosI * cosI);
    if (sin2T >= 1) return 1;
    float cosT = sqrt(1 - sin2T);
    float rs = (n1 * cosI - n2 * cosT) / (n1 * cosI + n2 * cosT);
    float rp = (n1 * cosT - n2 * cosI) / (n1 * cosT + n2 * cosI);
    return 0.5 * (rs * rs + rp * rp);
}

float3 ToWorldPoint(float3 p) { return mul(float4(p, 1), models[0].world).xyz; }
float3 ToWorldDirection(float3 d) { return normalize(mul(float4(d, 0), models[0].world).xyz); }

// Colour of the gem where the ray o + t d (gem space; t and unit face normal n found) meets
// it: the mirrored studio, plus light that enters, bounces inside (totally reflected where the
// angle is steep) and leaves through the other facets. At every bounce the threads look up
// the studio at once, one way each: threads 0, 1 and 2 follow red, green and blue out through
// the facet, each bent by its own index, which splits white light into colours; thread 3
// follows the light reflected inside, in case this bounce is the last; thread 4, at the first
// bounce, the reflection off the outside.
float3 GemColour(float3 o, float3 d, float t, float3 n, uint faceCount, uint cornerCount) {
    float3 p = o + t * d;
    if (dot(n, d) > 0) n = -n;
    float cosI = -dot(d, n);
    float3 reflectance = float3(Fresnel(cosI, 1, gemIndex.r), Fresnel(cosI, 1, gemIndex.g),
                                Fresnel(cosI, 1, gemIndex.b));
    float3 mirrorOrigin = ToWorldPoint(p);
    float3 mirrorDirection = ToWorldDirection(reflect(d, n));
    float3 weight = 1 - reflectance;
    float3 way = normalize(refract(d, n, 1 / gemIndex.g));

    float3 colour = float3(0, 0, 0);
    float3 remaining = float3(0, 0, 0);
    for (int bounce = 0; bounce < internalBounces; ++bounce) {
        float tExit = noHit;
        float3 m;
        // When no way out is found (rounding at an edge) the light carried so far leaves
        // along its way from where it is.
        bool found = FindGemFace(p, way, false, faceCount, cornerCount, tExit, m);
        float3 inner = float3(1, 1, 1);
        float3 leaving = float3(0, 0, 0);
        float3 reflected = way;
        if (found) {
            p += tExit * way;
            if (dot(m, way) > 0) m = -m;  // facing back into the gem
            float c = -dot(way, m);
            inner = float3(Fresnel(c, gemIndex.r, 1), Fresnel(c, gemIndex.g, 1),
                           Fresnel(c, gemIndex.b, 1));
            leaving = weight * (1 - inner);
            reflected = reflect(way, m);
        }

        // One turn into world space for the ways of threads 0 to 3.
        float3 lookOrigin = ToWorldPoint(p);
        float3 lookDirection = ToWorldDirection(lane < 3 ? refract(way, m, gemIndex[min(lane, 2u)])
                                                         : reflected);
        bool look = lane == 3;
        if (lane < 3) {
            look = leaving[lane] > 0.002;
        } else if (lane == 4 && bounce == 0) {
            look = true;
            lookOrigin = mirrorOrigin;
            lookDirection = mirrorDirection;
        }
        float3 seen = float3(0, 0, 0);
        if (look) seen = SceneColour(lookOrigin, lookDirection);
        Share(seen);
        colour += leaving * float3(SharedBy(0).r, SharedBy(1).g, SharedBy(2).b);
        if (bounce == 0) colour += reflectance * SharedBy(4);
        remaining = SharedBy(3);
        if (!found) break;
        weight *= inner;
        way = reflected;
        if (max(weight.r, max(weight.g, weight.b)) < 0.01) break;
    }
    // What is still inside after the last bounce leaves along its way.
    return colour + weight * remaining;
}

// ---- Pixel -------------------------------------------------------------------------------

uint EncodeColour(float3 radiance) {
    float3 mapped = 1 - exp(-1.1 * max(radiance, 0));  // soft roll-off of the highlights
    float3 encoded = pow(mapped, 1 / 2.2);
    uint3 bytes = (uint3)round(saturate(encoded) * 255);
    return bytes.r | (bytes.g << 8) | (bytes.b << 16) | 0xff000000u;
}

// Which block of eight pixels the i-th drawing group draws, of count blocks. The driver hands
// each of its threads a run of consecutive groups; the gem's middle rows cost ten times the
// studio's, so a run of rows would leave some threads far behind the others. The blocks are
// therefore taken in units of 16 (128 pixels, half a row: their rays and words share cache
// lines), and the units in 64 classes by their index modulo 64, each class in order and one
// class after another: a run of groups holds units from the whole image. The last count % 16
// blocks stay in place.
static const uint unitBlocks = 16;

uint BlockOfGroup(uint i, uint count) {
    uint units = count / unitBlocks;
    if (i >= units * unitBlocks) return i;
    uint u = i / unitBlocks;
    uint perClass = units / 64, longClasses = units % 64;  // the first ones hold one more
    uint inLong = longClasses * (perClass + 1);
    uint size = u < inLong ? perClass + 1 : max(perClass, 1u);
    uint rest = u < inLong ? u : u - inLong;
    // The quotient in single precision (the driver divides integers one thread at a time) is
    // off by at most one at these sizes.
    uint c = (uint)((float)rest / (float)size);
    if (c * size > rest) --c;
    else if ((c + 1) * size <= rest) ++c;
    uint cls = u < inLong ? c : longClasses + c;
    return (cls + 64 * (rest - c * size)) * unitBlocks + i % unitBlocks;
}

// Every eighth group draws a block of eight consecutive pixels, one per thread, and the other
// groups end at once: the studio seen past the gem is worked out for eight pixels side by side
// instead of eight times over. Then the threads take the block's pixels whose rays come near
// the gem one after another, all together: they search the faces and shade the gem.
[numthreads(LANES, 1, 1)]
void CS(uint3 group : SV_GroupID, uint3 groupThread : SV_GroupThreadID) {
    uint g = group.y * (uint)width + group.x;
    if (g % LANES != 0) return;
    // The thread's index within the group (SV_GroupIndex costs the driver eight divisions).
    lane = groupThread.x;
    uint rayCount, rayStride;
    rayDirections.GetDimensions(rayCount, rayStride);
    uint pixel = BlockOfGroup(g / LANES, (rayCount + LANES - 1) / LANES) * LANES + lane;
    bool drawn = pixel < rayCount;  // the last block may be short
    SetUpStudio();
    float3 eye = viewInverse[3].xyz;
    float3 dir = normalize(mul(float4(drawn ? rayDirections[pixel] : float3(0, 0, 1), 0),
                               viewInverse).xyz);

    uint faceCount, faceStride, cornerCount, cornerStride;
    gemFaces.GetDimensions(faceCount, faceStride);
    gemPositions.GetDimensions(cornerCount, cornerStride);

    // Into the gem's space; t is the same along the ray in both spaces.
    float3 o = mul(float4(eye, 1), models[0].worldInverse).xyz;
    float3 d = normalize(mul(float4(dir, 0), models[0].worldInverse).xyz);
    float bound = models[0].radius * boundScale;

    // The case in front hides the gem. Most rays miss the gem's bounding sphere and see only
    // the studio; the others search its faces, and those that meet it are shaded as gem.
    float tCase = SphereHit(eye, dir, caseCentre, models[1].radius);
    float3 colour = SceneColourPast(eye, dir, tCase);
    bool near = drawn && SphereHit(o, d, float3(0, 0, 0), bound) < noHit;
    for (uint i = 0; i < LANES; ++i) {
        if (ReadLane(near ? 1u : 0u, i) == 0) continue;
        float3 rayD = ReadLane(d, i);
        float tGem = ReadLane(tCase, i);
        float3 n;
        if (FindGemFace(o, rayD, true, faceCount, cornerCount, tGem, n)) {
            float3 seen = GemColour(o, rayD, tGem, n, faceCount, cornerCount);
            if (lane == i) colour = seen;
        }
    }
    if (drawn) outputWords[pixel] = EncodeColour(colour);
}
