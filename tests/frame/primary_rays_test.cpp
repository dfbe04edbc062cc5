// Primary-ray directions: one per pixel, top row first, no half-pixel offset, constant z.
#include <gtest/gtest.h>

#include <vector>

#include "mesh/array_sizes.h"
#include "raytrace/primary_rays.h"

namespace {

// Checks FillPrimaryRays against directions worked out by hand, and PixelArrayBytes at the limits
// of 32-bit sizes. A ray is a point on the plane z = 0 minus the origin, where the point for a
// column and row is x = -1 + 2 * column / width and y = 1 - 2 * row / height. With this origin the
// subtraction leaves x and y alone and gives z = 5.
const D3DXVECTOR3 kRayOrigin(0.0f, 0.0f, -5.0f);

std::vector<D3DXVECTOR3> Rays(int width, int height, const D3DXVECTOR3& origin = kRayOrigin) {
    // The cast comes before the product, so the element count is computed in size_t and not in
    // int.
    std::vector<D3DXVECTOR3> rays(static_cast<size_t>(width) * height);
    FillPrimaryRays(rays.data(), width, height, origin);
    return rays;
}

void ExpectRay(const D3DXVECTOR3& ray, float x, float y, float z) {
    // Allows a few units in the last place, since fractions such as 2 / 261 have no exact float
    // form.
    EXPECT_FLOAT_EQ(ray.x, x);
    EXPECT_FLOAT_EQ(ray.y, y);
    EXPECT_FLOAT_EQ(ray.z, z);
}

TEST(PrimaryRays, WorkedFourByTwoExample) {
    const float expected[2][4][2] = {
        {{-1.0f, 1.0f}, {-0.5f, 1.0f}, {0.0f, 1.0f}, {0.5f, 1.0f}},
        {{-1.0f, 0.0f}, {-0.5f, 0.0f}, {0.0f, 0.0f}, {0.5f, 0.0f}},
    };
    const auto rays = Rays(4, 2);
    for (int row = 0; row < 2; ++row) {
        for (int column = 0; column < 4; ++column) {
            SCOPED_TRACE(testing::Message() << "row " << row << " column " << column);
            // Row 1, column 3 gives x = -1 + 6 / 4 = 0.5 and y = 1 - 2 / 2 = 0.
            const auto& ray = rays[row * 4 + column];
            // Exact: every value here is representable.
            EXPECT_EQ(ray.x, expected[row][column][0]);
            EXPECT_EQ(ray.y, expected[row][column][1]);
            EXPECT_EQ(ray.z, 5.0f);
        }
    }
}

TEST(PrimaryRays, CornersAndRowStartsOfTheStandardClientArea) {
    const int width = 284, height = 261;
    const auto rays = Rays(width, height);
    ExpectRay(rays[0], -1.0f, 1.0f, 5.0f);                        // top left
    ExpectRay(rays[width - 1], 1.0f - 2.0f / width, 1.0f, 5.0f);  // end of row 0, never +1
    ExpectRay(rays[width], -1.0f, 1.0f - 2.0f / height, 5.0f);    // start of row 1
    ExpectRay(rays[rays.size() - 1], 1.0f - 2.0f / width, -1.0f + 2.0f / height, 5.0f);
    for (const auto& ray : rays) ASSERT_EQ(ray.z, 5.0f);  // one z for every pixel
}

TEST(PrimaryRays, AreTheVectorsFromTheOriginToThePlanePoints) {
    // All three components are non-zero, so a missing or reversed subtraction shows on every axis.
    const D3DXVECTOR3 origin(0.25f, -0.5f, -3.0f);
    const auto rays = Rays(8, 4, origin);
    const auto& ray = rays[2 * 8 + 6];  // row 2, column 6: the point (0.5, 0, 0)
    ExpectRay(ray, 0.5f - 0.25f, 0.0f + 0.5f, 3.0f);
}

TEST(PixelArrayBytes, RefusesSizesThatDoNotFitIn32Bits) {
    using gw::mesh::PixelArrayBytes;
    struct Case {
        int width, height;
        uint32_t elementSize;
        bool fits;
        uint32_t bytes;
    } cases[] = {
        {284, 261, 12, true, 284u * 261u * 12u},
        {284, 261, 4, true, 284u * 261u * 4u},
        {0, 261, 12, true, 0},
        {65536, 65536, 1, false, 0},  // exactly 2^32
        {65535, 65537, 1, true, 4294967295u},
        {40000, 40000, 12, false, 0},  // wraps to a small number in 32-bit arithmetic
        {-1, 10, 4, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height << " x " << c.elementSize);
        // A non-zero start value proves that the zero-width case really writes 0.
        uint32_t bytes = 12345;
        EXPECT_EQ(PixelArrayBytes(c.width, c.height, c.elementSize, &bytes), c.fits);
        // After a refusal the output value is left unchecked; callers may rely on the returned
        // flag only.
        if (c.fits) {
            EXPECT_EQ(bytes, c.bytes);
        }
    }
}

}  // namespace
