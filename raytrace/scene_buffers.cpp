// The last start-up stage: both models, the second one's place in the scene, and the first
// model's triangles as the kernel sees them (its vertex positions and one FaceRecord per face).
#include <vector>

#include "app/render_app.h"
#include "app/start_up_step.h"
#include "mesh/array_sizes.h"
#include "mesh/mesh_model.h"
#include "raytrace/face_record.h"
#include "raytrace/structured_buffer.h"

std::vector<FaceRecord> BuildFaceRecords(const MeshModel& model, UINT faceCount) {
    // The tail that no material fills keeps this record, which the kernel never hits.
    const FaceRecord empty = {{0, 0, 0}, D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f)};
    std::vector<FaceRecord> records(faceCount, empty);
    size_t k = 0;
    for (UINT m = 0; m < model.materialCount && k < faceCount; ++m) {
        const UINT faces = model.materials[m].faceCount;
        if (faces == 0 || !model.faceIndices || !model.faceIndices[m]) continue;
        const INT* corners = model.faceIndices[m];
        for (UINT t = 0; t < faces && k < faceCount; ++t, ++k) {
            FaceRecord& record = records[k];
            bool inRange = true;
            for (int c = 0; c < 3; ++c) {
                record.indices[c] = corners[3 * t + c];
                inRange = inRange && record.indices[c] >= 0 &&
                          static_cast<UINT>(record.indices[c]) < model.vertexCount;
            }
            if (!inRange) {  // a loaded model never has these; keep such a record harmless
                record = empty;
                continue;
            }
            D3DXPlaneFromPoints(&record.plane, &model.vertices[record.indices[0]].position,
                                &model.vertices[record.indices[1]].position,
                                &model.vertices[record.indices[2]].position);
        }
    }
    return records;
}

namespace {

constexpr const char* kStage = "glintwork: scene buffers";

}  // namespace

HRESULT RenderApp::CreateSceneBuffers() {
    // Both records exist before either model is read.
    models[0] = new MeshModel();
    models[1] = new MeshModel();
    // Each model shows its own message when it fails; the second is not read after the first
    // failed.
    if (FAILED(models[0]->Init(device, context, "gem.obj"))) return E_FAIL;
    if (FAILED(models[1]->Init(device, context, "case.obj"))) return E_FAIL;
    models[1]->position = D3DXVECTOR3(-0.2f, 0.0f, 0.6f);

    const MeshModel& gem = *models[0];
    if (!gw::mesh::ByteSizeFits(gem.vertexCount, sizeof(D3DXVECTOR3)))
        return StartUpStepFailed(kStage, "triangle vertex array size");
    {
        // One 12-byte position per vertex, in file order.
        const std::vector<D3DXVECTOR3> corners(gem.positions, gem.positions + gem.vertexCount);
        if (FAILED(CreateStructuredBuffer(device, corners.data(), gem.vertexCount,
                                          sizeof(D3DXVECTOR3), &triangleVertexBuffer,
                                          &triangleVertexView)))
            return StartUpStepFailed(
                kStage, triangleVertexBuffer ? "triangleVertexView" : "triangleVertexBuffer");
    }

    if (!gw::mesh::ByteSizeFits(gem.faceCount, sizeof(FaceRecord)))
        return StartUpStepFailed(kStage, "face record array size");
    {
        const std::vector<FaceRecord> faces = BuildFaceRecords(gem, gem.faceCount);
        if (FAILED(CreateStructuredBuffer(device, faces.data(), gem.faceCount, sizeof(FaceRecord),
                                          &faceBuffer, &faceView)))
            return StartUpStepFailed(kStage, faceBuffer ? "faceView" : "faceBuffer");
    }
    return S_OK;
}
