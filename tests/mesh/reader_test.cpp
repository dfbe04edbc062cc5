// The model and material readers on small fixture files, loaded on the real layer as the program
// loads them (without the raster shaders): one table of files that load, with what each must
// yield, and one of malformed files that must fail with the load-failure message.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

#include "mesh/array_sizes.h"
#include "mesh/mesh_model.h"
#include "tests/mesh/mesh_test_support.h"

namespace {

namespace fs = std::filesystem;
using meshtest::CapturedMessages;
using meshtest::HeadlessDevice;
using meshtest::WorkFolder;

const char* const kLoadFailed = "メッシュ作成失敗";

void ExpectVec3(const D3DXVECTOR3& v, float x, float y, float z, const char* what) {
    EXPECT_FLOAT_EQ(v.x, x) << what;
    EXPECT_FLOAT_EQ(v.y, y) << what;
    EXPECT_FLOAT_EQ(v.z, z) << what;
}

void ExpectVec4(const D3DXVECTOR4& v, float x, float y, float z, float w, const char* what) {
    EXPECT_FLOAT_EQ(v.x, x) << what;
    EXPECT_FLOAT_EQ(v.y, y) << what;
    EXPECT_FLOAT_EQ(v.z, z) << what;
    EXPECT_FLOAT_EQ(v.w, w) << what;
}

std::vector<INT> FacesOf(const MeshModel& model, UINT k) {
    if (!model.faceIndices[k]) return {};
    return std::vector<INT>(model.faceIndices[k],
                            model.faceIndices[k] + 3 * model.materials[k].faceCount);
}

// The model's invariants after any successful load.
void ExpectConsistent(const MeshModel& model) {
    EXPECT_NE(model.vertexBuffer, nullptr);
    EXPECT_NE(model.sampler, nullptr);
    for (UINT k = 0; k < model.materialCount; ++k) {
        const bool hasFaces = model.materials[k].faceCount > 0;
        EXPECT_EQ(model.indexBuffers[k] != nullptr, hasFaces) << "material " << k;
        EXPECT_EQ(model.faceIndices[k] != nullptr, hasFaces) << "material " << k;
        for (INT index : FacesOf(model, k)) {
            ASSERT_GE(index, 0);
            ASSERT_LT(static_cast<UINT>(index), model.vertexCount);
            EXPECT_EQ(std::memcmp(&model.vertices[index].position, &model.positions[index], 12), 0);
        }
    }
}

class ModelFiles : public ::testing::Test {
  protected:
    void SetUp() override {
        if (!gpu.ok()) GTEST_SKIP() << "no Direct3D device on this machine";
        for (const auto& entry :
             fs::directory_iterator(meshtest::SourceDir() / "tests/mesh/fixtures"))
            folder.AddFile(entry.path());
    }
    void TearDown() override { model.ReleaseResources(); }

    HRESULT Load(const char* file) {
        model.Attach(gpu.device, gpu.context);
        return model.LoadGeometry(file);
    }

    HeadlessDevice gpu;
    WorkFolder folder;
    CapturedMessages messages;
    MeshModel model;
};

struct LoadCase {
    const char* file;
    std::function<void(const MeshModel&)> check;
};

const LoadCase kLoads[] = {
    {"textured_quad.obj",
     [](const MeshModel& m) {
         // Both texture coordinates negated; four corners make one triangle of the first three.
         ASSERT_EQ(m.texcoordCount, 2u);
         EXPECT_FLOAT_EQ(m.texcoords[0].x, -0.25f);
         EXPECT_FLOAT_EQ(m.texcoords[0].y, -0.75f);
         EXPECT_EQ(m.faceCount, 1u);
         ASSERT_EQ(m.materialCount, 1u);
         EXPECT_NE(m.materials[0].textureView, nullptr);
         EXPECT_STREQ(m.materials[0].textureFile, "tex.png");
         EXPECT_EQ(FacesOf(m, 0), (std::vector<INT>{0, 1, 2}));
         EXPECT_FLOAT_EQ(m.vertices[1].texcoord.x, -0.5f);
         EXPECT_FLOAT_EQ(m.vertices[2].texcoord.y, -0.75f);
         ExpectVec3(m.vertices[2].normal, 0, 0, 1, "normal of corner 3");
     }},
    {"materials.obj",
     [](const MeshModel& m) {
         // Faces before any material and under an unknown name count but belong to none; a
         // material named twice collects both runs in file order; an unnamed one stays empty.
         EXPECT_EQ(m.faceCount, 5u);
         ASSERT_EQ(m.materialCount, 3u);
         EXPECT_STREQ(m.materials[0].name, "first");
         EXPECT_EQ(FacesOf(m, 0), (std::vector<INT>{0, 1, 2, 3, 4, 5}));
         EXPECT_EQ(FacesOf(m, 1), (std::vector<INT>{0, 2, 1}));
         EXPECT_EQ(m.materials[2].faceCount, 0u);
         EXPECT_EQ(m.indexBuffers[2], nullptr);
         EXPECT_EQ(m.faceIndices[2], nullptr);
     }},
    {"same_name.obj",
     [](const MeshModel& m) {
         // Two records with one name both collect the same faces: 4 material faces, 2 entries.
         ASSERT_EQ(m.materialCount, 2u);
         EXPECT_EQ(m.faceCount, 2u);
         EXPECT_EQ(FacesOf(m, 0), (std::vector<INT>{0, 1, 2, 0, 2, 1}));
         EXPECT_EQ(FacesOf(m, 1), FacesOf(m, 0));
         ExpectVec4(m.materials[1].diffuse, 0, 1, 0, 1, "second twin's colour");
     }},
    {"shared_normal.obj",
     [](const MeshModel& m) {
         // Corners are written material by material: material "a" (first in the material file)
         // before "b", although b's face comes first in the model file. Shared positions keep
         // the normal of the corner written last.
         ExpectVec3(m.vertices[0].normal, 0, 0, 1, "vertex 1");
         ExpectVec3(m.vertices[1].normal, 0, 0, 1, "vertex 2: b's corner after a's");
         ExpectVec3(m.vertices[2].normal, 0, 0, 1, "vertex 3");
         ExpectVec3(m.vertices[3].normal, 1, 0, 0, "vertex 4: only a's corner");
     }},
    {"comment_words.obj",
     [](const MeshModel& m) {
         // The fourth number of a position is skipped; the words of a comment are tokens, so
         // "v 9 8 7" inside it is one more position. No material file: no material gets the
         // faces, yet they are counted and the vertex buffer is made.
         ASSERT_EQ(m.vertexCount, 3u);
         ExpectVec3(m.positions[0], 1, 2, 3, "first");
         ExpectVec3(m.positions[1], 9, 8, 7, "from the comment");
         ExpectVec3(m.positions[2], 4, 5, 6, "third");
         EXPECT_EQ(m.materialCount, 0u);
         EXPECT_EQ(m.faceCount, 2u);
     }},
    {"replaced.obj",
     [](const MeshModel& m) {
         // The second material file replaces the first one's materials.
         ASSERT_EQ(m.materialCount, 2u);
         EXPECT_STREQ(m.materials[0].name, "twin");
         EXPECT_STREQ(m.materials[1].name, "twin");
         EXPECT_EQ(FacesOf(m, 0), (std::vector<INT>{0, 1, 2}));
     }},
    {"colours.obj",
     [](const MeshModel& m) {
         // One colour value for the whole file: numbers an entry does not give keep the values
         // of the previous colour entry. A colour before the first "newmtl" is skipped.
         ASSERT_EQ(m.materialCount, 3u);
         ExpectVec4(m.materials[0].ambient, 0.5f, 0, 0, 1, "plain ambient: one number read");
         ExpectVec4(m.materials[0].specular, 0.1f, 0.2f, 0.3f, 1, "plain specular");
         ExpectVec4(m.materials[0].diffuse, 0, 0, 0, 0, "plain diffuse: never read");
         ExpectVec4(m.materials[1].diffuse, 0.5f, 0.25f, 1, 1, "blue diffuse");
         ExpectVec4(m.materials[1].ambient, 0, 0, 0, 0, "blue ambient: never read");
         ExpectVec4(m.materials[2].ambient, 0.7f, 0.8f, 1, 1, "partial ambient: third from blue");
         ExpectVec4(m.materials[2].diffuse, 0.4f, 0.5f, 0.6f, 1, "partial diffuse");
         for (UINT k = 0; k < 3; ++k) {
             EXPECT_STREQ(m.materials[k].textureFile, "");
             EXPECT_EQ(m.materials[k].textureView, nullptr);
         }
     }},
    {"no_newmtl.obj",
     [](const MeshModel& m) {
         // No "newmtl": no materials; the texture named before it is not even loaded.
         EXPECT_EQ(m.materialCount, 0u);
         EXPECT_EQ(m.faceCount, 1u);
     }},
    {"spaced_name.obj",
     [](const MeshModel& m) {
         // Names are one token: "my skin" is the material "my", and the word after it is skipped.
         ASSERT_EQ(m.materialCount, 1u);
         EXPECT_STREQ(m.materials[0].name, "my");
         EXPECT_EQ(FacesOf(m, 0), (std::vector<INT>{0, 1, 2}));
     }},
    {"long_words.obj",
     [](const MeshModel& m) {
         // A 300-character word is read in bounded pieces and skipped like any other word.
         EXPECT_EQ(m.vertexCount, 3u);
         EXPECT_EQ(m.materials[0].faceCount, 1u);
     }},
    {"relative.obj",
     [](const MeshModel& m) {
         // Negative indices count back from the last entry read so far.
         ASSERT_EQ(m.materialCount, 1u);
         EXPECT_EQ(FacesOf(m, 0), (std::vector<INT>{0, 1, 2, 3, 2, 1}));
     }},
};

TEST_F(ModelFiles, LoadAsExpected) {
    for (const LoadCase& c : kLoads) {
        SCOPED_TRACE(c.file);
        MeshModel fresh;
        model.ReleaseResources();
        model = fresh;
        messages.texts.clear();
        ASSERT_EQ(Load(c.file), S_OK);
        EXPECT_TRUE(messages.texts.empty());
        ExpectConsistent(model);
        c.check(model);
    }
}

// Faces that reach no material and corners after the third load as the rules say, and are
// counted for one warning line per kind.
TEST_F(ModelFiles, WhatAModelLosesIsCountedAndSaidOnce) {
    struct LossCase {
        const char* file;
        std::vector<std::string> warnings;
    };
    const LossCase cases[] = {
        {"lost_faces.obj",
         {"lost_faces.obj: 4 of 7 faces reach no material and are not drawn: 1 before the "
          "first usemtl, 3 under usemtl names that no material has (\"red\" and 1 more)",
          "lost_faces.obj: 3 faces have more than three corners; only the triangles of their "
          "first three corners are drawn"}},
        {"materials.obj",
         {"materials.obj: 2 of 5 faces reach no material and are not drawn: 1 before the first "
          "usemtl, 1 under a usemtl name that no material has (\"nosuch\")"}},
        {"comment_words.obj",
         {"comment_words.obj: all 2 faces reach no material, since it names no material file "
          "(no mtllib); they are not drawn"}},
        {"no_newmtl.obj",
         {"no_newmtl.obj: 1 face reaches no material, since its material file defines none (no "
          "newmtl); it is not drawn"}},
        {"textured_quad.obj",
         {"textured_quad.obj: 1 face has more than three corners; only the triangle of its "
          "first three corners is drawn"}},
        {"same_name.obj", {}},  // two records of one name: every face reaches one
    };
    for (const LossCase& c : cases) {
        SCOPED_TRACE(c.file);
        MeshModel fresh;
        model.ReleaseResources();
        model = fresh;
        ASSERT_EQ(Load(c.file), S_OK);
        std::vector<std::string> texts;
        for (const auto& warning : gw::mesh::FaceLossWarnings(model.faceLosses, c.file,
                                                              model.faceCount, model.materialCount))
            texts.push_back(warning.text);
        EXPECT_EQ(texts, c.warnings);
    }
    // What is counted is what the buffers lack: lost_faces.obj's two known materials hold the
    // other three faces, of their first three corners.
    MeshModel fresh;
    model.ReleaseResources();
    model = fresh;
    ASSERT_EQ(Load("lost_faces.obj"), S_OK);
    EXPECT_EQ(FacesOf(model, 0), (std::vector<INT>{0, 1, 2, 0, 1, 3}));
    EXPECT_EQ(FacesOf(model, 1), (std::vector<INT>{2, 1, 0}));
    EXPECT_EQ(model.faceCount, 7u);
}

TEST_F(ModelFiles, MalformedFilesFailWithTheLoadMessage) {
    const char* const files[] = {
        "missing_mtl.obj",          // material file not there
        "missing_texture.obj",      // texture not there
        "texture_option.obj",       // "map_Kd -s ..." takes "-s" as the file
        "bad_zero_index.obj",       // index 0
        "bad_position_range.obj",   // past the last position
        "bad_normal_range.obj",     // past the last normal
        "bad_texcoord_range.obj",   // past the last texture coordinate
        "bad_relative.obj",         // counts back before the first position
        "bad_untextured_form.obj",  // p//n under a textured material
        "bad_textured_form.obj",    // p/t/n under an untextured one
        "bad_two_corners.obj",      // fewer than three corners
        "bad_missing_corner_number.obj",
        "bad_position_numbers.obj",  // "v" with two numbers
        "bad_texcoord_numbers.obj",  // "vt" with one
        "nowhere.obj",               // model file not there
        "folder.obj",                // a folder, not a file
        "mtl_is_folder.obj",         // "mtllib ." names a folder
    };
    fs::create_directory("folder.obj");
    for (const char* file : files) {
        SCOPED_TRACE(file);
        MeshModel fresh;
        model.ReleaseResources();
        model = fresh;
        messages.texts.clear();
        EXPECT_EQ(Load(file), E_FAIL);
        EXPECT_EQ(messages.texts, std::vector<std::string>{kLoadFailed});
    }
}

TEST_F(ModelFiles, ReleaseLeavesEveryOwnedPointerNull) {
    ASSERT_EQ(Load("materials.obj"), S_OK);
    model.ReleaseResources();
    EXPECT_EQ(model.vertexBuffer, nullptr);
    EXPECT_EQ(model.sampler, nullptr);
    EXPECT_EQ(model.materials, nullptr);
    EXPECT_EQ(model.indexBuffers, nullptr);
    EXPECT_EQ(model.faceIndices, nullptr);
    EXPECT_EQ(model.positions, nullptr);
    EXPECT_EQ(model.vertices, nullptr);
    EXPECT_EQ(model.device, gpu.device);  // borrowed, never released
}

TEST_F(ModelFiles, BuffersHoldTheVerticesAndEachMaterialsIndices) {
    ASSERT_EQ(Load("materials.obj"), S_OK);
    D3D11_BUFFER_DESC desc;
    model.vertexBuffer->GetDesc(&desc);
    EXPECT_EQ(desc.ByteWidth, 6u * 32u);
    EXPECT_EQ(desc.BindFlags, static_cast<UINT>(D3D11_BIND_VERTEX_BUFFER));
    const auto vertexBytes = gpu.ReadBuffer(model.vertexBuffer);
    ASSERT_EQ(vertexBytes.size(), 6u * 32u);
    EXPECT_EQ(std::memcmp(vertexBytes.data(), model.vertices, vertexBytes.size()), 0);

    model.indexBuffers[0]->GetDesc(&desc);
    EXPECT_EQ(desc.ByteWidth, 2u * 12u);
    EXPECT_EQ(desc.BindFlags, static_cast<UINT>(D3D11_BIND_INDEX_BUFFER));
    const auto indexBytes = gpu.ReadBuffer(model.indexBuffers[0]);
    const std::vector<INT> expected = {0, 1, 2, 3, 4, 5};
    ASSERT_EQ(indexBytes.size(), 24u);
    EXPECT_EQ(std::memcmp(indexBytes.data(), expected.data(), 24), 0);

    D3D11_SAMPLER_DESC sampler;
    model.sampler->GetDesc(&sampler);
    EXPECT_EQ(sampler.Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
    EXPECT_EQ(sampler.AddressU, D3D11_TEXTURE_ADDRESS_WRAP);
    EXPECT_EQ(sampler.AddressW, D3D11_TEXTURE_ADDRESS_WRAP);
    EXPECT_EQ(sampler.MaxLOD, 0.0f);
}

TEST_F(ModelFiles, ShippedModelsLoad) {
    for (const char* name : {"gem.obj", "case.obj"}) {
        SCOPED_TRACE(name);
        for (const char* file : {"gem.obj", "gem.mtl", "case.obj", "case.mtl", "case.png"})
            folder.AddFile(meshtest::SourceDir() / "assets" / file);
        MeshModel fresh;
        model.ReleaseResources();
        model = fresh;
        ASSERT_EQ(Load(name), S_OK);
        ExpectConsistent(model);
        EXPECT_TRUE(
            gw::mesh::FaceLossWarnings(model.faceLosses, name, model.faceCount, model.materialCount)
                .empty());
        ASSERT_EQ(model.materialCount, 1u);
        EXPECT_EQ(model.materials[0].faceCount, model.faceCount);
        // The bounding sphere encloses every position (the centre is not kept, so check the
        // weaker bound that the radius reaches at least half the widest extent).
        float low = 1e9f, high = -1e9f;
        for (UINT i = 0; i < model.vertexCount; ++i) {
            low = std::min(low, model.positions[i].x);
            high = std::max(high, model.positions[i].x);
        }
        EXPECT_GE(model.radius, (high - low) / 2);
    }
    EXPECT_NE(model.materials[0].textureView, nullptr);  // case.obj is textured
}

TEST(ArraySizes, ByteSizesMustFitIn32Bits) {
    using gw::mesh::ByteSizeFits;
    EXPECT_TRUE(ByteSizeFits(0, 32));
    EXPECT_TRUE(ByteSizeFits(0x7FFFFFFu, 32));   // 4 GiB - 32
    EXPECT_FALSE(ByteSizeFits(0x8000000u, 32));  // exactly 4 GiB
    EXPECT_TRUE(ByteSizeFits(UINT32_MAX / 12, 12));
    EXPECT_FALSE(ByteSizeFits(UINT32_MAX / 12 + 1, 12));
    EXPECT_FALSE(ByteSizeFits(uint64_t{1} << 40, 1));
}

}  // namespace
