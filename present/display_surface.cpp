// The display texture, the full-screen quad and the end of every frame.
#include "app/render_app.h"

HRESULT RenderApp::CreateDisplaySurface() { return S_OK; }
void RenderApp::BindQuadShaders() {}
void RenderApp::DrawDisplayAndPresent() {}
