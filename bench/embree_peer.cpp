// The Embree peer: one Embree device and scene for the gem, a pool of threads started once,
// and per frame and thread a finder that answers the reference's gem searches from Embree's
// hits (the primary ray's from its packet), with the reference's own shading around it.
#include "bench/embree_peer.h"

#include <embree3/rtcore.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace gw::bench {
namespace {

using render::GemFace;
using render::Vec3;

// As the kernel and the reference skip their own surface.
constexpr float kHitEpsilon = 1e-4f;
// Must stay 8: it sizes the lane loops for RTCRayHit8 and rtcIntersect8.
constexpr int kPacket = 8;

// Threads started once and woken for each frame; the calling thread works too.
class WorkerPool {
  public:
    // Starts threads - 1 workers with indices from 1, as the caller of Run acts as index 0. The
    // threads start in the constructor's body, when the mutex and the counters they use are
    // already initialised. With 1 thread there are no workers and Run simply calls the job.
    explicit WorkerPool(unsigned threads) {
        for (unsigned i = 1; i < threads; ++i) workers_.emplace_back([this, i] { Work(i); });
    }
    ~WorkerPool() {
        {
            // The flag is set under the mutex so that a worker between testing its condition and
            // going to sleep cannot miss the wake-up.
            std::lock_guard<std::mutex> lock(mutex_);
            quit_ = true;
        }
        start_.notify_all();
        for (std::thread& t : workers_) t.join();
    }
    unsigned threads() const { return unsigned(workers_.size()) + 1; }

    // Runs job(thread index) on every thread once; returns when all have finished.
    void Run(const std::function<void(unsigned)>& job) {
        {
            // The pool keeps a pointer to the caller's function, which stays valid because Run
            // returns only after the last worker is done. Run must not be called from two threads
            // at once or from inside a job, as there is one job slot and one counter.
            std::lock_guard<std::mutex> lock(mutex_);
            job_ = &job;
            running_ = unsigned(workers_.size());
            ++generation_;
        }
        start_.notify_all();
        job(0);
        std::unique_lock<std::mutex> lock(mutex_);
        done_.wait(lock, [&] { return running_ == 0; });
        job_ = nullptr;
    }

  private:
    void Work(unsigned index) {
        // The last generation this worker served. Comparing it with generation_ filters out
        // spurious wake-ups and stops a quick worker from running the same job twice. A thread
        // that first gets here after Run has notified still sees 1 against 0 and takes the job.
        uint64_t seen = 0;
        for (;;) {
            const std::function<void(unsigned)>* job = nullptr;
            {
                std::unique_lock<std::mutex> lock(mutex_);
                start_.wait(lock, [&] { return quit_ || generation_ != seen; });
                if (quit_) return;
                seen = generation_;
                job = job_;
            }
            (*job)(index);
            // Counting down under the mutex also makes what the job wrote visible to the thread
            // waiting in Run.
            std::lock_guard<std::mutex> lock(mutex_);
            if (--running_ == 0) done_.notify_one();
        }
    }

    std::vector<std::thread> workers_;
    std::mutex mutex_;
    std::condition_variable start_, done_;
    const std::function<void(unsigned)>* job_ = nullptr;
    uint64_t generation_ = 0;
    unsigned running_ = 0;
    bool quit_ = false;
};

// The face Embree hit, as the reference reports a face: the distance to its plane along the
// ray (the reference's arithmetic), its plane's normal.
bool TakeHit(const GemFace& face, const Vec3& o, const Vec3& d, float embreeT, float* t,
             Vec3* normal) {
    const float denom = face.plane[0] * d.x + face.plane[1] * d.y + face.plane[2] * d.z;
    const float toPlane =
        -(face.plane[0] * o.x + face.plane[1] * o.y + face.plane[2] * o.z + face.plane[3]) /
        denom;
    // A ray parallel to the plane gives an infinity or NaN, and a plane at or behind the epsilon
    // is no usable distance; Embree's own distance stands in for both. For plane (0, 0, 1, -2),
    // origin 0 and direction (0, 0, 1), toPlane is 2, which replaces an Embree distance of
    // 1.99999.
    const float at = std::isfinite(toPlane) && toPlane > kHitEpsilon ? toPlane : embreeT;
    // On entry *t is the limit to beat. With a limit of 1.5 the hit at 2 is refused, and t and
    // normal keep their values. The negated test also refuses a NaN.
    if (!(at < *t)) return false;
    *t = at;
    *normal = {face.plane[0], face.plane[1], face.plane[2]};
    return true;
}

// One thread's searches: the primary ray's answer comes from its packet, set before the pixel
// is shaded; the rays inside the gem are traced one at a time.
class EmbreeFinder final : public render::GemFaceFinder {
  public:
    // The faces are held by reference and must outlive the finder. The primary answer and the
    // context are unguarded mutable state, so each thread needs a finder of its own.
    EmbreeFinder(RTCScene scene, const std::vector<GemFace>& faces)
        : scene_(scene), faces_(faces) {
        rtcInitIntersectContext(&context_);
    }

    void SetPrimary(bool hit, unsigned face, float t) {
        primaryHit_ = hit;
        primaryFace_ = face;
        primaryT_ = t;
    }

    // Traces the packet's valid lanes.
    void Intersect(const int* valid, RTCRayHit8* packet) const {
        rtcIntersect8(valid, scene_, &context_, packet);
    }

    bool Find(const Vec3& o, const Vec3& d, bool fromOutside, float* t,
              Vec3* normal) const override {
        // The ray from outside is not traced here: the answer is whatever SetPrimary stored last,
        // so it must have been called for this very pixel.
        if (fromOutside)
            return primaryHit_ && TakeHit(faces_[primaryFace_], o, d, primaryT_, t, normal);
        RTCRayHit ray{};
        ray.ray.org_x = o.x;
        ray.ray.org_y = o.y;
        ray.ray.org_z = o.z;
        ray.ray.dir_x = d.x;
        ray.ray.dir_y = d.y;
        ray.ray.dir_z = d.z;
        ray.ray.tnear = kHitEpsilon;
        // The caller's limit bounds the search. On a hit Embree overwrites tfar with the hit
        // distance, which is what TakeHit receives below.
        ray.ray.tfar = *t;
        ray.ray.mask = ~0u;
        ray.hit.geomID = RTC_INVALID_GEOMETRY_ID;
        rtcIntersect1(scene_, &context_, &ray);
        // The scene holds one mesh with one triangle per face in the same order, so primID indexes
        // faces directly and geomID serves only to tell a hit from a miss.
        return ray.hit.geomID != RTC_INVALID_GEOMETRY_ID && ray.hit.primID < faces_.size() &&
               TakeHit(faces_[ray.hit.primID], o, d, ray.ray.tfar, t, normal);
    }

  private:
    RTCScene scene_;
    const std::vector<GemFace>& faces_;
    mutable RTCIntersectContext context_;
    bool primaryHit_ = false;
    unsigned primaryFace_ = 0;
    float primaryT_ = 0;
};

}  // namespace

struct EmbreePeer::State {
    RTCDevice device = nullptr;
    RTCScene scene = nullptr;
    std::vector<GemFace> faces;
    std::string error;
    std::unique_ptr<WorkerPool> pool;
};

EmbreePeer::EmbreePeer(const std::vector<Vec3>& positions, const std::vector<GemFace>& faces,
                       unsigned threads)
    : state_(std::make_unique<State>()) {
    State& s = *state_;
    s.faces = faces;
    // hardware_concurrency may return 0 when the count is unknown, hence the floor of 1.
    if (threads == 0) threads = std::max(1u, std::thread::hardware_concurrency());
    // The pool is made before anything that can fail, so threads() works even when ok() is false.
    s.pool = std::make_unique<WorkerPool>(threads);
    s.device = rtcNewDevice(nullptr);
    if (s.device == nullptr) {
        s.error = "rtcNewDevice failed";
        return;
    }
    s.scene = rtcNewScene(s.device);
    rtcSetSceneFlags(s.scene, RTC_SCENE_FLAG_ROBUST);  // no cracks between faces
    rtcSetSceneBuildQuality(s.scene, RTC_BUILD_QUALITY_HIGH);
    RTCGeometry mesh = rtcNewGeometry(s.device, RTC_GEOMETRY_TYPE_TRIANGLE);
    auto* vertices = static_cast<float*>(rtcSetNewGeometryBuffer(
        mesh, RTC_BUFFER_TYPE_VERTEX, 0, RTC_FORMAT_FLOAT3, 3 * sizeof(float), positions.size()));
    auto* indices = static_cast<uint32_t*>(rtcSetNewGeometryBuffer(
        mesh, RTC_BUFFER_TYPE_INDEX, 0, RTC_FORMAT_UINT3, 3 * sizeof(uint32_t), faces.size()));
    if (vertices == nullptr || indices == nullptr) {
        s.error = "rtcSetNewGeometryBuffer failed";
        // The mesh is not attached yet, so it is released here; the scene and device are left to
        // the destructor.
        rtcReleaseGeometry(mesh);
        return;
    }
    for (size_t i = 0; i < positions.size(); ++i) {
        vertices[3 * i] = positions[i].x;
        vertices[3 * i + 1] = positions[i].y;
        vertices[3 * i + 2] = positions[i].z;
    }
    for (size_t f = 0; f < faces.size(); ++f)
        for (int k = 0; k < 3; ++k) {
            // A corner past the positions is (0, 0, 0) to the kernel; Embree needs an index.
            const int32_t index = faces[f].indices[k];
            // The sign is tested before the cast, since -1 as an unsigned value would be huge.
            // With 8 positions, 7 is kept while 8 and -1 become 0.
            indices[3 * f + size_t(k)] =
                index >= 0 && size_t(index) < positions.size() ? uint32_t(index) : 0u;
        }
    rtcCommitGeometry(mesh);
    rtcAttachGeometry(s.scene, mesh);
    // Attaching gave the scene its own reference, so this one can go. The geometry has to be
    // committed before the scene, and the scene before any ray is traced.
    rtcReleaseGeometry(mesh);
    rtcCommitScene(s.scene);
    if (rtcGetDeviceError(s.device) != RTC_ERROR_NONE) s.error = "building the scene failed";
}

EmbreePeer::~EmbreePeer() {
    // Joining the threads first ensures none is using the scene when it is released. The null
    // tests cover a constructor that returned early.
    state_->pool.reset();
    if (state_->scene != nullptr) rtcReleaseScene(state_->scene);
    if (state_->device != nullptr) rtcReleaseDevice(state_->device);
}

bool EmbreePeer::ok() const { return state_->error.empty(); }
const char* EmbreePeer::error() const { return state_->error.c_str(); }
unsigned EmbreePeer::threads() const { return state_->pool->threads(); }

void EmbreePeer::Render(const FrameConstants& constants, const Vec3* rayDirections, int width,
                        int height, uint32_t* words) {
    State& s = *state_;
    // After a failed construction the caller's words are left untouched.
    if (!ok()) return;
    render::KernelInputs in;
    in.constants = &constants;
    in.rayDirections = rayDirections;
    // The shading never reads the gem's buffers when a finder answers every search.
    std::atomic<int> nextRow{0};
    const std::function<void(unsigned)> job = [&](unsigned) {
        EmbreeFinder finder(s.scene, s.faces);
        const render::FrameShading shading(in, &finder);
        alignas(32) RTCRayHit8 packet;
        alignas(32) int valid[kPacket];
        // Threads take rows from a shared counter, so one with cheap rows just takes more of them.
        // A row belongs to a single thread, so words needs no lock. Each thread stops at its first
        // number past the end: with 300 rows and 4 threads the counter finishes at 304.
        for (int y = nextRow++; y < height; y = nextRow++) {
            for (int x0 = 0; x0 < width; x0 += kPacket) {
                // A width of 300 gives 37 full packets and a last one with 4 lanes. The other 4
                // are filled with a dummy ray that is marked invalid.
                const int lanes = std::min(kPacket, width - x0);
                bool any = false;
                for (int lane = 0; lane < kPacket; ++lane) {
                    const render::FrameShading::GemRay r =
                        lane < lanes ? shading.PrimaryGemRay(x0 + lane, y)
                                     : render::FrameShading::GemRay{{0, 0, 0}, {0, 0, 1}, 0, false};
                    // Embree traces the lanes marked -1 and skips those marked 0.
                    valid[lane] = r.nearGem ? -1 : 0;
                    any = any || r.nearGem;
                    packet.ray.org_x[lane] = r.o.x;
                    packet.ray.org_y[lane] = r.o.y;
                    packet.ray.org_z[lane] = r.o.z;
                    packet.ray.dir_x[lane] = r.d.x;
                    packet.ray.dir_y[lane] = r.d.y;
                    packet.ray.dir_z[lane] = r.d.z;
                    packet.ray.tnear[lane] = kHitEpsilon;
                    packet.ray.tfar[lane] = r.limit;
                    packet.ray.time[lane] = 0;
                    packet.ray.mask[lane] = ~0u;
                    packet.ray.id[lane] = 0;
                    packet.ray.flags[lane] = 0;
                    // Embree writes the hit fields only for lanes that hit, so without this reset
                    // a miss would keep the previous packet's hit.
                    packet.hit.geomID[lane] = RTC_INVALID_GEOMETRY_ID;
                }
                if (any) finder.Intersect(valid, &packet);
                for (int lane = 0; lane < lanes; ++lane) {
                    const bool hit = valid[lane] != 0 &&
                                     packet.hit.geomID[lane] != RTC_INVALID_GEOMETRY_ID &&
                                     packet.hit.primID[lane] < s.faces.size();
                    // This must come before Pixel, whose search from outside is answered from
                    // these values. After a hit, tfar holds the hit distance instead of the ray's
                    // limit.
                    finder.SetPrimary(hit, hit ? packet.hit.primID[lane] : 0,
                                      packet.ray.tfar[lane]);
                    words[size_t(y) * size_t(width) + size_t(x0 + lane)] =
                        shading.Pixel(x0 + lane, y);
                }
            }
        }
    };
    s.pool->Run(job);
}

}  // namespace gw::bench
