// Test and tool hooks of the platform stand-in. Not part of the Win32 or Direct3D surface:
// tests, fuzzers and companion tools use them to observe or steer the layer.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct ID3D11ComputeShader;
struct ID3D11Device;

namespace gw::hooks {

// ---- Window stand-in (platform/win32) ----

// When set, message-box texts (UTF-8) go to the capture instead of a modal box; each text is
// still written to standard error as one line. Pass an empty function to restore boxes.
void SetMessageBoxCapture(std::function<void(const std::string& utf8Text)> capture);

// Replaces the millisecond clock behind timeGetTime; an empty function restores the real one.
void SetClock(std::function<uint32_t()> clock);

// Window title and client size, for tests and tools that cannot look at the screen.
std::string WindowTitle(void* hwnd);

// ---- Direct3D stand-in (platform/d3d11) ----

// Makes the next `count` calls of the named operation fail with E_FAIL. Names are the
// method names ("CreateBuffer", "CreateTexture2D", "Map", "Present", ...). When `target` is not
// null only calls on that object count (for Map: the resource being mapped).
void InjectFailure(const std::string& operation, const void* target = nullptr, int count = 1);
void ClearInjectedFailures();

// Graphics pipelines the device has built so far. Drawing again with the same state builds
// none, so a frame that repeats the previous one leaves this unchanged.
uint64_t GraphicsPipelinesBuilt(ID3D11Device* device);

// What a device made by the stand-in runs on: the Vulkan device's name ("llvmpipe (LLVM 15.0.6,
// 256 bits)") and its driver's name and version ("llvmpipe, Mesa 25.0.7 (LLVM 15.0.6)"), so
// that figures can say where they were measured. Both empty for a null device.
struct DeviceAndDriver {
    std::string device;
    std::string driver;
};
DeviceAndDriver DescribeDevice(ID3D11Device* device);

// What the device behind a stand-in ID3D11Device can do: whether the CPU sees its GPU-only
// memory (false under GLINTWORK_SEPARATE_MEMORY=1), and whether its instance has the window
// surface extensions and the device swapchains (both only when windows are on a real display).
// All false for a null device.
struct DeviceCapabilities {
    bool unifiedMemory = false;
    bool surfaceExtensions = false;
    bool swapchain = false;
};
DeviceCapabilities CapabilitiesOf(ID3D11Device* device);

// The t slots (bit n: slot n) that the last dispatch of `shader` read through uniform buffers
// instead of storage buffers; 0 when it ran the shader as compiled (or for a null shader).
uint32_t PromotedSlots(ID3D11ComputeShader* shader);
// The uniform buffers t slot `slot` was read through by that dispatch (0: none).
uint32_t UniformBlocks(ID3D11ComputeShader* shader, uint32_t slot);
// The pipelines the back end has built for `shader` so far (those its dispatches took, and the
// one built ahead of its first dispatch once that build is done, taken or not), and in
// `builtAhead` how many of them were built ahead. 0 for a null shader.
uint32_t ComputePipelinesBuilt(ID3D11ComputeShader* shader, uint32_t* builtAhead = nullptr);
// Whether `shader`'s first pipeline came from the builds its device started as it was made,
// from what the last start of the same program with the same arguments dispatched first; and
// in *fromDriverBinary, once it was dispatched, whether that was made from the driver's binary
// of it that the last start kept (a device with shader objects) rather than from its words.
bool ComputePipelineFromLastStart(ID3D11ComputeShader* shader, bool* fromDriverBinary = nullptr);

// ---- HLSL compiler (platform/d3dx) ----

// The compiler's wave-intrinsics extension, on by default: under 4.x and 5.x profiles it
// predefines GLINTWORK_WAVE_INTRINSICS as 1 and accepts the Wave* and Quad* intrinsics. Off,
// the macro is not defined and a call of any of those intrinsics under those profiles is a
// compile error naming it, as a compiler without them reports. Process-wide; turn it back on
// when done.
void SetWaveIntrinsicsExtension(bool enabled);

}  // namespace gw::hooks
