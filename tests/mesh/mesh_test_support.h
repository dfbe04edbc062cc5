// What the mesh tests share: a temporary working folder holding copies of the files a test
// names, a headless device on the real layer, and captured message-box texts.
#pragma once

#include <d3d11.h>

#include <filesystem>
#include <string>
#include <vector>

namespace meshtest {

std::filesystem::path SourceDir();  // the repository, from GLINTWORK_SOURCE_DIR
std::filesystem::path RunDir();     // build/run, from GLINTWORK_RUN_DIR

// Makes a fresh folder the working directory for its lifetime and removes it afterwards.
class WorkFolder {
  public:
    WorkFolder();
    ~WorkFolder();
    WorkFolder(const WorkFolder&) = delete;
    WorkFolder& operator=(const WorkFolder&) = delete;

    // Copies tests/mesh/fixtures/<name> (or any path) into the folder, optionally renamed.
    void AddFixture(const std::string& name, const std::string& as = "");
    void AddFile(const std::filesystem::path& from, const std::string& as = "");
    void Write(const std::string& name, const std::string& text);
    const std::filesystem::path& Path() const { return folder_; }

  private:
    std::filesystem::path folder_;
    std::filesystem::path previous_;
};

// D3D11CreateDevice with no window. ok() is false when the layer cannot make one.
class HeadlessDevice {
  public:
    HeadlessDevice();
    ~HeadlessDevice();
    HeadlessDevice(const HeadlessDevice&) = delete;
    HeadlessDevice& operator=(const HeadlessDevice&) = delete;
    bool ok() const { return device != nullptr; }

    // The bytes of a buffer, read through a staging copy.
    std::vector<unsigned char> ReadBuffer(ID3D11Buffer* buffer);

    ID3D11Device* device = nullptr;
    ID3D11DeviceContext* context = nullptr;
};

// Message-box texts (UTF-8) in the order shown, instead of modal boxes.
class CapturedMessages {
  public:
    CapturedMessages();
    ~CapturedMessages();
    std::vector<std::string> texts;
};

}  // namespace meshtest
