// libFuzzer target for the model and material readers. Each input is written to a scratch
// folder as both input.obj and input.mtl; the material reader reads input.mtl on its own, and
// the model reader loads input.obj, whose "mtllib" may name input.mtl or one of the material
// and texture files the fuzzer puts beside it (the shipped ones and the test fixtures). Both run
// on a real headless device, exactly as the program loads a model.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include <glintwork_hooks.h>

#include "mesh/mesh_model.h"
#include "raytrace/face_record.h"

namespace {

namespace fs = std::filesystem;

ID3D11Device* device = nullptr;
ID3D11DeviceContext* context = nullptr;
// The readers work in the scratch folder; libFuzzer's own paths (corpus, artifacts) stay relative
// to the folder it was started in, so each input switches there and back.
int scratchFolder = -1;
int startFolder = -1;
char scratchPath[] = "/tmp/glintwork-mesh-fuzz-XXXXXX";

void RemoveScratchFolder() {
    std::error_code ignored;
    fs::remove_all(scratchPath, ignored);
}

void WriteFile(const char* name, const uint8_t* data, size_t size) {
    FILE* out = std::fopen(name, "wb");
    if (!out) std::abort();
    if (size) std::fwrite(data, 1, size, out);
    std::fclose(out);
}

// The readers open any file an input names. Keep them inside the scratch folder: a name that
// starts at the root or climbs out could reach endless or blocking files (/dev/zero, a pipe),
// which says nothing about the readers.
bool StaysInFolder(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size; ++i) {
        const bool tokenStart = i == 0 || std::strchr(" \t\r\n\v\f", data[i - 1]) != nullptr;
        if (data[i] == '/' && tokenStart) return false;
        if (data[i] == '.' && i + 1 < size && data[i + 1] == '.') return false;
    }
    return true;
}

// An input whose "map_Kd" names input.obj or input.mtl has its own bytes decoded as an image.
// That fuzzes the image decoder, not the readers: a few bytes of header can claim an image of
// millions of texels that the decoder fills in for seconds. The readers' texture path stays
// covered by the real and broken images beside the input.
bool NamesItselfAsTexture(const uint8_t* data, size_t size) {
    const auto isSpace = [](uint8_t c) { return c != 0 && std::strchr(" \t\r\n\v\f", c); };
    std::string previous, token;
    for (size_t i = 0; i <= size; ++i) {
        if (i < size && !isSpace(data[i])) {
            token.push_back(static_cast<char>(data[i]));
            continue;
        }
        if (token.empty()) continue;
        // Compared as the readers do, up to the first zero byte; "./input.obj" is the same file.
        const fs::path name = fs::path(token.c_str()).lexically_normal();
        if (std::strcmp(previous.c_str(), "map_Kd") == 0 &&
            (name == "input.obj" || name == "input.mtl"))
            return true;
        previous.swap(token);
        token.clear();
    }
    return false;
}

void CopyDirectoryFiles(const fs::path& from, const fs::path& to) {
    std::error_code error;
    for (const auto& entry : fs::directory_iterator(from, error))
        if (entry.is_regular_file())
            fs::copy_file(entry.path(), to / entry.path().filename(),
                          fs::copy_options::overwrite_existing, error);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    const char* source = std::getenv("GLINTWORK_SOURCE_DIR");
    const fs::path sourceDir = source ? fs::path(source) : fs::path(GLINTWORK_SOURCE_FALLBACK);
    if (!mkdtemp(scratchPath)) std::abort();
    std::atexit(RemoveScratchFolder);
    const char* scratch = scratchPath;
    CopyDirectoryFiles(sourceDir / "assets", scratch);
    CopyDirectoryFiles(sourceDir / "tests/mesh/fixtures", scratch);
    scratchFolder = open(scratch, O_RDONLY | O_DIRECTORY);
    startFolder = open(".", O_RDONLY | O_DIRECTORY);
    if (scratchFolder < 0 || startFolder < 0) std::abort();

    gw::hooks::SetMessageBoxCapture([](const std::string&) {});
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                 D3D11_SDK_VERSION, &device, nullptr, &context))) {
        std::fprintf(stderr, "mesh_fuzzer: no Direct3D device\n");
        std::abort();
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (!StaysInFolder(data, size) || NamesItselfAsTexture(data, size))
        return -1;  // not added to the corpus
    if (fchdir(scratchFolder) != 0) std::abort();
    WriteFile("input.obj", data, size);
    WriteFile("input.mtl", data, size);

    {
        MeshModel materialsOnly;
        materialsOnly.Attach(device, context);
        materialsOnly.LoadMtl("input.mtl", &materialsOnly.materials);
        materialsOnly.ReleaseResources();
    }
    {
        MeshModel model;
        model.Attach(device, context);
        if (SUCCEEDED(model.LoadObj("input.obj"))) {
            // The walk the scene stage runs over a loaded model.
            const auto records = BuildFaceRecords(model, model.faceCount);
            if (records.size() != model.faceCount) std::abort();
        }
        model.ReleaseResources();
    }
    // Let the layer finish its deferred destruction now, so that each input's allocations are
    // given back within that input.
    context->Flush();
    if (fchdir(startFolder) != 0) std::abort();
    return 0;
}
