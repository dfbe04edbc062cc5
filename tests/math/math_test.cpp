// The matrix, plane and sphere functions against values worked out by hand, plus round trips
// (inverse times matrix is the identity) for matrices with no simple closed form.
#include <d3dx10math.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <vector>

namespace {

// Fills the sixteen floats row by row from a list in reading order, relying on the rows of m lying
// back to back. The list must hold exactly sixteen values: fewer leave the tail uninitialised,
// more write past the matrix.
D3DXMATRIX FromRows(std::initializer_list<float> values) {
    D3DXMATRIX m;
    std::copy(values.begin(), values.end(), &m.m[0][0]);
    return m;
}

// A tolerance of 0 asks for equal values, though -0 still matches 0, which the rotation by angle 0
// needs for its -s. EXPECT rather than ASSERT lets one run report all the elements that differ.
void ExpectMatrixNear(const D3DXMATRIX& actual, const D3DXMATRIX& expected, float tolerance) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c)
            EXPECT_NEAR(actual.m[r][c], expected.m[r][c], tolerance) << "row " << r << " col " << c;
}

D3DXMATRIX Identity() {
    D3DXMATRIX m;
    D3DXMatrixIdentity(&m);
    return m;
}

// p (x, y, z, 1) as a row vector times m.
D3DXVECTOR4 Transform(const D3DXVECTOR3& p, const D3DXMATRIX& m) {
    const float in[4] = {p.x, p.y, p.z, 1.0f};
    // Starts at zero because the loop below accumulates into it.
    float out[4] = {};
    for (int c = 0; c < 4; ++c)
        for (int k = 0; k < 4; ++k) out[c] += in[k] * m.m[k][c];
    // w is returned as computed, with no divide by it; the matrices passed here are affine, so x,
    // y and z can be read directly.
    return {out[0], out[1], out[2], out[3]};
}

}  // namespace

TEST(MatrixMath, LookAtFromTheProgramsEyeIsATranslation) {
    const D3DXVECTOR3 eye(0, 0, -4), at(0, 0, 0), up(0, 1, 0);
    D3DXMATRIX view;
    ASSERT_EQ(D3DXMatrixLookAtLH(&view, &eye, &at, &up), &view);
    // The view axes coincide with the world axes here, so the rotation part is the identity and
    // the last row is the negated eye: -(-4) = 4 in z.
    ExpectMatrixNear(view, FromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 4, 1}), 0.0f);
}

TEST(MatrixMath, LookAtMovesTheEyeToTheOriginAndTheTargetOntoPlusZ) {
    const D3DXVECTOR3 eye(3, 2, -5), at(1, 0, 1), up(0, 1, 0);
    D3DXMATRIX view;
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    const D3DXVECTOR4 e = Transform(eye, view);
    const D3DXVECTOR4 t = Transform(at, view);
    EXPECT_NEAR(e.x, 0, 1e-5);
    EXPECT_NEAR(e.y, 0, 1e-5);
    EXPECT_NEAR(e.z, 0, 1e-5);
    EXPECT_NEAR(t.x, 0, 1e-5);
    EXPECT_NEAR(t.y, 0, 1e-5);
    // The target keeps its distance from the eye: at - eye = (-2, -2, 6), so z is sqrt(44), about
    // 6.63.
    EXPECT_NEAR(t.z, std::sqrt(4.0f + 4.0f + 36.0f), 1e-5);
    // Up stays up: a point above the eye lands at positive view-space y, right of it at +x
    // in a left-handed frame looking along +z.
    EXPECT_GT(Transform(D3DXVECTOR3(3, 3, -5), view).y, 0.0f);
    // The upper 3x3 is a rotation: rows of unit length, determinant 1.
    for (int r = 0; r < 3; ++r) {
        // Holds the squared length; comparing it with 1 needs no square root.
        float length = 0;
        for (int c = 0; c < 3; ++c) length += view.m[r][c] * view.m[r][c];
        EXPECT_NEAR(length, 1.0f, 1e-6) << "row " << r;
    }
    float det = 0;
    // The last column is (0, 0, 0, 1), so the 4x4 determinant equals that of the upper 3x3. A
    // mirrored basis would also have unit rows but give -1. The inverse overwrites view, which is
    // not read again.
    EXPECT_NE(D3DXMatrixInverse(&view, &det, &view), nullptr);
    EXPECT_NEAR(det, 1.0f, 1e-5);
}

TEST(MatrixMath, RotationYRowsForSeveralAngles) {
    // Covers zero, a quarter turn, a negative angle and one of many full turns. The zero tolerance
    // below means the function must produce the very floats that std::cos and std::sin give.
    for (float angle : {0.0f, 0.1f, 1.5707964f, -2.5f, 100.0f}) {
        const float c = std::cos(angle), s = std::sin(angle);
        D3DXMATRIX r;
        ASSERT_EQ(D3DXMatrixRotationY(&r, angle), &r);
        ExpectMatrixNear(r, FromRows({c, 0, -s, 0, 0, 1, 0, 0, s, 0, c, 0, 0, 0, 0, 1}), 0.0f);
    }
    // A quarter turn takes +x to -z (row-vector form: p * R).
    D3DXMATRIX quarter;
    D3DXMatrixRotationY(&quarter, 1.5707964f);
    const D3DXVECTOR4 p = Transform(D3DXVECTOR3(1, 0, 0), quarter);
    // The float nearest to a quarter turn has a cosine that is tiny but not zero, hence a
    // tolerance here.
    EXPECT_NEAR(p.x, 0, 1e-6);
    EXPECT_NEAR(p.z, -1, 1e-6);
}

TEST(MatrixMath, TranslationIsTheIdentityWithAFourthRow) {
    D3DXMATRIX t;
    ASSERT_EQ(D3DXMatrixTranslation(&t, -0.19f, 0.0f, 0.6f), &t);
    ExpectMatrixNear(t, FromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, -0.19f, 0, 0.6f, 1}), 0.0f);
    // _41 is another name for m[3][0], so this also ties the named members to the row order used
    // by FromRows.
    EXPECT_EQ(t._41, -0.19f);
}

TEST(MatrixMath, MultiplyAppliesTheFirstMatrixFirstAndMayAliasEitherInput) {
    D3DXMATRIX r, t, rt, tr;
    D3DXMatrixRotationY(&r, 1.5707964f);
    D3DXMatrixTranslation(&t, 2, 0, 0);
    D3DXMatrixMultiply(&rt, &r, &t);
    D3DXMatrixMultiply(&tr, &t, &r);
    // Rotate (1,0,0) to (0,0,-1), then move to (2,0,-1).
    const D3DXVECTOR4 a = Transform(D3DXVECTOR3(1, 0, 0), rt);
    EXPECT_NEAR(a.x, 2, 1e-6);
    EXPECT_NEAR(a.z, -1, 1e-6);
    // Move to (3,0,0), then rotate to (0,0,-3).
    const D3DXVECTOR4 b = Transform(D3DXVECTOR3(1, 0, 0), tr);
    EXPECT_NEAR(b.x, 0, 1e-6);
    EXPECT_NEAR(b.z, -3, 1e-6);

    const D3DXMATRIX general = FromRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    const D3DXMATRIX other = FromRows({2, 0, 1, 0, 0, 1, 0, 3, 1, 1, 1, 1, 0, 2, 0, 1});
    D3DXMATRIX expected;
    D3DXMatrixMultiply(&expected, &general, &other);
    // Row 0: (1,2,3,4) times other = (2+3, 2+3+8, 1+3, 6+3+4).
    EXPECT_EQ(expected._11, 5);
    EXPECT_EQ(expected._12, 13);
    EXPECT_EQ(expected._13, 4);
    EXPECT_EQ(expected._14, 13);
    // Writing results straight into an aliased input would corrupt later sums. With left as
    // output, _11 and _12 become 5 and 13 first, and _13 would then come out as 5 + 3 = 8 instead
    // of 4.
    D3DXMATRIX left = general, right = other;
    D3DXMatrixMultiply(&left, &left, &other);
    D3DXMatrixMultiply(&right, &general, &right);
    ExpectMatrixNear(left, expected, 0.0f);
    ExpectMatrixNear(right, expected, 0.0f);
    // From here expected is general squared, for the case where both inputs and the output are one
    // matrix; left must be reloaded because it holds the previous product.
    D3DXMatrixMultiply(&expected, &general, &general);
    left = general;
    D3DXMatrixMultiply(&left, &left, &left);
    ExpectMatrixNear(left, expected, 0.0f);
}

TEST(MatrixMath, TransposeInPlace) {
    // In place, each off-diagonal pair has to be swapped: copying the 2 to row 1, column 0 first
    // would lose the 5 that belongs in row 0, column 1.
    D3DXMATRIX m = FromRows({1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16});
    ASSERT_EQ(D3DXMatrixTranspose(&m, &m), &m);
    ExpectMatrixNear(m, FromRows({1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 4, 8, 12, 16}), 0.0f);
}

TEST(MatrixMath, InverseOfATranslationNegatesIt) {
    D3DXMATRIX t, inverse;
    D3DXMatrixTranslation(&t, -0.19f, 0.0f, 0.6f);
    // The determinant pointer is optional, so null is passed where the value is not wanted.
    ASSERT_EQ(D3DXMatrixInverse(&inverse, nullptr, &t), &inverse);
    ExpectMatrixNear(inverse, FromRows({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.19f, 0, -0.6f, 1}),
                     0.0f);
}

TEST(MatrixMath, InverseRoundTrips) {
    D3DXMATRIX r, t, rt, view;
    D3DXMatrixRotationY(&r, 0.7f);
    D3DXMatrixTranslation(&t, 0.5f, -1.0f, 3.0f);
    D3DXMatrixMultiply(&rt, &r, &t);
    const D3DXVECTOR3 eye(1, 2, -4), at(0, 0, 0), up(0, 1, 0);
    D3DXMatrixLookAtLH(&view, &eye, &at, &up);
    // A general matrix with a projective last column, so that no affine shortcut would pass.
    const D3DXMATRIX general = FromRows({2, 1, 0, 0.5f, 0, 3, 1, 0, 1, 0, 4, 0.25f, 1, 2, 3, 1});
    for (const D3DXMATRIX& m : {rt, view, general}) {
        D3DXMATRIX inverse, product;
        ASSERT_NE(D3DXMatrixInverse(&inverse, nullptr, &m), nullptr);
        // Both orders are checked, since rounding errors in the computed inverse can show up
        // differently on each side.
        D3DXMatrixMultiply(&product, &m, &inverse);
        ExpectMatrixNear(product, Identity(), 1e-5f);
        D3DXMatrixMultiply(&product, &inverse, &m);
        ExpectMatrixNear(product, Identity(), 1e-5f);
    }
    // In place, as the frame update would call it.
    D3DXMATRIX inPlace = general, inverse;
    D3DXMatrixInverse(&inverse, nullptr, &general);
    D3DXMatrixInverse(&inPlace, nullptr, &inPlace);
    ExpectMatrixNear(inPlace, inverse, 0.0f);
}

TEST(MatrixMath, InverseOfASingularMatrixFailsAndLeavesTheOutput) {
    // Row 1 is twice row 0, so the determinant is exactly 0.
    const D3DXMATRIX singular = FromRows({1, 2, 3, 4, 2, 4, 6, 8, 0, 0, 1, 0, 0, 0, 0, 1});
    D3DXMATRIX out = Identity();
    // 99 is a marker: the function has to store the 0 even though it returns null.
    float det = 99;
    EXPECT_EQ(D3DXMatrixInverse(&out, &det, &singular), nullptr);
    EXPECT_EQ(det, 0.0f);
    ExpectMatrixNear(out, Identity(), 0.0f);
}

TEST(PlaneFromPoints, WorkedPlanes) {
    // The expected normal is the unit vector along (p1 - p0) x (p2 - p0), and d is minus its dot
    // product with p0. Swapping p1 and p2 therefore flips the sign, as the first two cases show;
    // points on z = 2 give d = -2.
    struct Case {
        D3DXVECTOR3 p0, p1, p2;
        D3DXPLANE expected;
    };
    const Case cases[] = {
        {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1, 0}},
        {{0, 0, 0}, {0, 1, 0}, {1, 0, 0}, {0, 0, -1, 0}},
        {{0, 0, 2}, {1, 0, 2}, {0, 1, 2}, {0, 0, 1, -2}},
        {{0, 3, 0}, {0, 3, 1}, {1, 3, 0}, {0, 1, 0, -3}},  // not unit-length before normalising
        {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {0.57735026f, 0.57735026f, 0.57735026f, -0.57735026f}},
        // Corners on one line or all equal: the all-zero plane.
        {{0, 0, 0}, {1, 1, 1}, {2, 2, 2}, {0, 0, 0, 0}},
        {{5, 5, 5}, {5, 5, 5}, {5, 5, 5}, {0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        // Starts from nines so that the degenerate cases pass only if zeros are really written.
        D3DXPLANE plane(9, 9, 9, 9);
        ASSERT_EQ(D3DXPlaneFromPoints(&plane, &c.p0, &c.p1, &c.p2), &plane);
        EXPECT_NEAR(plane.a, c.expected.a, 1e-6);
        EXPECT_NEAR(plane.b, c.expected.b, 1e-6);
        EXPECT_NEAR(plane.c, c.expected.c, 1e-6);
        EXPECT_NEAR(plane.d, c.expected.d, 1e-6);
    }
}

TEST(BoundingSphere, EnclosesEveryPointAtTheGivenStride) {
    // Points inside vertex records of 32 bytes, as a model's vertices are laid out.
    struct Record {
        D3DXVECTOR3 position;
        float other[5];
    };
    std::mt19937 random(7);
    std::uniform_real_distribution<float> coordinate(-3.0f, 5.0f);
    std::vector<Record> records(500);
    for (Record& r : records) {
        // y spans only -0.3 to 0.5, which makes the cloud a flat slab.
        r.position = D3DXVECTOR3(coordinate(random), coordinate(random) * 0.1f, coordinate(random));
        for (float& f : r.other) f = 1e6f;  // would blow the sphere up if read as positions
    }
    D3DXVECTOR3 centre;
    float radius = -1;
    // The stride is the whole record, not the 12 bytes of a position; stepping by 12 would read
    // the 1e6 filler as coordinates.
    ASSERT_EQ(D3DXComputeBoundingSphere(&records[0].position, static_cast<DWORD>(records.size()),
                                        sizeof(Record), &centre, &radius),
              S_OK);
    // Distances are taken in double so that the test's own rounding stays far below that of the
    // float radius. The comparison has no tolerance: the radius may not fall short even by a
    // rounding step.
    double farthest = 0;
    for (const Record& r : records) {
        const double dx = double(r.position.x) - centre.x, dy = double(r.position.y) - centre.y,
                     dz = double(r.position.z) - centre.z;
        const double distance = std::sqrt(dx * dx + dy * dy + dz * dz);
        EXPECT_LE(distance, radius);
        farthest = std::max(farthest, distance);
    }
    EXPECT_LT(radius, farthest * 1.0001);  // encloses, but not wastefully
    // The check above only ties the radius to the chosen centre, so a sphere centred on a corner
    // would pass it with a radius near 11. The points fit a box of 8 x 0.8 x 8, whose half
    // diagonal is about 5.67, so 6 rules out a badly placed centre.
    EXPECT_LT(radius, 6.0f);
}

TEST(BoundingSphere, SmallAndInvalidInputs) {
    const D3DXVECTOR3 one[] = {{1.5f, -2.0f, 0.25f}};
    D3DXVECTOR3 centre;
    float radius = -1;
    // 12 bytes is the size of one D3DXVECTOR3, so these points are tightly packed.
    ASSERT_EQ(D3DXComputeBoundingSphere(one, 1, 12, &centre, &radius), S_OK);
    EXPECT_EQ(radius, 0.0f);
    EXPECT_EQ(centre.x, 1.5f);
    // Two points at a distance that does not round exactly: both still inside.
    const D3DXVECTOR3 two[] = {{0.1f, 0.2f, 0.3f}, {-0.7f, 0.11f, 0.9f}};
    ASSERT_EQ(D3DXComputeBoundingSphere(two, 2, 12, &centre, &radius), S_OK);
    for (const D3DXVECTOR3& p : two) {
        const double dx = double(p.x) - centre.x, dy = double(p.y) - centre.y,
                     dz = double(p.z) - centre.z;
        // Half the distance is about 0.502, but the centre is rounded to float, so one point can
        // lie slightly farther from it than the other; the radius has to cover the farther one.
        EXPECT_LE(std::sqrt(dx * dx + dy * dy + dz * dz), radius);
    }
    // A stride of 8 is smaller than one position and is refused even for a single point, where no
    // step to a next point is taken.
    EXPECT_EQ(D3DXComputeBoundingSphere(one, 1, 8, &centre, &radius), E_INVALIDARG);
    EXPECT_EQ(D3DXComputeBoundingSphere(nullptr, 1, 12, &centre, &radius), E_INVALIDARG);
}
