// The idle loop: one waiting message per pass, a frame whenever none waits. It never blocks
// and never sleeps, so frames come as fast as they can be drawn.
#include <windows.h>

#include "app/frame_seam.h"
#include "app/render_app.h"

IdleFrameFunction idleFrame = [](RenderApp& app) { app.RenderFrame(); };

void MessageLoop() {
    MSG msg{};
    RenderApp* app = theApp;
    while (msg.message != WM_QUIT) {
        if (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
        } else {
            idleFrame(*app);
        }
    }
}
