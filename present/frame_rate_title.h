// The frame-rate counter in the window title: frames counted per interval of just over a
// second, shown as "fps=%d".
#pragma once

#include <windows.h>

// Frames drawn since the title last changed.
extern int frameCount;
// timeGetTime reading taken when the title last changed; 0 at start, so the first frame
// normally sets the title already.
extern DWORD lastTitleTime;

// Counts one frame and, when more than 1000 ms have passed since the last change (the
// difference taken as unsigned 32 bits, so the clock's wrap is harmless), shows the count in
// the title of `window` and starts a new interval.
void UpdateFrameRateTitle(HWND window);
