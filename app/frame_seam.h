// What MessageLoop calls when the queue is empty. The program draws a frame; a test puts a
// counting function here to watch the loop without a device.
#pragma once

struct RenderApp;

using IdleFrameFunction = void (*)(RenderApp& app);

// Defaults to calling RenderApp::RenderFrame.
extern IdleFrameFunction idleFrame;
