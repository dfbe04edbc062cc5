// Placeholder until the mesh subsystem lands.
#include "mesh/mesh_model.h"

#include <cstring>

Material::Material() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
Material::~Material() {}
MeshModel::MeshModel() { std::memset(static_cast<void*>(this), 0, sizeof(*this)); }
HRESULT MeshModel::Init(ID3D11Device*, ID3D11DeviceContext*, const char*) { return S_OK; }
void MeshModel::ReleaseResources() {}
