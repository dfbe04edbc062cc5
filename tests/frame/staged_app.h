// A test run of the program's start-up in a temporary folder: SimpleTex.hlsl from the run
// folder, a test kernel as ComputeRay.hlsl, a real window and the real layer. Message boxes
// are captured instead of shown.
#pragma once

#include <filesystem>
#include <string>
#include <vector>

#include "app/render_app.h"
#include "tools/back_buffer_capture.h"

// Text of tests/frame/kernels/<name>.
std::string ReadKernelFixture(const std::string& name);

class StagedApp {
  public:
    // `kernelSource` becomes ComputeRay.hlsl; an empty string leaves the file out.
    explicit StagedApp(const std::string& kernelSource);
    ~StagedApp();
    StagedApp(const StagedApp&) = delete;
    StagedApp& operator=(const StagedApp&) = delete;

    // The program's own window (outer 300 by 300).
    void OpenStandardWindow();
    // A bare window whose client area is exactly `width` by `height`.
    void OpenWindow(int width, int height);

    // The device, display and kernel stages in order, stopping at the first failure.
    HRESULT StartUp();
    // The two models as the scene stage leaves them: the gem at the origin, the second model
    // at (-0.2, 0, 0.6).
    void PlaceModels();
    // One frame as the loop draws it, then what the window shows.
    BackBufferImage Frame();
    BackBufferImage Shown();

    // Bytes of a buffer, copied through a staging buffer.
    std::vector<uint8_t> ReadBuffer(ID3D11Buffer* buffer);

    RenderApp* app = nullptr;
    std::vector<std::string> messages;
    std::filesystem::path folder;

  private:
    std::filesystem::path previousFolder_;
};

// RGBA of pixel (x, y) of an image.
inline const uint8_t* PixelAt(const BackBufferImage& image, uint32_t x, uint32_t y) {
    return image.rgba.data() + (static_cast<size_t>(y) * image.width + x) * 4;
}
