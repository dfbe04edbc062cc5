// A peer of the ray kernel on the CPU: the reference's frame, camera and shading
// (tests/render/cpu_renderer.h), with the gem traced by Embree 3 instead of a scan over its
// faces. The gem's BVH is built once; every frame's pixels are shared by a pool of threads
// kept for the peer's life, each taking the next row not yet taken and tracing its primary
// rays eight at a time as one packet; the rays inside the gem go one at a time.
#pragma once

#include <memory>
#include <vector>

#include "tests/render/cpu_renderer.h"

namespace gw::bench {

class EmbreePeer {
  public:
    // The gem of `positions` and `faces` (model space), traced by `threads` threads (0: one
    // per core, the calling thread among them).
    EmbreePeer(const std::vector<render::Vec3>& positions,
               const std::vector<render::GemFace>& faces, unsigned threads = 0);
    ~EmbreePeer();
    EmbreePeer(const EmbreePeer&) = delete;
    EmbreePeer& operator=(const EmbreePeer&) = delete;

    // False, with the reason, when Embree could not make the device or the scene.
    bool ok() const;
    const char* error() const;
    unsigned threads() const;

    // One frame: `constants` and the primary-ray directions as the kernel reads them
    // (width x height, top row first) into `words`, the kernel's output words.
    void Render(const FrameConstants& constants, const render::Vec3* rayDirections, int width,
                int height, uint32_t* words);

  private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace gw::bench
