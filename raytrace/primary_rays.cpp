// One direction per pixel, top row first, in single precision.
#include "raytrace/primary_rays.h"

// Fills the whole array in one pass, with no normalisation.
void FillPrimaryRays(D3DXVECTOR3* rays, int width, int height, const D3DXVECTOR3& rayOrigin) {
    const float widthF = static_cast<float>(width);
    const float heightF = static_cast<float>(height);
    for (int i = 0; i < height; ++i) {
        // With height 4, rows 0 to 3 give v = 1, 0.5, 0 and -0.5, so -1 is never reached.
        const float v = -((static_cast<float>(i) / heightF) * 2.0f - 1.0f);
        for (int j = 0; j < width; ++j) {
            const float u = (static_cast<float>(j) / widthF) * 2.0f - 1.0f;
            rays[i * width + j] = D3DXVECTOR3(u - rayOrigin.x, v - rayOrigin.y, 0.0f - rayOrigin.z);
        }
    }
}
