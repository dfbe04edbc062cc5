// The ray kernel, its primary-ray, output and frame-constant buffers.
#include "app/render_app.h"

HRESULT RenderApp::CreateRayKernelBuffers() { return S_OK; }
