// One vertex of a model as the raster pipeline reads it: 32 bytes.
#pragma once

#include <d3dx10math.h>

struct MeshVertex {
    D3DXVECTOR3 position;
    D3DXVECTOR3 normal;
    D3DXVECTOR2 texcoord;
};
static_assert(sizeof(MeshVertex) == 32);
