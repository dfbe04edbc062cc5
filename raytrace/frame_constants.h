// The ray kernel's constant record (constant-buffer slot 0), filled once per frame, and the
// animation state behind it. Matrices are stored transposed, so that the kernel's default
// column-major packing reads them back as the matrices themselves.
#pragma once

#include <cstddef>

#include <d3dx10math.h>

// One model as the kernel sees it; 160 bytes, ten 16-byte registers.
struct ModelConstants {
    D3DXVECTOR3 position;     // 0
    FLOAT unused0;            // 12, padding
    FLOAT radius;             // 16
    FLOAT unused1[3];         // 20, padding
    D3DXMATRIX world;         // 32, transposed
    D3DXMATRIX worldInverse;  // 96, transposed
};

// The whole record; 416 bytes, 26 registers.
struct FrameConstants {
    ModelConstants models[2];  // 0 and 160
    D3DXMATRIX viewInverse;    // 320, transposed
    D3DXVECTOR3 zeroVector;    // 384, always (0, 0, 0)
    FLOAT unused2;             // 396, padding
    D3DXVECTOR3 sceneVector;   // 400
    INT width;                 // 412, client width in pixels
};

static_assert(sizeof(ModelConstants) == 160);
static_assert(offsetof(ModelConstants, position) == 0);
static_assert(offsetof(ModelConstants, radius) == 16);
static_assert(offsetof(ModelConstants, world) == 32);
static_assert(offsetof(ModelConstants, worldInverse) == 96);
static_assert(sizeof(FrameConstants) == 416);
static_assert(offsetof(FrameConstants, models) == 0);
static_assert(offsetof(FrameConstants, models) + sizeof(ModelConstants) == 160);
static_assert(offsetof(FrameConstants, viewInverse) == 320);
static_assert(offsetof(FrameConstants, zeroVector) == 384);
static_assert(offsetof(FrameConstants, sceneVector) == 400);
static_assert(offsetof(FrameConstants, width) == 412);

// Rotation of the first model about y, in radians; 0 at start, advanced by 0.1 in every frame
// whose constants are written, never reduced.
extern FLOAT rotationAngle;
