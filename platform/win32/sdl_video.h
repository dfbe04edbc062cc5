// SDL's video subsystem, started on first use, and what its driver says about the window system.
#pragma once

namespace gw::win32 {

// Starts SDL's video subsystem on first use: the driver SDL_VIDEODRIVER names; else the display
// that DISPLAY or WAYLAND_DISPLAY names; else, with no display named, SDL's offscreen driver.
// False when that choice cannot be started (a named display that cannot be opened included).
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
