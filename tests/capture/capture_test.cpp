// glintwork-capture as a user runs it: in the staged run folder, in a folder with a test
// kernel, with a broken kernel, and with bad arguments.
#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <regex>
#include <string>

#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>

#include "tests/support/test_files.h"

namespace fs = std::filesystem;

namespace {

using gw::test_support::EnvPath;
using gw::test_support::ReadText;

// Runs the capture tool as a child process and checks what a user would see: exit status, both
// output streams and the PNG. Each test gets a scratch folder, in which StagedFolder can build a
// run folder around a chosen kernel. Capture runs the tool in a given folder and hands back a
// ToolRun, and LoadPng turns the picture into RGBA bytes for pixel checks. Status 0 is expected
// for success, 1 for a failed start and 2 for bad arguments.
struct ToolRun {
    int status = -1;
    std::string out, err;
};

class CaptureTool : public testing::Test {
  protected:
    void SetUp() override {
        std::random_device random;
        // The random suffix keeps tests that run at the same time from sharing, and then deleting,
        // one folder.
        scratch_ = fs::temp_directory_path() / ("glintwork-capture-" + std::to_string(random()));
        fs::create_directories(scratch_);
    }
    void TearDown() override {
        // The error_code overload does not throw, so a failed clean-up cannot turn a passing test
        // into a failure.
        std::error_code ignored;
        fs::remove_all(scratch_, ignored);
    }

    // Runs the tool in `folder` with `arguments` (already quoted for the shell), with the
    // variable settings `environment` ("NAME=value ...") added.
    ToolRun Capture(const fs::path& folder, const std::string& arguments,
                    const std::string& environment = "") {
        const fs::path out = scratch_ / "stdout.txt", err = scratch_ / "stderr.txt";
        const std::string command = "cd '" + folder.string() + "' && " + environment + " '" +
                                    GLINTWORK_CAPTURE_PATH + "' " + arguments + " >'" +
                                    out.string() + "' 2>'" + err.string() + "' </dev/null";
        ToolRun run;
        const int raw = std::system(command.c_str());
        run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        run.out = ReadText(out);
        run.err = ReadText(err);
        return run;
    }

    // A copy of the run folder's files with `kernel` (a fixture name) as ComputeRay.hlsl.
    fs::path StagedFolder(const std::string& kernel) {
        const fs::path folder = scratch_ / "run";
        fs::create_directories(folder);
        for (const auto& entry :
             fs::directory_iterator(EnvPath("GLINTWORK_RUN_DIR", GLINTWORK_RUN_FALLBACK))) {
            if (entry.is_regular_file() && entry.path().filename() != "glintwork") {
                fs::copy_file(entry.path(), folder / entry.path().filename(),
                              fs::copy_options::overwrite_existing);
            }
        }
        // This has to follow the loop. Both copies overwrite, so in the other order the staged
        // ComputeRay.hlsl would replace the fixture.
        fs::copy_file(EnvPath("GLINTWORK_SOURCE_DIR", GLINTWORK_SOURCE_FALLBACK) /
                          "tests/frame/kernels" / kernel,
                      folder / "ComputeRay.hlsl", fs::copy_options::overwrite_existing);
        return folder;
    }

    fs::path scratch_;
};

struct Png {
    int width = 0, height = 0;
    std::vector<uint8_t> rgba;
    // Rows are stored top to bottom, four bytes a pixel: in a picture 300 wide, At(280, 20) starts
    // at byte (20 * 300 + 280) * 4 = 25120. There is no bounds check, so tests assert the size
    // first.
    const uint8_t* At(int x, int y) const {
        return rgba.data() + (static_cast<size_t>(y) * width + x) * 4;
    }
};

Png LoadPng(const fs::path& path) {
    Png png;
    int channels = 0;
    // The final 4 makes stb_image deliver RGBA whatever the file holds; channels receives the
    // file's own count.
    stbi_uc* data = stbi_load(path.c_str(), &png.width, &png.height, &channels, 4);
    // An ASSERT needs a void function, so a missing file is only recorded here. The Png then keeps
    // no pixels, and the caller's size assertion stops the test before At is used.
    EXPECT_NE(data, nullptr) << "no PNG at " << path;
    if (data != nullptr) {
        png.rgba.assign(data, data + static_cast<size_t>(png.width) * png.height * 4);
        stbi_image_free(data);
    }
    return png;
}

TEST_F(CaptureTool, JsonReportAndPngInTheStagedRunFolder) {
    const fs::path png = scratch_ / "shot.png";
    const ToolRun run = Capture(EnvPath("GLINTWORK_RUN_DIR", GLINTWORK_RUN_FALLBACK),
                                "--frames 3 --json --out '" + png.string() + "'");
    ASSERT_EQ(run.status, 0) << run.err;
    // Exactly one JSON object and nothing else on stdout; the device and driver names are
    // non-empty JSON strings.
    const std::regex shape(
        R"re(\{"startupMs":([0-9.]+), "frames":3, "frameMs":\{"min":([0-9.]+),"median":([0-9.]+),"max":([0-9.]+)\}, "fps":([0-9.]+), "width":284, "height":261, "device":"((?:[^"\\]|\\.)+)", "driver":"((?:[^"\\]|\\.)+)"\}\n)re");
    std::smatch m;
    // regex_match must consume the whole output, so an extra log line before or after the object
    // fails the test.
    ASSERT_TRUE(std::regex_match(run.out, m, shape)) << run.out;
    const double startup = std::stod(m[1]), low = std::stod(m[2]), median = std::stod(m[3]),
                 high = std::stod(m[4]), fps = std::stod(m[5]);
    EXPECT_GT(startup, 0.0);
    EXPECT_LE(low, median);
    EXPECT_LE(median, high);
    EXPECT_GT(fps, 0.0);

    const Png image = LoadPng(png);
    // The picture is expected at 300 by 300 although the report gives 284 by 261; the two sizes
    // are checked separately.
    ASSERT_EQ(image.width, 300);
    ASSERT_EQ(image.height, 300);
    // The kernel's image covers the viewport: nothing of the blue clear colour shows, and
    // the picture is not one flat colour.
    int clearBlue = 0, differentFromCorner = 0;
    for (int y = 0; y < 300; ++y) {
        for (int x = 0; x < 300; ++x) {
            const uint8_t* p = image.At(x, y);
            if (p[0] == 0 && p[1] == 0 && p[2] == 255) ++clearBlue;
            if (std::memcmp(p, image.At(0, 0), 3) != 0) ++differentFromCorner;
        }
    }
    // A tenth of the picture is 9000 pixels. Fewer than that may be pure blue, and more than that
    // must differ from the corner in red, green or blue; alpha is not compared.
    EXPECT_LT(clearBlue, 300 * 300 / 10);
    EXPECT_GT(differentFromCorner, 300 * 300 / 10);
}

TEST_F(CaptureTool, PngShowsTheKernelsImage) {
    const ToolRun run = Capture(StagedFolder("ray_colour.hlsl"), "");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_NE(run.out.find("fps"), std::string::npos) << run.out;
    // The plain report names the device and the driver too.
    EXPECT_TRUE(std::regex_search(run.out, std::regex("\ndevice +[^ \n][^\n]*\ndriver +[^ \n]")))
        << run.out;
    const Png image = LoadPng(scratch_ / "run" / "capture.png");  // the default name
    ASSERT_EQ(image.width, 300);
    ASSERT_EQ(image.height, 300);
    // Direction as colour: red grows to the right, green downwards, blue for z = 5.
    const uint8_t* topLeft = image.At(20, 20);
    const uint8_t* topRight = image.At(280, 20);
    const uint8_t* bottomLeft = image.At(20, 280);
    EXPECT_LT(topLeft[0], 40);
    EXPECT_LT(topLeft[1], 40);
    EXPECT_GT(topRight[0], 210);
    EXPECT_LT(topRight[1], 40);
    EXPECT_LT(bottomLeft[0], 40);
    EXPECT_GT(bottomLeft[1], 210);
    EXPECT_EQ(topLeft[2], 255);
    EXPECT_EQ(topLeft[3], 255);
}

TEST_F(CaptureTool, IsHeadlessWhateverDisplayIsNamed) {
    // The program ends when its named display cannot be opened; the capture never uses one.
    const ToolRun run = Capture(StagedFolder("ray_colour.hlsl"), "--out shot.png",
                                "DISPLAY=:7799 WAYLAND_DISPLAY=");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err.find("display"), std::string::npos) << run.err;
    EXPECT_EQ(LoadPng(scratch_ / "run" / "shot.png").width, 300);
}

TEST_F(CaptureTool, AModelThatLosesFacesLoadsWithAWarningLine) {
    // The program's start-up, with a gem that names no material file and has a quad.
    const fs::path folder = StagedFolder("ray_colour.hlsl");
    std::ofstream(folder / "gem.obj") << "v 0 0 0\nv 1 0 0\nv 0 1 0\nv 1 1 0\nvn 0 0 1\n"
                                         "f 1//1 2//1 3//1\nf 1//1 2//1 4//1 3//1\n";
    const ToolRun run = Capture(folder, "--out shot.png");
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.err,
              "glintwork: warning: gem.obj: all 2 faces reach no material, since it names no "
              "material file (no mtllib); they are not drawn\n"
              "glintwork: warning: gem.obj: 1 face has more than three corners; only the "
              "triangle of its first three corners is drawn\n");
}

TEST_F(CaptureTool, StartUpFailureWritesTheMessageAndExitsWithOne) {
    const fs::path folder = StagedFolder("broken.hlsl");
    const ToolRun run = Capture(folder, "--out shot.png");
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.err.find("ComputeRay.hlsl"), std::string::npos) << run.err;
    EXPECT_NE(run.err.find(": error X"), std::string::npos) << run.err;
    EXPECT_FALSE(fs::exists(folder / "shot.png"));
}

TEST_F(CaptureTool, BadArgumentsGetAUsageLineAndExitWithTwo) {
    // The cases cover a missing value, zero, text, a number with trailing characters, an unknown
    // option and a stray word.
    for (const char* arguments :
         {"--frames", "--frames 0", "--frames x", "--frames 3x", "--out", "--bogus", "extra"}) {
        SCOPED_TRACE(arguments);
        // The scratch folder holds no kernel, so status 2 also shows that arguments are judged
        // before start-up could fail with 1.
        const ToolRun run = Capture(scratch_, arguments);
        EXPECT_EQ(run.status, 2);
        EXPECT_NE(run.err.find("usage: glintwork-capture"), std::string::npos) << run.err;
        EXPECT_TRUE(run.out.empty());
    }
}

TEST_F(CaptureTool, HelpExplainsTheOptions) {
    const ToolRun run = Capture(scratch_, "--help");
    EXPECT_EQ(run.status, 0);
    for (const char* word :
         {"usage: glintwork-capture", "--frames", "--out", "--json", "capture.png"}) {
        // Requested help belongs on stdout, while the usage line for bad arguments goes to stderr.
        EXPECT_NE(run.out.find(word), std::string::npos) << word;
    }
}

}  // namespace
