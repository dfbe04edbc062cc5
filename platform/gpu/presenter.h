// Showing an image in a window: the window's surface and swapchain, and per frame a scaled
// copy of the image onto the next swapchain image, then presentation. A frame that cannot be
// shown still has its recorded work submitted.
#pragma once

#include "gpu/resources.h"

#include <memory>
#include <string>

namespace gw::gpu {

enum class PresentStatus {
    Shown,     // the image is on its way to the window
    Occluded,  // the window has no area (minimised); nothing shown, not a failure
    Failed,    // this frame was not shown; the swapchain is rebuilt for the next one
};

class Presenter {
  public:
    struct State;
    explicit Presenter(std::unique_ptr<State> state);
    ~Presenter();  // waits for the GPU before the swapchain goes
    Presenter(const Presenter&) = delete;
    Presenter& operator=(const Presenter&) = delete;

    // Submits everything recorded so far with a copy of `source` (a colour image) over the
    // window, and presents it.
    PresentStatus Present(const Image& source, std::string* error);

  private:
    std::unique_ptr<State> state_;
};

}  // namespace gw::gpu
