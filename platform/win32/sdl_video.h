// SDL's video subsystem, started on first use, and what its driver says about the window system.
#pragma once

namespace gw::win32 {

// Starts SDL's video subsystem on first use: the system's display when there is one,
// otherwise SDL's offscreen driver. False if no video driver at all can be started.
bool EnsureVideo();

// True when windows are real (an X11 or Wayland display), false on the offscreen fallback,
// where no Vulkan surface can be made and presentation renders into the layer's own image.
// Starts the video subsystem if it has not started yet.
bool HasDisplay();

}  // namespace gw::win32
