// Gives back everything the record owns, in a fixed order: the models first, the device last
// with its context just before it. Null fields are skipped; every field ends null.
#include "app/render_app.h"
#include "mesh/mesh_model.h"

namespace {

template <typename Interface>
void ReleaseAndClear(Interface*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

void FreeModel(MeshModel*& model) {
    if (model) {
        model->ReleaseResources();
        delete model;
        model = nullptr;
    }
}

}  // namespace

void RenderApp::ReleaseAll() {
    FreeModel(models[0]);
    FreeModel(models[1]);
    // Views may go after their resources: reference counts keep each object alive until its
    // last reference is released.
    ReleaseAndClear(faceBuffer);
    ReleaseAndClear(faceView);
    ReleaseAndClear(outputBuffer);
    ReleaseAndClear(outputView);
    ReleaseAndClear(frameConstantBuffer);
    ReleaseAndClear(triangleVertexView);
    ReleaseAndClear(triangleVertexBuffer);
    ReleaseAndClear(rayView);
    ReleaseAndClear(rayBuffer);
    ReleaseAndClear(displayView);
    ReleaseAndClear(displayTexture);
    ReleaseAndClear(quadSampler);
    ReleaseAndClear(quadVertexBuffer);
    ReleaseAndClear(quadVertexShader);
    ReleaseAndClear(quadPixelShader);
    ReleaseAndClear(rayKernel);
    ReleaseAndClear(quadLayout);
    ReleaseAndClear(swapChain);
    ReleaseAndClear(renderTargetView);
    ReleaseAndClear(depthStencilView);
    ReleaseAndClear(depthTexture);
    ReleaseAndClear(context);
    ReleaseAndClear(device);
}
