// glintwork-inspect as a user runs it: in a folder holding a model, it prints one JSON object
// describing what the program's loader read; a model that does not load gives the program's
// message on standard error and status 1; bad arguments give the usage line and status 2. The
// output is JSON whatever the files' names hold.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <iterator>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/mesh/mesh_test_support.h"
#include "tests/support/test_files.h"

namespace {

struct ToolRun {
    int status = -1;
    std::string out, err;
};

ToolRun Inspect(const std::string& arguments) {
    ToolRun run;
    const std::string command =
        std::string("'") + GLINTWORK_INSPECT_TOOL + "' " + arguments + " 2>inspect.err";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    size_t n = 0;
    while ((n = std::fread(buffer, 1, sizeof(buffer), pipe)) > 0) run.out.append(buffer, n);
    const int raw = pclose(pipe);
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.err = gw::test_support::ReadText("inspect.err");
    return run;
}

std::vector<std::string> KeysOf(const nlohmann::ordered_json& object) {
    std::vector<std::string> keys;
    for (auto member = object.begin(); member != object.end(); ++member)
        keys.push_back(member.key());
    return keys;
}

size_t Occurrences(const std::string& text, const std::string& what) {
    size_t count = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++count;
    return count;
}

TEST(InspectTool, PrintsTheShippedGem) {
    meshtest::WorkFolder folder;
    folder.AddFile(meshtest::SourceDir() / "assets/gem.obj");
    folder.AddFile(meshtest::SourceDir() / "assets/gem.mtl");
    const ToolRun run = Inspect("gem.obj");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err, "");
    EXPECT_EQ(
        run.out.rfind("{\"vertexCount\":89,\"faceCount\":174,\"materialCount\":1,\"radius\":", 0),
        0u)
        << run.out.substr(0, 200);
    EXPECT_EQ(run.out.back(), '\n');
    EXPECT_EQ(Occurrences(run.out, "{\"indices\":["), 174u);  // one face record per face
    EXPECT_EQ(Occurrences(run.out, "{\"position\":["), 89u);  // one vertex per position
    EXPECT_NE(run.out.find("\"materials\":[{\"name\":\"gem\","), std::string::npos);
    EXPECT_NE(run.out.find("\"textured\":false,\"faceCount\":174}"), std::string::npos);
    EXPECT_NE(run.out.find("\"texcoords\":[],"), std::string::npos);

    // Readers and diffs rely on the members' order, at every level.
    const auto report = nlohmann::ordered_json::parse(run.out);
    EXPECT_EQ(KeysOf(report),
              (std::vector<std::string>{"vertexCount", "faceCount", "materialCount", "radius",
                                        "positions", "normals", "texcoords", "vertices",
                                        "materials", "faceIndices", "faceRecords", "warnings"}));
    EXPECT_EQ(report["warnings"], nlohmann::ordered_json::array());
    EXPECT_EQ(KeysOf(report["vertices"][0]),
              (std::vector<std::string>{"position", "normal", "texcoord"}));
    EXPECT_EQ(KeysOf(report["materials"][0]),
              (std::vector<std::string>{"name", "ambient", "diffuse", "specular", "textureFile",
                                        "textured", "faceCount"}));
    EXPECT_EQ(KeysOf(report["faceRecords"][0]), (std::vector<std::string>{"indices", "plane"}));
}

// Names and file names are the files' bytes. A byte that is not UTF-8 (cp1252's é and ï) comes
// out as U+FFFD and leaves the next character alone; quotes, backslashes and control characters
// come back as written, and the texture under such a path is the one loaded.
TEST(InspectTool, OutputIsJsonWhateverTheNamesHold) {
    meshtest::WorkFolder folder;
    folder.AddFixture("odd_names.obj");
    folder.AddFixture("odd_names.mtl");
    folder.AddFixture("tex.png", "t\"e\x1bx\\.png");
    const ToolRun run = Inspect("odd_names.obj");
    ASSERT_EQ(run.status, 0) << run.err;
    nlohmann::json report;
    ASSERT_NO_THROW(report = nlohmann::json::parse(run.out)) << run.out;

    struct Expected {
        const char* name;
        const char* textureFile;
        bool textured;
    };
    const Expected expected[] = {
        {"caf\uFFFD", "", false},
        {"na\uFFFDve", "", false},
        {"q\"u\\o\x01te", "t\"e\x1bx\\.png", true},
    };
    const nlohmann::json& materials = report["materials"];
    ASSERT_EQ(materials.size(), std::size(expected));
    for (size_t k = 0; k < std::size(expected); ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(materials[k]["name"], expected[k].name);
        EXPECT_EQ(materials[k]["textureFile"], expected[k].textureFile);
        EXPECT_EQ(materials[k]["textured"], expected[k].textured);
    }
    // usemtl with the same raw bytes found its material: the replacement is only in the output.
    EXPECT_EQ(report["faceIndices"], nlohmann::json::parse("[[0,1,2],null,[0,1,2]]"));
}

TEST(InspectTool, ShowsWhyAModelDoesNotLoad) {
    meshtest::WorkFolder folder;
    folder.AddFixture("bad_zero_index.obj");
    folder.AddFixture("plain.mtl");
    for (const char* model : {"bad_zero_index.obj", "nowhere.obj"}) {
        SCOPED_TRACE(model);
        const ToolRun run = Inspect(model);
        EXPECT_EQ(run.status, 1);
        EXPECT_EQ(run.out, "");
        EXPECT_EQ(run.err, "メッシュ作成失敗\n");
    }
}

// The faces a model loses are listed in "warnings" and written to standard error as the
// program writes them; the model still loads.
TEST(InspectTool, SaysWhatAModelLoses) {
    meshtest::WorkFolder folder;
    folder.AddFixture("lost_faces.obj");
    folder.AddFixture("materials.mtl");
    const ToolRun run = Inspect("lost_faces.obj");
    ASSERT_EQ(run.status, 0) << run.err;
    const std::string lost =
        "lost_faces.obj: 4 of 7 faces reach no material and are not drawn: 1 before the first "
        "usemtl, 3 under usemtl names that no material has (\"red\" and 1 more)";
    const std::string corners =
        "lost_faces.obj: 3 faces have more than three corners; only the triangles of their "
        "first three corners are drawn";
    EXPECT_EQ(run.err, "glintwork: warning: " + lost + "\nglintwork: warning: " + corners + "\n");
    const auto report = nlohmann::ordered_json::parse(run.out);
    EXPECT_EQ(report["faceCount"], 7);
    nlohmann::ordered_json expected = nlohmann::ordered_json::array();
    expected.push_back({{"kind", "facesWithoutMaterial"}, {"faces", 4}, {"text", lost}});
    expected.push_back(
        {{"kind", "facesWithMoreThanThreeCorners"}, {"faces", 3}, {"text", corners}});
    EXPECT_EQ(report["warnings"], expected);
}

TEST(InspectTool, BadArgumentsGiveTheUsage) {
    meshtest::WorkFolder folder;
    for (const char* arguments : {"", "a.obj b.obj", "--help"}) {
        SCOPED_TRACE(arguments);
        const ToolRun run = Inspect(arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_EQ(run.err, "usage: glintwork-inspect MODEL.obj\n");
    }
}

}  // namespace
