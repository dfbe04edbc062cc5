// Process start and end: the command line's --help and --version, the one RenderApp, the
// window, the start-up stages, the loop. The exit code is 1 when the window or the start-up
// fails, so scripts see the failure.
#include <windows.h>

#include "app/program_options.h"
#include "app/render_app.h"

RenderApp* theApp = nullptr;

HRESULT InitDevice() {
    // Each stage shows its own message, if it has one; the first failure ends start-up.
    HRESULT (RenderApp::*const stages[])
    () = {
        &RenderApp::CreateDeviceAndTargets,
        &RenderApp::CreateDisplaySurface,
        &RenderApp::CreateRayKernelBuffers,
        &RenderApp::CreateSceneBuffers,
    };
    for (auto stage : stages) {
        if (FAILED((theApp->*stage)())) return E_FAIL;
    }
    return S_OK;
}

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR commandLine, int) {
    int exitCode = 1;
    if (AnswerCommandLine(commandLine, &exitCode)) return exitCode;  // no arguments: go on
    theApp = new RenderApp();
    if (SUCCEEDED(InitWindow(instance)) && SUCCEEDED(InitDevice())) {
        MessageLoop();
        exitCode = 0;
    }
    // Direct3D objects and models are left to the end of the process; only the record goes.
    delete theApp;
    theApp = nullptr;
    return exitCode;
}
