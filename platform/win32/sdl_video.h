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

// The name of SDL's current video driver ("x11", "wayland", "offscreen", ...) while its video
// subsystem runs, otherwise null. Starts nothing.
const char* RunningVideoDriver();

// True for a driver that shows windows on a real display: false for null and for SDL's
// offscreen and dummy drivers.
bool IsWindowSystem(const char* driver);

}  // namespace gw::win32
