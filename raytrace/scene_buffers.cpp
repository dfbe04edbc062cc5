// The two models and the first model's triangles as the kernel sees them.
#include "app/render_app.h"

HRESULT RenderApp::CreateSceneBuffers() { return S_OK; }
