// One frame: view, quad shaders, kernel, constants, dispatch and read-back, draw and present.
// Later stages run even when an earlier one could not do its work.
#include "app/render_app.h"

void RenderApp::RenderFrame() {
    D3DXMATRIX view;
    BuildViewMatrix(&view);
    BindQuadShaders();
    SelectRayKernel();
    UpdateFrameConstants(view);
    DispatchRayKernel();
    ReadBackToDisplay();
    DrawDisplayAndPresent();
}
