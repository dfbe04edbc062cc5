// The multimedia millisecond clock: 32 bits that wrap about every 49.7 days. Tests may put
// their own clock in its place.
#include <SDL.h>

#include <mmsystem.h>

#include <glintwork_hooks.h>

#include <utility>

namespace {

std::function<uint32_t()>& SubstituteClock() {
    static std::function<uint32_t()> clock;
    return clock;
}

}  // namespace

namespace gw::hooks {

void SetClock(std::function<uint32_t()> clock) { SubstituteClock() = std::move(clock); }

}  // namespace gw::hooks

DWORD WINAPI timeGetTime() {
    if (SubstituteClock()) return SubstituteClock()();
    // Truncation to 32 bits is the wrap.
    return static_cast<DWORD>(SDL_GetTicks64());
}
