// One corner of the full-screen quad: clip-space position and texture coordinate, 20 bytes.
#pragma once

#include <d3dx10math.h>

struct QuadVertex {
    D3DXVECTOR3 position;
    D3DXVECTOR2 texcoord;
};
static_assert(sizeof(QuadVertex) == 20, "the quad's input layout expects 20-byte vertices");

// Drawn as a triangle strip; texcoord (0, 0) is the texture's first row, so row 0 of the
// image lands at the top of the window.
inline constexpr QuadVertex kQuadVertices[4] = {
    {{-1.0f, -1.0f, 0.0f}, {0.0f, 1.0f}},  // bottom left
    {{-1.0f, 1.0f, 0.0f}, {0.0f, 0.0f}},   // top left
    {{1.0f, -1.0f, 0.0f}, {1.0f, 1.0f}},   // bottom right
    {{1.0f, 1.0f, 0.0f}, {1.0f, 0.0f}},    // top right
};
