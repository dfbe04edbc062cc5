// The GPU behind one ID3D11Device: the device, its memory, its command context, and the
// objects it makes. Nothing here names the API it runs on; the front end speaks Direct3D's
// descriptions and gets back objects it records with.
//
// Errors: calls that can fail return false or null and fill *error with one line; the front
// end turns that into an HRESULT. Nothing is thread-safe: the device is used from one thread.
#pragma once

#include "gpu/commands.h"
#include "gpu/presenter.h"
#include "gpu/programs.h"
#include "gpu/resources.h"
#include "shader/shader_blob.h"

#include <d3d11.h>

#include <cstdint>
#include <memory>
#include <string>

namespace gw::gpu {

// What the window system is, as the window stand-in reports it: with a real display, windows
// can have surfaces to present to; on the offscreen fallback they cannot.
struct WindowSystem {
    bool hasDisplay = false;
};

struct DeviceOptions {
    WindowSystem windows;
    // The API's validation layer, its messages to the sink of gpu/reports.h (the front end
    // writes them to stderr); GLINTWORK_VALIDATION=1 turns it on too.
    // GLINTWORK_SEPARATE_MEMORY=1 keeps GPU-only memory away from the CPU, as on a GPU with
    // its own memory; GLINTWORK_KEEP_BARRIERS=1 keeps compute barriers as compiled.
    bool validation = false;
};

struct DeviceLimits {
    uint32_t maxComputeGroups[3] = {65535, 65535, 65535};
    uint64_t storageBufferOffsetAlignment = 16;
    uint64_t uniformBufferOffsetAlignment = 16;
    uint32_t maxUniformBufferRange = 65536;
    // The largest buffer or texture Direct3D lets an application make on this device: a
    // quarter of the device's memory, at least 128 MB and at most 2048 MB (Direct3D 11's
    // resource-size rule, with the largest device-local heap as the video memory).
    uint64_t maxResourceBytes = uint64_t(128) << 20;
};

struct DeviceDescription {
    std::string device;  // "llvmpipe (LLVM 15.0.6, 256 bits)"
    std::string driver;  // "llvmpipe, Mesa 25.0.7 (LLVM 15.0.6)"
};

// Facts about the device for tests and tools.
struct DeviceFacts {
    bool unifiedMemory = false;           // the CPU sees GPU-only memory
    bool surfaceExtensions = false;       // window surfaces can be made
    bool swapchain = false;               // and swapchains on them
    uint64_t graphicsPipelinesBuilt = 0;  // drawing again the same way builds none
};

class Device {
  public:
    struct State;
    static std::unique_ptr<Device> Create(const DeviceOptions& options, std::string* error);
    ~Device();
    Device(const Device&) = delete;
    Device& operator=(const Device&) = delete;

    const DeviceLimits& limits() const;
    DeviceDescription Describe() const;
    DeviceFacts Facts() const;
    CommandContext& commands();

    std::unique_ptr<Buffer> CreateBuffer(const BufferDesc& desc, std::string* error);
    std::unique_ptr<Image> CreateImage(const ImageDesc& desc, std::string* error);
    std::unique_ptr<Sampler> CreateSampler(const D3D11_SAMPLER_DESC& desc, std::string* error);
    // Whether a compiled shader may reach the driver: its container's rules, its module against
    // the container, the validator for this device and the device's limits and capabilities.
    // False with one line in *why that says what is wrong.
    bool CheckShader(const shader::ShaderInfo& info, std::string* why) const;
    // Module, layout and pipeline, made now so that a dispatch only binds. The shader must have
    // passed CheckShader.
    std::unique_ptr<ComputeProgram> CreateComputeProgram(const shader::ShaderInfo& info,
                                                         std::string* error);
    // A vertex or pixel shader (by info.stage).
    std::unique_ptr<GraphicsShader> CreateGraphicsShader(const shader::ShaderInfo& info,
                                                         std::string* error);
    // A presenter for the window system's window `nativeWindow` (from the window stand-in);
    // fails when the device was made without window surfaces.
    std::unique_ptr<Presenter> CreatePresenter(void* nativeWindow, std::string* error);

    State& state() const { return *state_; }

  private:
    explicit Device(std::unique_ptr<State> state);
    std::unique_ptr<State> state_;
};

}  // namespace gw::gpu
