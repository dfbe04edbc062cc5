// SDL's events turned into window messages.
#pragma once

namespace gw::win32 {

// Moves whatever SDL has seen since the last call (keys, close requests, size changes, X
// windows destroyed from outside) into the thread's queue as window messages. Never blocks;
// does nothing before the first window starts SDL's video.
void PumpSdlEvents();

}  // namespace gw::win32
