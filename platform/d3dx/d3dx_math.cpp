// D3DX 10 math: 4x4 matrices in the row-vector form (p' = p * M, translation in the fourth row),
// planes through three points and the enclosing sphere of a point set.
// Every result is a single-precision value; the inverse and the sphere work in double inside so
// that the rounding happens once, when a result is stored.
#include <d3dx10math.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace {

struct Vec3 {
    float x, y, z;
};

Vec3 Sub(const Vec3& a, const Vec3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
float Dot(const Vec3& a, const Vec3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
Vec3 Cross(const Vec3& a, const Vec3& b) {
    return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// A zero vector stays zero instead of turning into NaNs.
Vec3 Normalize(const Vec3& v) {
    const float length = std::sqrt(Dot(v, v));
    if (!(length > 0.0f)) return {0.0f, 0.0f, 0.0f};
    return {v.x / length, v.y / length, v.z / length};
}

Vec3 FromD3DX(const D3DXVECTOR3& v) { return {v.x, v.y, v.z}; }

}  // namespace

D3DXMATRIX* WINAPI D3DXMatrixIdentity(D3DXMATRIX* pOut) {
    if (!pOut) return nullptr;
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) pOut->m[r][c] = (r == c) ? 1.0f : 0.0f;
    return pOut;
}

// Left-handed camera: the eye looks along +z of view space, up is +y.
D3DXMATRIX* WINAPI D3DXMatrixLookAtLH(D3DXMATRIX* pOut, const D3DXVECTOR3* pEye,
                                      const D3DXVECTOR3* pAt, const D3DXVECTOR3* pUp) {
    if (!pOut || !pEye || !pAt || !pUp) return nullptr;
    const Vec3 eye = FromD3DX(*pEye);
    const Vec3 zAxis = Normalize(Sub(FromD3DX(*pAt), eye));
    const Vec3 xAxis = Normalize(Cross(FromD3DX(*pUp), zAxis));
    const Vec3 yAxis = Cross(zAxis, xAxis);
    const float rows[4][4] = {
        {xAxis.x, yAxis.x, zAxis.x, 0.0f},
        {xAxis.y, yAxis.y, zAxis.y, 0.0f},
        {xAxis.z, yAxis.z, zAxis.z, 0.0f},
        {-Dot(xAxis, eye), -Dot(yAxis, eye), -Dot(zAxis, eye), 1.0f},
    };
    std::memcpy(pOut->m, rows, sizeof(rows));
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixRotationY(D3DXMATRIX* pOut, FLOAT Angle) {
    if (!pOut) return nullptr;
    const float c = std::cos(Angle);
    const float s = std::sin(Angle);
    D3DXMatrixIdentity(pOut);
    pOut->_11 = c;
    pOut->_13 = -s;
    pOut->_31 = s;
    pOut->_33 = c;
    return pOut;
}

D3DXMATRIX* WINAPI D3DXMatrixTranslation(D3DXMATRIX* pOut, FLOAT x, FLOAT y, FLOAT z) {
    if (!pOut) return nullptr;
    D3DXMatrixIdentity(pOut);
    pOut->_41 = x;
    pOut->_42 = y;
    pOut->_43 = z;
    return pOut;
}

// out = m1 * m2 (m1 applied first). The output may be either input.
D3DXMATRIX* WINAPI D3DXMatrixMultiply(D3DXMATRIX* pOut, const D3DXMATRIX* pM1,
                                      const D3DXMATRIX* pM2) {
    if (!pOut || !pM1 || !pM2) return nullptr;
    float product[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) {
            float sum = 0.0f;
            for (int k = 0; k < 4; ++k) sum += pM1->m[r][k] * pM2->m[k][c];
            product[r][c] = sum;
        }
    std::memcpy(pOut->m, product, sizeof(product));
    return pOut;
}

// The output may be the input.
D3DXMATRIX* WINAPI D3DXMatrixTranspose(D3DXMATRIX* pOut, const D3DXMATRIX* pM) {
    if (!pOut || !pM) return nullptr;
    float transposed[4][4];
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) transposed[r][c] = pM->m[c][r];
    std::memcpy(pOut->m, transposed, sizeof(transposed));
    return pOut;
}

// General inverse by cofactors. A singular matrix (determinant 0) gives nullptr and leaves the
// output untouched; the determinant is still stored when asked for.
D3DXMATRIX* WINAPI D3DXMatrixInverse(D3DXMATRIX* pOut, FLOAT* pDeterminant, const D3DXMATRIX* pM) {
    if (!pOut || !pM) return nullptr;
    double a[16];
    for (int i = 0; i < 16; ++i) a[i] = pM->m[i / 4][i % 4];

    double inv[16];
    inv[0] = a[5] * a[10] * a[15] - a[5] * a[11] * a[14] - a[9] * a[6] * a[15] +
             a[9] * a[7] * a[14] + a[13] * a[6] * a[11] - a[13] * a[7] * a[10];
    inv[4] = -a[4] * a[10] * a[15] + a[4] * a[11] * a[14] + a[8] * a[6] * a[15] -
             a[8] * a[7] * a[14] - a[12] * a[6] * a[11] + a[12] * a[7] * a[10];
    inv[8] = a[4] * a[9] * a[15] - a[4] * a[11] * a[13] - a[8] * a[5] * a[15] +
             a[8] * a[7] * a[13] + a[12] * a[5] * a[11] - a[12] * a[7] * a[9];
    inv[12] = -a[4] * a[9] * a[14] + a[4] * a[10] * a[13] + a[8] * a[5] * a[14] -
              a[8] * a[6] * a[13] - a[12] * a[5] * a[10] + a[12] * a[6] * a[9];
    inv[1] = -a[1] * a[10] * a[15] + a[1] * a[11] * a[14] + a[9] * a[2] * a[15] -
             a[9] * a[3] * a[14] - a[13] * a[2] * a[11] + a[13] * a[3] * a[10];
    inv[5] = a[0] * a[10] * a[15] - a[0] * a[11] * a[14] - a[8] * a[2] * a[15] +
             a[8] * a[3] * a[14] + a[12] * a[2] * a[11] - a[12] * a[3] * a[10];
    inv[9] = -a[0] * a[9] * a[15] + a[0] * a[11] * a[13] + a[8] * a[1] * a[15] -
             a[8] * a[3] * a[13] - a[12] * a[1] * a[11] + a[12] * a[3] * a[9];
    inv[13] = a[0] * a[9] * a[14] - a[0] * a[10] * a[13] - a[8] * a[1] * a[14] +
              a[8] * a[2] * a[13] + a[12] * a[1] * a[10] - a[12] * a[2] * a[9];
    inv[2] = a[1] * a[6] * a[15] - a[1] * a[7] * a[14] - a[5] * a[2] * a[15] + a[5] * a[3] * a[14] +
             a[13] * a[2] * a[7] - a[13] * a[3] * a[6];
    inv[6] = -a[0] * a[6] * a[15] + a[0] * a[7] * a[14] + a[4] * a[2] * a[15] -
             a[4] * a[3] * a[14] - a[12] * a[2] * a[7] + a[12] * a[3] * a[6];
    inv[10] = a[0] * a[5] * a[15] - a[0] * a[7] * a[13] - a[4] * a[1] * a[15] +
              a[4] * a[3] * a[13] + a[12] * a[1] * a[7] - a[12] * a[3] * a[5];
    inv[14] = -a[0] * a[5] * a[14] + a[0] * a[6] * a[13] + a[4] * a[1] * a[14] -
              a[4] * a[2] * a[13] - a[12] * a[1] * a[6] + a[12] * a[2] * a[5];
    inv[3] = -a[1] * a[6] * a[11] + a[1] * a[7] * a[10] + a[5] * a[2] * a[11] -
             a[5] * a[3] * a[10] - a[9] * a[2] * a[7] + a[9] * a[3] * a[6];
    inv[7] = a[0] * a[6] * a[11] - a[0] * a[7] * a[10] - a[4] * a[2] * a[11] + a[4] * a[3] * a[10] +
             a[8] * a[2] * a[7] - a[8] * a[3] * a[6];
    inv[11] = -a[0] * a[5] * a[11] + a[0] * a[7] * a[9] + a[4] * a[1] * a[11] - a[4] * a[3] * a[9] -
              a[8] * a[1] * a[7] + a[8] * a[3] * a[5];
    inv[15] = a[0] * a[5] * a[10] - a[0] * a[6] * a[9] - a[4] * a[1] * a[10] + a[4] * a[2] * a[9] +
              a[8] * a[1] * a[6] - a[8] * a[2] * a[5];

    const double determinant = a[0] * inv[0] + a[1] * inv[4] + a[2] * inv[8] + a[3] * inv[12];
    if (pDeterminant) *pDeterminant = static_cast<float>(determinant);
    if (determinant == 0.0 || !std::isfinite(determinant)) return nullptr;
    for (int i = 0; i < 16; ++i) pOut->m[i / 4][i % 4] = static_cast<float>(inv[i] / determinant);
    return pOut;
}

// n = normalise((P1 - P0) x (P2 - P0)), d = -(n . P0). Corners on one line (a zero cross product)
// give the all-zero plane (0, 0, 0, 0), which contains no triangle and which a ray test can spot.
D3DXPLANE* WINAPI D3DXPlaneFromPoints(D3DXPLANE* pOut, const D3DXVECTOR3* pV1,
                                      const D3DXVECTOR3* pV2, const D3DXVECTOR3* pV3) {
    if (!pOut || !pV1 || !pV2 || !pV3) return nullptr;
    const Vec3 p0 = FromD3DX(*pV1);
    const Vec3 n = Normalize(Cross(Sub(FromD3DX(*pV2), p0), Sub(FromD3DX(*pV3), p0)));
    if (n.x == 0.0f && n.y == 0.0f && n.z == 0.0f) {
        *pOut = D3DXPLANE(0.0f, 0.0f, 0.0f, 0.0f);
        return pOut;
    }
    *pOut = D3DXPLANE(n.x, n.y, n.z, -Dot(n, p0));
    return pOut;
}

// Centre: the middle of the bounding box. Radius: the farthest point's distance from it, rounded
// up to the next float so that every point lies inside also after rounding.
HRESULT WINAPI D3DXComputeBoundingSphere(const D3DXVECTOR3* pFirstPosition, DWORD NumVertices,
                                         DWORD dwStride, D3DXVECTOR3* pCenter, FLOAT* pRadius) {
    if (!pFirstPosition || !pCenter || !pRadius || dwStride < sizeof(D3DXVECTOR3))
        return E_INVALIDARG;
    const auto* bytes = reinterpret_cast<const unsigned char*>(pFirstPosition);
    auto pointAt = [&](DWORD i) {
        D3DXVECTOR3 p;
        std::memcpy(&p, bytes + static_cast<size_t>(i) * dwStride, sizeof(p));
        return p;
    };
    if (NumVertices == 0) {
        *pCenter = D3DXVECTOR3(0.0f, 0.0f, 0.0f);
        *pRadius = 0.0f;
        return S_OK;
    }

    double lo[3], hi[3];
    {
        const D3DXVECTOR3 p = pointAt(0);
        lo[0] = hi[0] = p.x;
        lo[1] = hi[1] = p.y;
        lo[2] = hi[2] = p.z;
    }
    for (DWORD i = 1; i < NumVertices; ++i) {
        const D3DXVECTOR3 p = pointAt(i);
        const double c[3] = {p.x, p.y, p.z};
        for (int k = 0; k < 3; ++k) {
            if (c[k] < lo[k]) lo[k] = c[k];
            if (c[k] > hi[k]) hi[k] = c[k];
        }
    }
    const D3DXVECTOR3 centre(static_cast<float>((lo[0] + hi[0]) * 0.5),
                             static_cast<float>((lo[1] + hi[1]) * 0.5),
                             static_cast<float>((lo[2] + hi[2]) * 0.5));
    double farthest = 0.0;
    for (DWORD i = 0; i < NumVertices; ++i) {
        const D3DXVECTOR3 p = pointAt(i);
        const double dx = static_cast<double>(p.x) - centre.x;
        const double dy = static_cast<double>(p.y) - centre.y;
        const double dz = static_cast<double>(p.z) - centre.z;
        const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        if (distance > farthest) farthest = distance;
    }
    float radius = static_cast<float>(farthest);
    if (static_cast<double>(radius) < farthest)
        radius = std::nextafter(radius, std::numeric_limits<float>::infinity());
    *pCenter = centre;
    *pRadius = radius;
    return S_OK;
}
