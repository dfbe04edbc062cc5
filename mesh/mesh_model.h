// One loaded model: counts, CPU arrays, materials, raster objects and placement.
#pragma once

#include <windows.h>
#include <d3d11.h>
#include <d3dx10math.h>

#include "mesh/face_losses.h"
#include "mesh/material.h"
#include "mesh/mesh_vertex.h"

struct MeshModel {
    UINT vertexCount;
    UINT faceCount;
    ID3D11Buffer* vertexBuffer;
    ID3D11Buffer** indexBuffers;
    ID3D11InputLayout* inputLayout;
    ID3D11VertexShader* vertexShader;
    ID3D11PixelShader* pixelShader;
    ID3D11Buffer* constantBufferA;
    ID3D11Buffer* constantBufferB;
    UINT materialCount;
    Material* materials;
    ID3D11SamplerState* sampler;
    D3DXVECTOR3 position;
    D3DXMATRIX world;
    MeshVertex* vertices;
    D3DXVECTOR3* positions;
    D3DXVECTOR3* normals;
    D3DXVECTOR2* texcoords;
    INT** faceIndices;
    FLOAT radius;
    ID3D11Device* device;
    ID3D11DeviceContext* context;
    // Entries of `normals` and `texcoords` (the "vn" and "vt" entries), for tools and tests.
    UINT normalCount;
    UINT texcoordCount;
    // What the last LoadObj lost to the reader's rules, for the warnings.
    FaceLosses faceLosses;

    MeshModel();
    HRESULT Init(ID3D11Device* device, ID3D11DeviceContext* context, const char* fileName);
    void ReleaseResources();

    // The steps of Init, for tools that load a model without its raster shaders:
    // Attach borrows the device and context; LoadGeometry runs LoadObj and shows the
    // load-failure message when it fails, or writes a warning line on standard error for each
    // kind of face the model lost.
    void Attach(ID3D11Device* device, ID3D11DeviceContext* context);
    HRESULT LoadGeometry(const char* fileName);

    HRESULT CreateShaders();                                         // mesh/mesh_shaders.cpp
    HRESULT LoadObj(const char* fileName);                           // mesh/obj_reader.cpp
    HRESULT LoadMtl(const char* fileName, Material** materialsOut);  // mesh/mtl_reader.cpp
};
