// The constant record as the kernel receives it (read back from the GPU buffer), the state
// the animation carries from frame to frame, and a frame whose map fails.
#include <gtest/gtest.h>

#include <glintwork_hooks.h>

#include <cmath>
#include <cstring>

#include "mesh/mesh_model.h"
#include "raytrace/frame_constants.h"
#include "tests/frame/staged_app.h"

namespace {

// Runs the per-frame constant update of a staged program without going through a whole frame,
// copies the constant buffer back and compares it with values worked out by hand. Update builds a
// view and lets the program animate its models and fill the buffer; Record then returns what the
// buffer holds. The tests share the global rotationAngle with the program and rely on it being 0
// before their first Update. A separate layout test pins the byte offsets on which those
// comparisons rest.
class FrameConstantsTest : public testing::Test {
  protected:
    void SetUp() override {
        // The width of 40 comes back in FirstFrame as the record's width field, so the two must
        // change together.
        staged_.OpenWindow(40, 30);
        ASSERT_EQ(staged_.StartUp(), S_OK);
        staged_.PlaceModels();
    }

    // One constant update with this frame's view, as the frame makes it.
    void Update() {
        D3DXMATRIX view;
        staged_.app->BuildViewMatrix(&view);
        staged_.app->UpdateFrameConstants(view);
    }
    FrameConstants Record() {
        const auto bytes = staged_.ReadBuffer(staged_.app->frameConstantBuffer);
        FrameConstants record;
        EXPECT_EQ(bytes.size(), sizeof(record));
        // EXPECT_EQ does not stop on a size mismatch, so the smaller size keeps the copy inside
        // both objects.
        std::memcpy(&record, bytes.data(), std::min(bytes.size(), sizeof(record)));
        return record;
    }

    // GoogleTest builds a new fixture object for each test, so model positions and buffers do not
    // carry over between tests.
    StagedApp staged_{ReadKernelFixture("frame_level.hlsl")};
};

void ExpectRows(const D3DXMATRIX& m, const float (&rows)[4][4], float tolerance) {
    for (int r = 0; r < 4; ++r)
        for (int c = 0; c < 4; ++c) EXPECT_NEAR(m.m[r][c], rows[r][c], tolerance) << r << "," << c;
}

// One model takes 160 bytes: two 16-byte slots, then two 64-byte matrices, so models[1] starts at
// 160. The width sits at 412, in the last four bytes of the slot that sceneVector opens at 400.
// The total of 416 is a multiple of 16, as Direct3D 11 requires of a constant buffer.
TEST(FrameConstantsLayout, OffsetsAreThoseTheKernelReads) {
    struct Case {
        size_t offset, expected;
    } cases[] = {
        {offsetof(FrameConstants, models[0].position), 0},
        {offsetof(FrameConstants, models[0].radius), 16},
        {offsetof(FrameConstants, models[0].world), 32},
        {offsetof(FrameConstants, models[0].worldInverse), 96},
        {offsetof(FrameConstants, models[1].position), 160},
        {offsetof(FrameConstants, models[1].radius), 176},
        {offsetof(FrameConstants, models[1].world), 192},
        {offsetof(FrameConstants, models[1].worldInverse), 256},
        {offsetof(FrameConstants, viewInverse), 320},
        {offsetof(FrameConstants, zeroVector), 384},
        {offsetof(FrameConstants, sceneVector), 400},
        {offsetof(FrameConstants, width), 412},
        {sizeof(FrameConstants), 416},
    };
    for (const auto& c : cases) EXPECT_EQ(c.offset, c.expected);
}

TEST_F(FrameConstantsTest, FirstFrame) {
    Update();
    EXPECT_EQ(rotationAngle, 0.1f);
    const FrameConstants record = Record();
    const float c = std::cos(0.1f), s = std::sin(0.1f);
    // Rotation about y, rows (c, 0, -s, 0), (0, 1, 0, 0), (s, 0, c, 0), (0, 0, 0, 1), transposed.
    const float rotationTransposed[4][4] = {
        {c, 0, s, 0}, {0, 1, 0, 0}, {-s, 0, c, 0}, {0, 0, 0, 1}};
    const float rotation[4][4] = {{c, 0, -s, 0}, {0, 1, 0, 0}, {s, 0, c, 0}, {0, 0, 0, 1}};
    ExpectRows(record.models[0].world, rotationTransposed, 1e-6f);
    ExpectRows(record.models[0].worldInverse, rotation,
               1e-6f);  // inverse of a rotation, transposed
    EXPECT_EQ(record.models[0].position.x, 0.0f);
    EXPECT_EQ(record.models[0].radius, 1.25f);

    // The position before this frame's step; the world matrix after it.
    EXPECT_EQ(record.models[1].position.x, -0.2f);
    EXPECT_EQ(record.models[1].position.y, 0.0f);
    EXPECT_EQ(record.models[1].position.z, 0.6f);
    EXPECT_EQ(record.models[1].radius, 0.5f);
    // The step is 0.01, so -0.2 becomes -0.19. Translation lies in row 3 of the model's matrix and
    // therefore in column 3 of the transposed record.
    EXPECT_EQ(record.models[1].world.m[0][3], -0.19f);
    EXPECT_EQ(record.models[1].world.m[1][3], 0.0f);
    EXPECT_EQ(record.models[1].world.m[2][3], 0.6f);
    EXPECT_NEAR(record.models[1].worldInverse.m[0][3], 0.19f, 1e-7f);
    EXPECT_NEAR(record.models[1].worldInverse.m[2][3], -0.6f, 1e-7f);
    EXPECT_EQ(staged_.app->models[1]->position.x, -0.19f);

    // Also transposed: the -4 in the last column is the eye's z position.
    const float viewInverse[4][4] = {{1, 0, 0, 0}, {0, 1, 0, 0}, {0, 0, 1, -4}, {0, 0, 0, 1}};
    ExpectRows(record.viewInverse, viewInverse, 1e-6f);
    EXPECT_EQ(record.zeroVector.x, 0.0f);
    EXPECT_EQ(record.zeroVector.y, 0.0f);
    EXPECT_EQ(record.zeroVector.z, 0.0f);
    EXPECT_EQ(record.sceneVector.x, 0.0f);
    EXPECT_EQ(record.sceneVector.y, -5.0f);
    EXPECT_EQ(record.sceneVector.z, -5.0f);
    EXPECT_EQ(record.width, 40);

    // The models' own world matrices are left untransposed.
    EXPECT_NEAR(staged_.app->models[0]->world.m[0][2], -s, 1e-6f);
    EXPECT_EQ(staged_.app->models[1]->world.m[3][0], -0.19f);
}

TEST_F(FrameConstantsTest, StateAfterManyFramesKeepsGrowing) {
    Update();
    const FrameConstants first = Record();
    int frames = 1;
    // Targets are running totals: one update has already been made, so the passes add 1, 8, 90 and
    // 600.
    for (int target : {2, 10, 100, 700}) {
        for (; frames < target; ++frames) Update();
        SCOPED_TRACE(testing::Message() << frames << " frames");
        const FrameConstants record = Record();
        // The tolerance grows with the frame count because rounding errors add up: at 700 frames
        // the angle is 70, give or take 0.07.
        EXPECT_NEAR(rotationAngle, 0.1 * frames, 1e-4 * frames);  // never reduced modulo 2 pi
        const float x = staged_.app->models[1]->position.x;
        EXPECT_NEAR(x, -0.2 + 0.01 * frames, 1e-5 * frames);
        EXPECT_EQ(record.models[1].world.m[0][3], x);
        EXPECT_NEAR(record.models[1].world.m[0][3] - record.models[1].position.x, 0.01f, 1e-5f);
        // Taken from the accumulated angle, not from 0.1 * frames, so that drift does not count
        // against the matrix.
        const float c = std::cos(rotationAngle), s = std::sin(rotationAngle);
        EXPECT_NEAR(record.models[0].world.m[0][0], c, 1e-5f);
        EXPECT_NEAR(record.models[0].world.m[0][2], s, 1e-5f);
        EXPECT_EQ(std::memcmp(&record.viewInverse, &first.viewInverse, sizeof(D3DXMATRIX)), 0);
    }
}

TEST_F(FrameConstantsTest, FailedMapLeavesEverythingUnchanged) {
    Update();
    const FrameConstants before = Record();
    const float angle = rotationAngle;
    const D3DXVECTOR3 position = staged_.app->models[1]->position;
    D3DXMATRIX worlds[2] = {staged_.app->models[0]->world, staged_.app->models[1]->world};

    // The failure hits a single Map; the last Update of this test needs the buffer to map again.
    gw::hooks::InjectFailure("Map", staged_.app->frameConstantBuffer);
    Update();
    EXPECT_TRUE(staged_.messages.empty());
    EXPECT_EQ(rotationAngle, angle);
    EXPECT_EQ(std::memcmp(&staged_.app->models[1]->position, &position, sizeof(position)), 0);
    EXPECT_EQ(std::memcmp(&staged_.app->models[0]->world, &worlds[0], sizeof(D3DXMATRIX)), 0);
    EXPECT_EQ(std::memcmp(&staged_.app->models[1]->world, &worlds[1], sizeof(D3DXMATRIX)), 0);
    const FrameConstants kept = Record();
    EXPECT_EQ(std::memcmp(&kept, &before, sizeof(kept)), 0);

    // The next frame goes on from the unchanged values.
    Update();
    // The sum is made in double and then narrowed to float; exact equality depends on following
    // the same steps.
    EXPECT_EQ(rotationAngle, static_cast<float>(static_cast<double>(0.1f) + 0.1));
    EXPECT_EQ(Record().models[1].position.x, -0.19f);
}

}  // namespace
