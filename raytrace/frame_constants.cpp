// The view matrix, the animation step and the constants of each frame.
#include "app/render_app.h"

void RenderApp::BuildViewMatrix(D3DXMATRIX*) const {}
void RenderApp::UpdateFrameConstants(const D3DXMATRIX&) {}
