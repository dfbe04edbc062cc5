// Primary-ray directions: one per client-area pixel, top row first, computed once at
// start-up and uploaded as the kernel's ray buffer.
#pragma once

#include <d3dx10math.h>

// Writes width x height directions into `rays`: element i * width + j is the unnormalised
// vector from `rayOrigin` to the point (2j/width - 1, 1 - 2i/height, 0) of the plane z = 0.
// No half-pixel offset: column 0 is x = -1, row 0 is y = +1.
void FillPrimaryRays(D3DXVECTOR3* rays, int width, int height, const D3DXVECTOR3& rayOrigin);
