// The scene stage of start-up on the real layer: the face-record walk, the buffers the kernel
// reads, and the messages and their order when a model or its shaders fail. Each case runs in a
// temporary folder holding copies of the files it needs.
#include <gtest/gtest.h>

#include <glintwork_hooks.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "app/render_app.h"
#include "mesh/mesh_model.h"
#include "raytrace/face_record.h"
#include "tests/mesh/mesh_test_support.h"

namespace {

using meshtest::CapturedMessages;
using meshtest::HeadlessDevice;
using meshtest::WorkFolder;

// Corner indices must match exactly; the plane is computed in floating point, so each coefficient
// may be off by 1e-6. A NaN coefficient fails too, since it is never near anything.
void ExpectRecord(const FaceRecord& r, std::vector<INT> indices, D3DXPLANE plane) {
    EXPECT_EQ(std::vector<INT>(r.indices, r.indices + 3), indices);
    EXPECT_NEAR(r.plane.a, plane.a, 1e-6);
    EXPECT_NEAR(r.plane.b, plane.b, 1e-6);
    EXPECT_NEAR(r.plane.c, plane.c, 1e-6);
    EXPECT_NEAR(r.plane.d, plane.d, 1e-6);
}

// Loads small fixture models and checks what BuildFaceRecords makes of them, without shaders or
// the application. TearDown releases the model's resources while gpu, which lent it the device, is
// still alive.
class FaceRecords : public ::testing::Test {
  protected:
    void SetUp() override {
        // A skip in SetUp keeps the test body from running, but TearDown still runs, on a model
        // that was never attached.
        if (!gpu.ok()) GTEST_SKIP() << "no Direct3D device on this machine";
        for (const char* f : {"materials.obj", "materials.mtl", "same_name.obj", "same_name.mtl",
                              "degenerate.obj", "plain.mtl"})
            folder.AddFixture(f);
    }
    void TearDown() override { model.ReleaseResources(); }
    void Load(const char* file) {
        model.Attach(gpu.device, gpu.context);
        ASSERT_EQ(model.LoadGeometry(file), S_OK);
    }

    HeadlessDevice gpu;
    WorkFolder folder;
    CapturedMessages messages;
    MeshModel model;
};

// Five faces are counted: two under "first", one under "second" and two under no material. The
// walk over the materials therefore yields three records, and the requested count of five adds two
// zero ones.
TEST_F(FaceRecords, GroupedByMaterialWithPlanesAndPaddedToTheFaceCount) {
    Load("materials.obj");
    const auto records = BuildFaceRecords(model, model.faceCount);
    ASSERT_EQ(records.size(), 5u);
    // "first" before "second" although the file interleaves them; zero-based corners.
    ExpectRecord(records[0], {0, 1, 2}, {0, 0, 1, 0});
    // These corners lie in the plane z = 2. With normal (0, 0, 1) the equation ax + by + cz + d =
    // 0 gives 2 + d = 0, so d is -2.
    ExpectRecord(records[1], {3, 4, 5}, {0, 0, 1, -2});
    // The same corners as the first record in the opposite winding, which turns the normal to -z.
    ExpectRecord(records[2], {0, 2, 1}, {0, 0, -1, 0});
    // Two faces belong to no material: the tail holds records the kernel never hits.
    ExpectRecord(records[3], {0, 0, 0}, {0, 0, 0, 0});
    ExpectRecord(records[4], {0, 0, 0}, {0, 0, 0, 0});
}

// Both materials of that name list the same two faces, four entries in all. The limit of two ends
// the walk after the first list, so the records cannot outnumber the model's faces.
TEST_F(FaceRecords, StopAtTheFaceCountWhenMaterialsShareAName) {
    Load("same_name.obj");
    const auto records = BuildFaceRecords(model, model.faceCount);
    ASSERT_EQ(records.size(), 2u);
    ExpectRecord(records[0], {0, 1, 2}, {0, 0, 1, 0});
    ExpectRecord(records[1], {0, 2, 1}, {0, 0, -1, 0});
}

TEST_F(FaceRecords, CornersOnALineGiveTheZeroPlane) {
    Load("degenerate.obj");
    const auto records = BuildFaceRecords(model, model.faceCount);
    ASSERT_EQ(records.size(), 2u);
    // Corners on a line have a zero cross product, which cannot be scaled to unit length. The
    // plane must come out as zeros, not as NaN from a division by zero.
    ExpectRecord(records[0], {0, 1, 2}, {0, 0, 0, 0});
    // About 0.7071. The normal (0, -s, s) has length 1 because s * s + s * s = 1, and d is 0
    // because the plane y = z passes through the origin.
    const float s = 1.0f / std::sqrt(2.0f);
    ExpectRecord(records[1], {0, 3, 1}, {0, -s, s, 0});
}

// ---- The stage itself ----

const char* const kShaderFailed = "メッシュ用シェーダー作成失敗";
const char* const kHlslFailed = "hlsl読み込み失敗";
const char* const kLoadFailed = "メッシュ作成失敗";

// A vertex shader whose input the model's layout does not provide.
const char* const kColourInputShader = R"(
struct VertexIn { float3 position : POSITION; float4 colour : COLOR; };
float4 VS(VertexIn input) : SV_POSITION { return float4(input.position, 1.0) * input.colour; }
float4 PS(float4 position : SV_POSITION) : SV_TARGET { return float4(1, 1, 1, 1); }
)";

// A vertex shader that compiles and no pixel shader entry to compile.
const char* const kNoPixelShader = R"(
float4 VS(float3 position : POSITION) : SV_POSITION { return float4(position, 1.0); }
)";

// Gives the application a device and a folder with both shipped models and the mesh shader, so
// that CreateSceneBuffers can run without a window. Tests change the files or inject a failure to
// stop it at a chosen step.
class SceneStage : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!gpu.ok()) GTEST_SKIP() << "no Direct3D device on this machine";
        for (const char* f : {"gem.obj", "gem.mtl", "case.obj", "case.mtl", "case.png"})
            folder.AddFile(meshtest::SourceDir() / "assets" / f);
        folder.AddFile(meshtest::SourceDir() / "shaders/MESH.hlsl");
        // The application holds its own references, which ReleaseAll gives back.
        gpu.device->AddRef();
        gpu.context->AddRef();
        app.device = gpu.device;
        app.context = gpu.context;
    }
    void TearDown() override {
        // Done here as well, so that a test which ends early cannot leave a failure armed for the
        // next one.
        gw::hooks::ClearInjectedFailures();
        app.ReleaseAll();
    }

    HeadlessDevice gpu;
    WorkFolder folder;
    CapturedMessages messages;
    RenderApp app;
};

TEST_F(SceneStage, BuildsTheKernelsBuffersFromTheGem) {
    ASSERT_EQ(app.CreateSceneBuffers(), S_OK);
    EXPECT_TRUE(messages.texts.empty());
    const MeshModel& gem = *app.models[0];
    EXPECT_EQ(gem.position.x, 0.0f);
    EXPECT_EQ(gem.position.z, 0.0f);
    EXPECT_EQ(app.models[1]->position.x, -0.2f);
    EXPECT_EQ(app.models[1]->position.y, 0.0f);
    EXPECT_EQ(app.models[1]->position.z, 0.6f);

    struct Expected {
        ID3D11Buffer* buffer;
        ID3D11ShaderResourceView* view;
        UINT count, stride;
    };
    // Strides in bytes: a position is three 4-byte floats, 12; a face record is three 4-byte
    // indices and four plane floats, 12 + 16 = 28.
    for (const Expected& e :
         {Expected{app.triangleVertexBuffer, app.triangleVertexView, gem.vertexCount, 12},
          Expected{app.faceBuffer, app.faceView, gem.faceCount, 28}}) {
        ASSERT_NE(e.buffer, nullptr);
        ASSERT_NE(e.view, nullptr);
        D3D11_BUFFER_DESC desc;
        e.buffer->GetDesc(&desc);
        EXPECT_EQ(desc.ByteWidth, e.count * e.stride);
        EXPECT_EQ(desc.Usage, D3D11_USAGE_DEFAULT);
        // D3D11_BIND_SHADER_RESOURCE (0x8) together with D3D11_BIND_UNORDERED_ACCESS (0x80).
        EXPECT_EQ(desc.BindFlags, 0x88u);
        EXPECT_EQ(desc.CPUAccessFlags, 0u);
        // D3D11_RESOURCE_MISC_BUFFER_STRUCTURED. A view of a structured buffer has no format of
        // its own, hence DXGI_FORMAT_UNKNOWN below, and its range counts whole elements, not
        // bytes.
        EXPECT_EQ(desc.MiscFlags, 0x40u);
        EXPECT_EQ(desc.StructureByteStride, e.stride);
        D3D11_SHADER_RESOURCE_VIEW_DESC viewDesc;
        e.view->GetDesc(&viewDesc);
        EXPECT_EQ(viewDesc.Format, DXGI_FORMAT_UNKNOWN);
        EXPECT_EQ(viewDesc.ViewDimension, D3D11_SRV_DIMENSION_BUFFEREX);
        EXPECT_EQ(viewDesc.BufferEx.FirstElement, 0u);
        EXPECT_EQ(viewDesc.BufferEx.NumElements, e.count);
    }

    // The GPU holds the gem's positions and its face records; case.obj's triangles are in
    // neither buffer.
    const auto positions = gpu.ReadBuffer(app.triangleVertexBuffer);
    ASSERT_EQ(positions.size(), 12u * gem.vertexCount);
    EXPECT_EQ(std::memcmp(positions.data(), gem.positions, positions.size()), 0);
    const auto faces = gpu.ReadBuffer(app.faceBuffer);
    // Built again by the function under test elsewhere, so this comparison checks the upload; the
    // FaceRecords tests check the values themselves.
    const auto records = BuildFaceRecords(gem, gem.faceCount);
    ASSERT_EQ(faces.size(), 28u * records.size());
    EXPECT_EQ(std::memcmp(faces.data(), records.data(), faces.size()), 0);
    // Every shipped facet is a proper triangle with a unit normal.
    for (const FaceRecord& r : records)
        EXPECT_NEAR(r.plane.a * r.plane.a + r.plane.b * r.plane.b + r.plane.c * r.plane.c, 1.0f,
                    1e-5);
}

// One way for the stage to fail: prepare spoils a complete folder or arms a failure, messages
// lists the exact texts in order, and check looks at what was made before the stop and what was
// not.
struct FailureCase {
    const char* name;
    std::function<void(WorkFolder&)> prepare;
    std::vector<std::string> messages;
    std::function<void(const RenderApp&)> check;
};

// Rows follow the order of the stage: the first model's shaders, its geometry, the second model,
// then the scene's buffers.
const FailureCase kFailures[] = {
    {"MESH.hlsl missing",
     [](WorkFolder&) { std::filesystem::remove("MESH.hlsl"); },
     {kHlslFailed, kShaderFailed},
     [](const RenderApp& app) {
         EXPECT_EQ(app.models[0]->vertexShader, nullptr);
         EXPECT_EQ(app.models[0]->materials, nullptr) << "gem.obj must not be read";
         EXPECT_EQ(app.models[0]->vertexCount, 0u);
     }},
    {"vertex shader reads COLOR",
     [](WorkFolder& f) { f.Write("MESH.hlsl", kColourInputShader); },
     {kShaderFailed},
     [](const RenderApp& app) {
         EXPECT_NE(app.models[0]->vertexShader, nullptr);  // made before the layout failed
         EXPECT_EQ(app.models[0]->inputLayout, nullptr);
     }},
    {"pixel shader does not compile",
     [](WorkFolder& f) { f.Write("MESH.hlsl", kNoPixelShader); },
     {kHlslFailed, kShaderFailed},
     [](const RenderApp& app) {
         // An input layout needs only the compiled vertex shader, so it already exists when the
         // pixel shader fails.
         EXPECT_NE(app.models[0]->inputLayout, nullptr);
         EXPECT_EQ(app.models[0]->pixelShader, nullptr);
     }},
    {"gem.obj missing",
     [](WorkFolder&) { std::filesystem::remove("gem.obj"); },
     {kLoadFailed},
     [](const RenderApp& app) {
         EXPECT_NE(app.models[0]->pixelShader, nullptr);  // the shaders came first
         // Both records exist, but the second was never initialised: case.obj stays unread.
         ASSERT_NE(app.models[1], nullptr);
         EXPECT_EQ(app.models[1]->device, nullptr);
         EXPECT_EQ(app.models[1]->vertexCount, 0u);
     }},
    {"case.obj missing",
     [](WorkFolder&) { std::filesystem::remove("case.obj"); },
     {kLoadFailed},
     [](const RenderApp& app) {
         EXPECT_GT(app.models[0]->vertexCount, 0u);
         // The scene's buffers wait for both models, although they are filled from the first one
         // alone.
         EXPECT_EQ(app.triangleVertexBuffer, nullptr);
     }},
    {"triangle vertex view not created",
     [](WorkFolder& f) {
         // An untextured second model, so that the scene's views are the only views made.
         f.AddFile(meshtest::SourceDir() / "assets/gem.obj", "case.obj");
         // Armed after the copy above has replaced the textured case.obj. This failure ends the
         // stage without a message box, so the expected list is empty.
         gw::hooks::InjectFailure("CreateShaderResourceView");
     },
     {},
     [](const RenderApp& app) {
         EXPECT_NE(app.triangleVertexBuffer, nullptr);
         EXPECT_EQ(app.triangleVertexView, nullptr);
         // Each view is made right after its buffer, so a failed first view stops the stage before
         // the face buffer.
         EXPECT_EQ(app.faceBuffer, nullptr);
     }},
};

TEST_F(SceneStage, FailuresShowTheirMessagesInOrderAndEndTheStage) {
    for (const FailureCase& c : kFailures) {
        SCOPED_TRACE(c.name);
        // A fresh folder and application per case.
        WorkFolder caseFolder;
        for (const char* f : {"gem.obj", "gem.mtl", "case.obj", "case.mtl", "case.png"})
            caseFolder.AddFile(meshtest::SourceDir() / "assets" / f);
        caseFolder.AddFile(meshtest::SourceDir() / "shaders/MESH.hlsl");
        // Runs after the copies, so it acts on a complete set. Bare names such as "gem.obj"
        // resolve inside caseFolder, which is the working directory until the end of this pass.
        c.prepare(caseFolder);
        RenderApp caseApp;
        // ReleaseAll below gives back one reference to each object, so every pass takes its own
        // pair and the fixture's device survives the loop.
        gpu.device->AddRef();
        gpu.context->AddRef();
        caseApp.device = gpu.device;
        caseApp.context = gpu.context;
        // The capture is shared by all cases; without this, texts from the previous case would
        // count against this one.
        messages.texts.clear();

        EXPECT_EQ(caseApp.CreateSceneBuffers(), E_FAIL);
        EXPECT_EQ(messages.texts, c.messages);
        // The checks dereference the first model, so it has to exist before they run.
        ASSERT_NE(caseApp.models[0], nullptr);
        c.check(caseApp);
        gw::hooks::ClearInjectedFailures();
        caseApp.ReleaseAll();
    }
}

}  // namespace
