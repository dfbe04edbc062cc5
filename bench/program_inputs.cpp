// Copies of what the program's kernel reads (see program_inputs.h).
#include "bench/program_inputs.h"

#include "mesh/mesh_model.h"

namespace gw::bench {

// Copies a buffer of the program out through `staging` (same size, CPU-readable).
bool ReadInto(ID3D11Buffer* staging, ID3D11Buffer* source, std::vector<uint8_t>* bytes) {
    theApp->context->CopyResource(staging, source);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    if (FAILED(theApp->context->Map(staging, 0, D3D11_MAP_READ, 0, &mapped))) return false;
    D3D11_BUFFER_DESC desc{};
    staging->GetDesc(&desc);
    const auto* p = static_cast<const uint8_t*>(mapped.pData);
    bytes->assign(p, p + desc.ByteWidth);
    theApp->context->Unmap(staging, 0);
    return true;
}

ID3D11Buffer* StagingFor(ID3D11Buffer* source) {
    D3D11_BUFFER_DESC desc{};
    source->GetDesc(&desc);
    desc.Usage = D3D11_USAGE_STAGING;
    desc.BindFlags = 0;
    desc.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    desc.MiscFlags = 0;
    ID3D11Buffer* staging = nullptr;
    theApp->device->CreateBuffer(&desc, nullptr, &staging);
    return staging;
}

// The record the last frame wrote, rebuilt from the program's state the way it builds it.
FrameConstants ConstantsOfLastFrame() {
    FrameConstants record{};
    for (int k = 0; k < 2; ++k) {
        const MeshModel& model = *theApp->models[k];
        record.models[k].position = model.position;
        record.models[k].radius = model.radius;
        record.models[k].world = model.world;
        D3DXMatrixTranspose(&record.models[k].world, &record.models[k].world);
        D3DXMatrixInverse(&record.models[k].worldInverse, nullptr, &model.world);
        D3DXMatrixTranspose(&record.models[k].worldInverse, &record.models[k].worldInverse);
    }
    D3DXMATRIX view;
    theApp->BuildViewMatrix(&view);
    D3DXMatrixInverse(&record.viewInverse, nullptr, &view);
    D3DXMatrixTranspose(&record.viewInverse, &record.viewInverse);
    record.sceneVector = theApp->sceneVector;
    record.width = theApp->width;
    return record;
}

}  // namespace gw::bench
