// The kernel's bindings and dispatch, and the read-back into the display texture.
#include "app/render_app.h"

void RenderApp::SelectRayKernel() {}
void RenderApp::DispatchRayKernel() {}
void RenderApp::ReadBackToDisplay() {}
