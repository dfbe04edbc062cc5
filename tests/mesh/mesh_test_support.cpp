// Temporary folders, a headless device and message capture for the mesh tests.
#include "tests/mesh/mesh_test_support.h"

#include <glintwork_hooks.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

#include "tests/support/buffer_read_back.h"
#include "tests/support/test_files.h"

namespace meshtest {

namespace fs = std::filesystem;

fs::path SourceDir() {
    return gw::test_support::EnvPath("GLINTWORK_SOURCE_DIR", GLINTWORK_SOURCE_FALLBACK);
}

fs::path RunDir() { return gw::test_support::EnvPath("GLINTWORK_RUN_DIR", GLINTWORK_RUN_FALLBACK); }

// Two random numbers in the name keep test processes that run at the same time out of each other's
// folders.
WorkFolder::WorkFolder() {
    std::random_device random;
    folder_ = fs::temp_directory_path() /
              ("glintwork-mesh-" + std::to_string(random()) + "-" + std::to_string(random()));
    fs::create_directories(folder_);
    // Saved before the switch because the destructor returns here. Folders can nest, as long as
    // they are destroyed in reverse order.
    previous_ = fs::current_path();
    fs::current_path(folder_);
}

WorkFolder::~WorkFolder() {
    // The process steps out before the folder is deleted. The error_code overload below keeps a
    // failed removal from throwing out of the destructor.
    fs::current_path(previous_);
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
}

void WorkFolder::AddFixture(const std::string& name, const std::string& as) {
    AddFile(SourceDir() / "tests/mesh/fixtures" / name, as);
}

void WorkFolder::AddFile(const fs::path& from, const std::string& as) {
    const fs::path to = folder_ / (as.empty() ? from.filename().string() : as);
    std::error_code error;
    fs::copy_file(from, to, fs::copy_options::overwrite_existing, error);
    // ASSERT returns only from this function: the test is marked failed, but the caller carries on
    // without the file.
    ASSERT_FALSE(error) << "cannot copy " << from << ": " << error.message();
}

void WorkFolder::Write(const std::string& name, const std::string& text) {
    std::ofstream out(folder_ / name, std::ios::binary);
    out << text;
}

HeadlessDevice::HeadlessDevice() {
    if (FAILED(D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, nullptr, 0,
                                 D3D11_SDK_VERSION, &device, nullptr, &context))) {
        // Null pointers make ok() false and leave the destructor nothing to release.
        device = nullptr;
        context = nullptr;
    }
}

HeadlessDevice::~HeadlessDevice() {
    if (context) context->Release();
    if (device) device->Release();
}

std::vector<unsigned char> HeadlessDevice::ReadBuffer(ID3D11Buffer* buffer) {
    std::vector<unsigned char> bytes;
    std::string error;
    if (!gw::test_support::ReadBufferBytes(device, context, buffer, &bytes, &error)) {
        // Not fatal, so the caller still gets the vector; callers check its size before they
        // compare contents.
        ADD_FAILURE() << error;
    }
    return bytes;
}

CapturedMessages::CapturedMessages() {
    // The lambda holds this object's address, so the destructor has to replace it before texts
    // goes away.
    gw::hooks::SetMessageBoxCapture([this](const std::string& text) { texts.push_back(text); });
}

CapturedMessages::~CapturedMessages() { gw::hooks::SetMessageBoxCapture({}); }

}  // namespace meshtest
