// glintwork-inspect as a user runs it: in a folder holding a model, it prints one JSON object
// describing what the program's loader read; a model that does not load gives the program's
// message on standard error and status 1; bad arguments give the usage line and status 2.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <string>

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
