// The "fps=%d" title, updated about once a second from the millisecond clock.
#include "present/frame_rate_title.h"

#include <mmsystem.h>

#include <cstdio>

int frameCount = 0;
DWORD lastTitleTime = 0;

void UpdateFrameRateTitle(HWND window) {
    ++frameCount;
    char title[32];
    std::snprintf(title, sizeof(title), "fps=%d", frameCount);
    // Unsigned difference: still right after the 32-bit clock wraps.
    const DWORD elapsed = timeGetTime() - lastTitleTime;
    if (elapsed > 1000) {
        // A second, fresh reading starts the next interval.
        lastTitleTime = timeGetTime();
        SetWindowTextA(window, title);
        frameCount = 0;
    }
}
