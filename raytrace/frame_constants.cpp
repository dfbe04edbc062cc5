// The view matrix, the animation step and the constants of each frame. The animation counts
// frames, not time: the first model turns by 0.1 rad and the second drifts 0.01 along x per
// written frame.
#include "raytrace/frame_constants.h"

#include <algorithm>
#include <cstring>

#include "app/render_app.h"
#include "mesh/mesh_model.h"

FLOAT rotationAngle = 0.0f;

namespace {

// Adds a double step to a float and rounds the sum back to single precision.
FLOAT StepInDouble(FLOAT value, double step) {
    return static_cast<FLOAT>(static_cast<double>(value) + step);
}

// The inverse of `m`, transposed, into `out`.
void StoreInverseTransposed(D3DXMATRIX* out, const D3DXMATRIX& m) {
    D3DXMatrixInverse(out, nullptr, &m);
    D3DXMatrixTranspose(out, out);
}

}  // namespace

void RenderApp::BuildViewMatrix(D3DXMATRIX* view) const {
    const D3DXVECTOR3 at(0.0f, 0.0f, 0.0f);
    const D3DXVECTOR3 up(0.0f, 1.0f, 0.0f);
    D3DXMatrixLookAtLH(view, &eye, &at, &up);
}

void RenderApp::UpdateFrameConstants(const D3DXMATRIX& view) {
    D3D11_MAPPED_SUBRESOURCE mapped{};
    // No buffer this frame: the animation waits and the kernel sees the previous record.
    if (FAILED(context->Map(frameConstantBuffer, 0, D3D11_MAP_WRITE_DISCARD, 0, &mapped))) return;

    MeshModel& gem = *models[0];
    MeshModel& other = *models[1];
    FrameConstants record{};  // padding goes out as zeros

    record.models[0].position = gem.position;
    record.models[1].position = other.position;  // before this frame's step
    other.position.x = StepInDouble(other.position.x, 0.01);
    record.models[0].radius = gem.radius;
    record.models[1].radius = other.radius;

    rotationAngle = StepInDouble(rotationAngle, 0.1);
    D3DXMATRIX rotation;
    D3DXMatrixRotationY(&rotation, rotationAngle);
    D3DXMATRIX gemTranslation;
    D3DXMatrixTranslation(&gemTranslation, gem.position.x, gem.position.y, gem.position.z);
    // Turn about the model's own origin, then move it into place.
    D3DXMatrixMultiply(&gem.world, &rotation, &gemTranslation);
    record.models[0].world = gem.world;
    D3DXMatrixTranspose(&record.models[0].world, &record.models[0].world);

    D3DXMatrixTranslation(&other.world, other.position.x, other.position.y, other.position.z);
    record.models[1].world = other.world;
    D3DXMatrixTranspose(&record.models[1].world, &record.models[1].world);

    StoreInverseTransposed(&record.models[0].worldInverse, gem.world);
    StoreInverseTransposed(&record.models[1].worldInverse, other.world);
    StoreInverseTransposed(&record.viewInverse, view);
    record.zeroVector = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
    record.sceneVector = sceneVector;
    record.width = width;

    // Bounded by what the map reports as writable.
    std::memcpy(mapped.pData, &record, std::min<size_t>(sizeof(record), mapped.RowPitch));
    context->Unmap(frameConstantBuffer, 0);
}
