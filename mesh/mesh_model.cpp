// A model's lifetime: creation with every field zero, Init (shaders first, then the model file),
// and the release of everything the model owns.
#include "mesh/mesh_model.h"

#include <cstdio>
#include <cstring>

namespace {

template <typename T>
void ReleaseAndClear(T*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

}  // namespace

MeshModel::MeshModel() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }

void MeshModel::Attach(ID3D11Device* device_, ID3D11DeviceContext* context_) {
    // Borrowed from the application: no reference is taken.
    device = device_;
    context = context_;
}

HRESULT MeshModel::LoadGeometry(const char* fileName) {
    if (FAILED(LoadObj(fileName))) {
        MessageBoxW(nullptr, L"メッシュ作成失敗", nullptr, MB_OK);
        return E_FAIL;
    }
    for (const gw::mesh::FaceLossWarning& warning :
         gw::mesh::FaceLossWarnings(faceLosses, fileName, faceCount, materialCount))
        std::fprintf(stderr, "glintwork: warning: %s\n", warning.text.c_str());
    return S_OK;
}

HRESULT MeshModel::Init(ID3D11Device* device_, ID3D11DeviceContext* context_,
                        const char* fileName) {
    Attach(device_, context_);
    // Without its shaders the model file is not even opened.
    if (FAILED(CreateShaders())) {
        MessageBoxW(nullptr, L"メッシュ用シェーダー作成失敗", nullptr, MB_OK);
        return E_FAIL;
    }
    return LoadGeometry(fileName);
}

void MeshModel::ReleaseResources() {
    delete[] positions;
    positions = nullptr;
    delete[] normals;
    normals = nullptr;
    delete[] texcoords;
    texcoords = nullptr;
    delete[] vertices;
    vertices = nullptr;

    // The two tables were made with the material count of their time; it does not change later.
    const UINT tableCount = materialCount;
    if (materials) {
        delete[] materials;  // each record releases its texture view
        materials = nullptr;
    }
    if (indexBuffers) {
        for (UINT k = 0; k < tableCount; ++k) ReleaseAndClear(indexBuffers[k]);
        delete[] indexBuffers;
        indexBuffers = nullptr;
    }
    if (faceIndices) {
        for (UINT k = 0; k < tableCount; ++k) delete[] faceIndices[k];
        delete[] faceIndices;
        faceIndices = nullptr;
    }

    ReleaseAndClear(constantBufferA);
    ReleaseAndClear(constantBufferB);
    ReleaseAndClear(vertexShader);
    ReleaseAndClear(pixelShader);
    ReleaseAndClear(vertexBuffer);
    ReleaseAndClear(inputLayout);
    ReleaseAndClear(sampler);
}
