// Ray kernel: ray-traces the turning gem (model 0, a triangle mesh) and the drifting case
// (model 1, drawn as a sphere of its radius) in a small studio. The program dispatches one
// group per pixel; every eighth group draws a block of eight consecutive pixels, one per
// thread, and the others end at once. The eight threads take the same steps side by side and
// read the gem's face records and corners together. With the compiler's wave intrinsics
// (GLINTWORK_WAVE_INTRINSICS) they exchange what they read with wave reads, so the eight must
// be one wave (true on lavapipe and on GPUs with waves of eight or more); without them, as the
// platform's compiler builds cs_5_0, through group-shared memory with barriers. Each thread
// writes its pixel's word: red in the lowest byte, alpha 255, gamma-encoded.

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

#define LANES 8  // threads per group, pixels per block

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

// ---- Sharing between the group's eight threads -------------------------------------------
// The threads read the face records and corners together: each reads one of eight in turn and
// shares it, and every thread then takes all eight from the others, so a record costs one
// read per eight threads instead of eight (the driver reads a buffer one thread at a time
// unless the index is a constant). Share and SharedBy, and GroupAny, are all that depends on
// how the platform exchanges values. Every thread of the group calls them at the same points,
// in flow that all threads take alike: conditions from the constants, from loop counts over
// the buffers, or from GroupAny.

static uint lane;  // this thread's index in the group, 0 to LANES - 1

#if GLINTWORK_WAVE_INTRINSICS
// The compiler's wave intrinsics: the group is one wave of eight.
static float4 sharedValue;
void Share(float4 x) { sharedValue = x; }
float4 SharedBy(uint from) { return WaveReadLaneAt(sharedValue, from); }
bool GroupAny(bool x) { return WaveActiveAnyTrue(x); }
uint GroupOr(uint x) { return WaveActiveBitOr(x); }
#else
// Group-shared memory: each thread waits until the group has read the last values, writes
// its value to its own slot, waits for the group again and reads the slots it needs. The
// slots are read at constant places, which the CPU driver reads once for the whole group.
groupshared float4 exchanged[LANES];

void Share(float4 x) {
    GroupMemoryBarrierWithGroupSync();
    exchanged[lane] = x;
    GroupMemoryBarrierWithGroupSync();
}
float4 SharedBy(uint from) { return exchanged[from]; }

bool GroupAny(bool x) {
    Share(float4(x ? 1 : 0, 0, 0, 0));
    bool any = false;
    [unroll] for (uint i = 0; i < LANES; ++i) any = any || SharedBy(i).x != 0;
    // The next Share's first barrier already keeps its writes after these reads; this one
    // puts a sync between the reads and the branches they decide, which a compiler that
    // checks the flow around barriers may ask for.
    GroupMemoryBarrierWithGroupSync();
    return any;
}

uint GroupOr(uint x) {
    // In halves, which the float slots hold exactly.
    Share(float4(x & 0xffff, x >> 16, 0, 0));
    uint all = 0;
    [unroll] for (uint i = 0; i < LANES; ++i) {
        float4 v = SharedBy(i);
        all |= (uint)v.x | ((uint)v.y << 16);
    }
    GroupMemoryBarrierWithGroupSync();  // as in GroupAny
    return all;
}
#endif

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

// Nearest gem face hit by o + t d with hitEpsilon < t < tHit (model space), the first in the
// list on a tie. A face is rejected on its plane before its corners are read; records with a
// zero normal are never hit. On a hit, tHit and normal (the face's plane normal) are updated.
// A thread alone may need it (a model that is not convex, a ray through a corner), so each
// reads the records itself.
bool NearestGemHit(float3 o, float3 d, uint faceCount, inout float tHit, out float3 normal) {
    float best = tHit;
    float3 bestNormal = float3(0, 0, 0);
    for (uint f = 0; f < faceCount; ++f) {
        float4 plane = gemFaces[f].plane;
        float denom = dot(plane.xyz, d);
        if (denom == 0) continue;
        float t = -(dot(plane.xyz, o) + plane.w) / denom;
        if (!(t > hitEpsilon && t < best)) continue;
        if (CornersContain(gemFaces[f].indices, o, d)) {
            best = t;
            bestNormal = plane.xyz;
        }
    }
    normal = bestNormal;
    if (!(best < tHit)) return false;
    tHit = best;
    return true;
}

// ---- Facets: runs of consecutive faces on one plane -----------------------------------------
// A facet cut into many triangles gives a run of consecutive faces whose planes agree to
// rounding. The group lists those runs once (BuildFacets), in group-shared memory: each run's
// first plane and where it ends, and how far any listed plane strays from its run's first. A
// search then tests one plane per run, with bounds wide enough for every plane of the run and
// for rounding, and goes through the faces of the few runs that may hold the entry or the exit
// (ScanFacets); it decides exactly as the pass over every face does, so the image is the same
// word for word. A model whose runs are short (the shipped gem, or no runs at all) gives the
// list up after its first faces and takes every face one by one, as does a search past the
// faces a full list covers.

// Runs the list holds (FACET_SLOTS 128: 20 bytes each, room for eight groups' lists in one
// workgroup); 0, the default, builds no list and every search takes each face. Measured
// interleaved against the pass over every face (two driver threads): with the SPIR-V optimiser
// the list made the gem cut 16 times slower (113 -> 127 ms) and the shipped gem too (11.4 ->
// 11.9); without it the cut gem gained (186 -> 143). Without wave intrinsics each of its
// exchanges is a pair of barriers, and the driver's first compile took nearly four times as
// long (4.1 against 1.1 s on a cold cache).
#ifndef FACET_SLOTS
#define FACET_SLOTS 0
#endif
#if FACET_SLOTS > 128
#error "FACET_SLOTS: the searches keep one bit per run in four words"
#endif
#if FACET_SLOTS > 0
#define FACET_ARRAY FACET_SLOTS
#else
#define FACET_ARRAY 1
#endif
static const float facetTolerance = 1e-4;  // largest difference in a plane's four numbers
groupshared float4 facetPlane[FACET_ARRAY];  // the run's first plane
groupshared uint facetEnd[FACET_ARRAY];      // one past the run's last face
static uint facetCount = 0;   // runs listed
static uint facetFaces = 0;   // the runs cover faces 0 to facetFaces - 1
static float facetStray = 0;  // how far any listed plane strays from its run's first, at most

// Lane 0 writes the run's entry; the others keep the same count.
void CloseFacet(float4 plane, uint end) {
    if (lane == 0) {
        facetPlane[facetCount] = plane;
        facetEnd[facetCount] = end;
    }
    ++facetCount;
    facetFaces = end;
}

// Every thread of the group calls it, with the same result.
void BuildFacets(uint faceCount) {
    facetCount = 0;
    facetFaces = 0;
    facetStray = 0;
    float4 first = float4(0, 0, 0, 0);
    bool open = false;
    // Runs of fewer than three faces on average cost more through the list than face by
    // face: such a list is given up as soon as its first faces show it, or at the end.
    uint base = 0;
    for (; base < faceCount && facetCount < FACET_SLOTS && (base < LANES || facetCount * 3 <= base);
         base += LANES) {
        Share(gemFaces[base + lane].plane);
        [unroll] for (uint k = 0; k < LANES; ++k) {
            uint f = base + k;
            float4 plane = SharedBy(k);
            if (f < faceCount && facetCount < FACET_SLOTS) {
                // Records with a zero normal are never hit: they join only each other.
                bool zero = all(plane.xyz == 0);
                bool firstZero = all(first.xyz == 0);
                float4 apart = abs(plane - first);
                float stray = firstZero ? 0 : max(max(apart.x, apart.y), max(apart.z, apart.w));
                if (open && (firstZero ? zero : stray <= facetTolerance)) {
                    facetStray = max(facetStray, stray);
                } else {
                    if (open) CloseFacet(first, f);
                    first = plane;
                    open = facetCount < FACET_SLOTS;
                }
            }
        }
    }
    bool givenUp = open && base < faceCount;
    if (open && !givenUp) CloseFacet(first, faceCount);  // the list reached the last face
    if (givenUp || facetFaces < 3 * facetCount) {
        facetCount = 0;
        facetFaces = 0;
    }
    GroupMemoryBarrierWithGroupSync();  // the list is read from here on
}

// What the planes seen so far decided (ScanFacets).
struct PlaneScan {
    float entry, exit;      // the last plane entered and the first left
    uint entryFace, exitFace;
    uint runFirst, runEnd;  // the faces that may lie on the plane wanted
};

// How a run's faces (planes within facetStray of its first, `plane`) meet the ray o + t d:
// whether some may face the ray (denominator below 0) or face away (above 0), and bounds of the
// t any of them gives, wide enough for how far the ray's two dot products may differ between
// the planes and for rounding. `both`: the planes may face either way, and the bounds say
// nothing.
struct FacetReach {
    bool facing, away, both;
    float low, high;
};

FacetReach ReachOfFacet(float4 plane, float3 o, float3 d, float denomSlack, float alongSlack) {
    float denom = dot(plane.xyz, d);
    float along = dot(plane.xyz, o) + plane.w;
    alongSlack += 1e-6 * abs(plane.w);
    FacetReach f;
    bool zero = all(plane.xyz == 0);  // a run of records with a zero normal meets nothing
    f.facing = !zero && !(denom - denomSlack >= 0);
    f.away = !zero && !(denom + denomSlack <= 0);
    f.both = f.facing && f.away;
    // t = m / q with q > 0: facing, m = along and q = -denom; away, m = -along and q = denom.
    float m = f.facing ? along : -along;
    float q = f.facing ? -denom : denom;
    float mLow = m - alongSlack, mHigh = m + alongSlack;
    f.low = mLow / (mLow >= 0 ? q + denomSlack : q - denomSlack);
    f.high = mHigh / (mHigh >= 0 ? q - denomSlack : q + denomSlack);
    f.low -= 1e-5 * abs(f.low);
    f.high += 1e-5 * abs(f.high);
    return f;
}

// Faces first to end - 1 for the last plane entered and the first left only.
void ScanEnds(uint first, uint end, float3 o, float3 d, inout PlaneScan s) {
    for (uint base = first; base < end; base += LANES) {
        Share(gemFaces[base + lane].plane);
        [unroll] for (uint k = 0; k < LANES; ++k) {
            uint f = base + k;
            float4 plane = SharedBy(k);
            float denom = dot(plane.xyz, d);
            float t = -(dot(plane.xyz, o) + plane.w) / denom;
            if (f < end && denom < 0 && t > s.entry) {
                s.entry = t;
                s.entryFace = f;
            }
            if (f < end && denom > 0 && t < s.exit) {
                s.exit = t;
                s.exitFace = f;
            }
        }
    }
}

uint FacetFirst(uint r) { return r == 0 ? 0 : facetEnd[r - 1]; }

// The plane scan over the listed faces through their runs, deciding as the pass over each
// face in turn (FindGemFace) does. The entry is the greatest t of the faces facing the ray (the first such
// face on a tie) and the exit the least of those facing away: the runs' bounds give a t the
// entry reaches at least and one the exit reaches at most, and only runs that may pass these
// are gone through face by face, the group together. The faces of that pass's run that the
// confirmation takes are exactly those facing the ray within hitEpsilon of the entry (or the
// exit): the span of every run that may hold one holds them all, and the confirmation takes
// the same ones from it. The runs' planes are read together, one per thread, as the faces are.
void ScanFacets(float3 o, float3 d, bool fromOutside, inout PlaneScan s) {
    float reach = dot(abs(o), float3(1, 1, 1));
    float denomSlack = facetStray * dot(abs(d), float3(1, 1, 1)) + 1e-6;
    float alongSlack = facetStray * (reach + 1) + 1e-6 * (reach + 1);
    // First pass: the bounds; second: the runs to go through, 32 to a word, and the span from
    // entryAtLeast (or exitAtMost), which holds the span from the entry (or exit) found.
    float entryAtLeast = s.entry, exitAtMost = s.exit;
    uint runs0 = 0, runs1 = 0, runs2 = 0, runs3 = 0;
    bool spanned = false;
    for (uint pass = 0; pass < 2; ++pass) {
        float near = fromOutside ? entryAtLeast - hitEpsilon : exitAtMost + hitEpsilon;
        for (uint base = 0; base < facetCount; base += LANES) {
            Share(facetPlane[min(base + lane, FACET_ARRAY - 1)]);
            [unroll] for (uint k = 0; k < LANES; ++k) {
                uint r = base + k;
                FacetReach f = ReachOfFacet(SharedBy(k), o, d, denomSlack, alongSlack);
                if (r < facetCount && pass == 0) {
                    if (f.facing && !f.both) entryAtLeast = max(entryAtLeast, f.low);
                    if (f.away && !f.both) exitAtMost = min(exitAtMost, f.high);
                }
                if (r < facetCount && pass == 1) {
                    if (f.both || (f.facing && !(f.high < entryAtLeast)) ||
                        (f.away && !(f.low > exitAtMost))) {
                        uint bit = 1u << (r & 31);
                        uint word = r >> 5;
                        runs0 |= word == 0 ? bit : 0;
                        runs1 |= word == 1 ? bit : 0;
                        runs2 |= word == 2 ? bit : 0;
                        runs3 |= word == 3 ? bit : 0;
                    }
                    if (f.both || (fromOutside ? f.facing && !(f.high < near)
                                               : f.away && !(f.low > near))) {
                        if (!spanned) s.runFirst = r;  // the run's index for now
                        s.runEnd = r;
                        spanned = true;
                    }
                }
            }
        }
    }
    if (spanned) {
        s.runFirst = FacetFirst(s.runFirst);
        s.runEnd = facetEnd[s.runEnd];
    }
    for (uint word = 0; word * 32 < facetCount; ++word) {
        uint runs = GroupOr(word == 0 ? runs0 : word == 1 ? runs1 : word == 2 ? runs2 : runs3);
        while (runs != 0) {
            uint r = word * 32 + firstbitlow(runs);
            runs &= runs - 1;
            ScanEnds(FacetFirst(r), facetEnd[r], o, d, s);
        }
    }
}

// The quick search, from outside the gem or from inside it. Only the planes are read first:
// the ray runs in front of each plane facing it until it crosses it, and behind each plane
// facing away once it has crossed it, so between the last plane entered and the first plane
// left it is behind every plane and meets no face. From inside (the last entry at the start
// or behind it) the face hit is therefore the one where it first leaves. From outside, when
// every corner lies behind both planes the model lies between them, so the ray meets it only
// at its entry, and misses when it leaves first; that holds for every ray through a convex
// model, and only then are corners read beyond the planes. The face found is confirmed by
// its corners. A facet may be cut into many coplanar triangles, so the search notes the run
// of faces that may lie on the entry (or exit) plane: from the last face that moved it on by
// more than hitEpsilon to the last face within hitEpsilon of it. The faces of that run lying
// within hitEpsilon of the entry (or exit) are tested; the nearest confirmed wins, the first
// on a tie. Otherwise (a model that is not convex, a ray through a corner) the plain search
// decides. Every thread of the group calls it, since they read the planes and corners
// together; a thread that does not want the answer (wanted false) stops after that.
bool FindGemFace(float3 o, float3 d, bool fromOutside, bool wanted, uint faceCount,
                 uint cornerCount, inout float tHit, out float3 normal) {
    float entry = -noHit, exit = noHit;
    uint entryFace = 0, exitFace = 0;
    uint runFirst = 0, runEnd = 0;  // the faces that may lie on the plane wanted
    uint listed = 0;                // the faces the runs' list decided
#if FACET_SLOTS > 0
    if (facetCount > 0) {
        PlaneScan s;
        s.entry = entry;
        s.exit = exit;
        s.entryFace = entryFace;
        s.exitFace = exitFace;
        s.runFirst = runFirst;
        s.runEnd = runEnd;
        ScanFacets(o, d, fromOutside, s);
        entry = s.entry;
        exit = s.exit;
        entryFace = s.entryFace;
        exitFace = s.exitFace;
        runFirst = s.runFirst;
        runEnd = s.runEnd;
        listed = facetFaces;
    }
#endif
    // The faces past the list (all of them without one), one by one.
    for (uint base = listed; base < faceCount; base += LANES) {
        // Past the last face the records read as zero: planes never entered or left.
        Share(gemFaces[base + lane].plane);
        [unroll] for (uint k = 0; k < LANES; ++k) {
            uint f = base + k;
            float4 plane = SharedBy(k);
            float denom = dot(plane.xyz, d);
            float t = -(dot(plane.xyz, o) + plane.w) / denom;
            if (denom < 0) {
                if (fromOutside && t >= entry - hitEpsilon) {
                    if (t > entry + hitEpsilon) runFirst = f;
                    runEnd = f + 1;
                }
                if (t > entry) {
                    entry = t;
                    entryFace = f;
                }
            } else if (denom > 0) {
                if (!fromOutside && t <= exit + hitEpsilon) {
                    if (t < exit - hitEpsilon) runFirst = f;
                    runEnd = f + 1;
                }
                if (t < exit) {
                    exit = t;
                    exitFace = f;
                }
            }
        }
    }

    // From outside: whether every corner lies behind the entry and exit planes.
    // Every thread takes the pass, needed or not, since the threads read the corners together.
    bool between = entry > -noHit && exit < noHit;
    if (fromOutside) {
        float4 entryPlane = gemFaces[entryFace].plane;
        float4 exitPlane = gemFaces[exitFace].plane;
        float ahead = -noHit;
        for (uint base = 0; base < cornerCount; base += LANES) {
            // Past the last corner, the last again.
            Share(float4(gemPositions[min(base + lane, cornerCount - 1)], 0));
            [unroll] for (uint k = 0; k < LANES; ++k) {
                float3 p = SharedBy(k).xyz;
                ahead = max(ahead, max(dot(entryPlane.xyz, p) + entryPlane.w,
                                       dot(exitPlane.xyz, p) + exitPlane.w));
            }
        }
        between = between && ahead <= hitEpsilon;
    }

    bool started = entry <= hitEpsilon;  // from inside: every entry at the start or behind it
    bool miss = fromOutside ? between && !(entry <= exit && entry < tHit)
                            : started && !(exit < tHit);
    bool trusted = fromOutside ? between && entry > hitEpsilon : started && exit > hitEpsilon;
    normal = float3(0, 0, 0);
    if (miss || !wanted) return false;
    // Distances to compare, the nearest least: the entry negated from outside.
    float goal = fromOutside ? -entry : exit;
    float confirmed = noHit;
    if (trusted) {
        for (uint f = runFirst; f < runEnd; ++f) {
            float4 plane = gemFaces[f].plane;
            float denom = dot(plane.xyz, d);
            float t = -(dot(plane.xyz, o) + plane.w) / denom;
            float key = fromOutside ? -t : t;
            bool facing = fromOutside ? denom < 0 : denom > 0;
            if (facing && key <= goal + hitEpsilon && key < confirmed &&
                CornersContain(gemFaces[f].indices, o, d)) {
                confirmed = key;
                normal = plane.xyz;
            }
        }
    }
    if (!(confirmed < noHit)) return NearestGemHit(o, d, faceCount, tHit, normal);
    tHit = fromOutside ? -confirmed : confirmed;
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
// hit needs, so that threads that meet different surfaces share one lookup.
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
// angle is steep) and leaves through the other facets, red, green and blue each bent by its
// own index, which splits white light into colours. What is still inside after the last
// bounce leaves along its way. Every thread of the group calls it, since the threads search
// the faces together; for a thread whose ray does not meet the gem (isGem false) it follows a
// stand-in ray and gives nothing of use.
float3 GemColour(bool isGem, float3 o, float3 d, float t, float3 n, uint faceCount,
                 uint cornerCount) {
    if (!isGem) {  // a stand-in: from the eye, straight on
        t = 0;
        n = -d;
    }
    float3 p = o + t * d;
    if (dot(n, d) > 0) n = -n;
    float cosI = -dot(d, n);
    float3 reflectance = float3(Fresnel(cosI, 1, gemIndex.r), Fresnel(cosI, 1, gemIndex.g),
                                Fresnel(cosI, 1, gemIndex.b));
    float3 colour = float3(0, 0, 0);
    if (isGem)
        colour = reflectance * SceneColour(ToWorldPoint(p), ToWorldDirection(reflect(d, n)));
    float3 weight = 1 - reflectance;
    float3 way = normalize(refract(d, n, 1 / gemIndex.g));
    bool bouncing = isGem;  // this thread's light is still inside
    for (int bounce = 0; bounce < internalBounces; ++bounce) {
        if (!GroupAny(bouncing)) break;
        float tExit = noHit;
        float3 m;
        bool found = FindGemFace(p, way, false, bouncing, faceCount, cornerCount, tExit, m);
        // When no way out is found (rounding at an edge) the light carried so far leaves
        // along its way from where it is. (A thread not bouncing is never found a face.)
        bouncing = found;
        if (bouncing) {
            p += tExit * way;
            if (dot(m, way) > 0) m = -m;  // facing back into the gem
            float c = -dot(way, m);
            float3 inner = float3(Fresnel(c, gemIndex.r, 1), Fresnel(c, gemIndex.g, 1),
                                  Fresnel(c, gemIndex.b, 1));
            float3 leaving = weight * (1 - inner);
            float3 pw = ToWorldPoint(p);
            float3 light = float3(0, 0, 0);
            [unroll] for (uint k = 0; k < 3; ++k) {
                if (leaving[k] > 0.002) {
                    float3 outward = ToWorldDirection(refract(way, m, gemIndex[k]));
                    light[k] = leaving[k] * SceneColour(pw, outward)[k];
                }
            }
            colour += light;
            weight *= inner;
            way = reflect(way, m);
            if (max(weight.r, max(weight.g, weight.b)) < 0.01) bouncing = false;
        }
    }
    if (isGem) colour += weight * SceneColour(ToWorldPoint(p), ToWorldDirection(way));
    return colour;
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
// groups end at once: the eight rays go through the same steps side by side.
[numthreads(LANES, 1, 1)]
void CS(uint3 group : SV_GroupID, uint3 groupThread : SV_GroupThreadID) {
    uint g = group.y * (uint)width + group.x;
    if (g % LANES != 0) return;  // the whole group
    // The thread's index within the group (SV_GroupIndex costs the driver eight divisions).
    lane = groupThread.x;
    uint rayCount, rayStride;
    rayDirections.GetDimensions(rayCount, rayStride);
    uint pixel = BlockOfGroup(g / LANES, (rayCount + LANES - 1) / LANES) * LANES + lane;
    // The last block may be short; its threads past the end take part in the searches.
    bool drawn = pixel < rayCount;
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
    float tGem = tCase;
    float3 n = float3(0, 0, 0);
    bool near = drawn && SphereHit(o, d, float3(0, 0, 0), bound) < noHit;
    bool gem = false;
    if (GroupAny(near)) {
#if FACET_SLOTS > 0
        BuildFacets(faceCount);
#endif
        gem = FindGemFace(o, d, true, near, faceCount, cornerCount, tGem, n);
    }
    float3 colour = float3(0, 0, 0);
    if (GroupAny(gem)) colour = GemColour(gem, o, d, tGem, n, faceCount, cornerCount);
    if (!gem) colour = SceneColourPast(eye, dir, tCase);
    if (drawn) outputWords[pixel] = EncodeColour(colour);
}
