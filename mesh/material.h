// One material of an MTL file: name, colours, texture file and view, face count.
#pragma once

#include <windows.h>
#include <d3d11.h>
#include <d3dx10math.h>

struct Material {
    char name[110];
    D3DXVECTOR4 ambient;
    D3DXVECTOR4 diffuse;
    D3DXVECTOR4 specular;
    char textureFile[110];
    ID3D11ShaderResourceView* textureView;
    UINT faceCount;

    Material();
    ~Material();
    Material(const Material&) = delete;
    Material& operator=(const Material&) = delete;
};
