// Device, swap chain, render target, depth buffer, viewport and rasterizer state.
#include "app/render_app.h"

HRESULT RenderApp::CreateDeviceAndTargets() { return S_OK; }
