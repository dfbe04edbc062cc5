// The Vulkan back end behind the Direct3D 11 front end: instance, physical-device choice,
// logical device and queue, memory, submission with deferred destruction, layout caches and
// the small zero buffer that unbound slots read from. One Backend per ID3D11Device.
//
// Errors: methods return false / null and fill a message; the front end turns that into an
// HRESULT. Nothing here is thread-safe; the device is used from one thread.
#pragma once

#include "vulkan/vk_descriptors.h"
#include "vulkan/vk_handles.h"
#include "vulkan/vk_memory.h"
#include "vulkan/vk_shader_objects.h"
#include "vulkan/vk_submission.h"

#include <memory>
#include <string>
#include <vector>

namespace gw::vk {

struct DrawCaches;
class FirstDispatchBuilds;

struct BackendOptions {
    // Instance extensions for window surfaces (VK_KHR_surface plus the platform's). Filled
    // from SDL when the window system has a real display; empty on the offscreen driver.
    std::vector<std::string> surfaceExtensions;
    bool validation = false;  // VK_LAYER_KHRONOS_validation, messages to the report sink
    // Treat GPU-only memory as invisible to the CPU even where it is mappable, as on a GPU
    // with its own memory: uploads then go through copies (GLINTWORK_SEPARATE_MEMORY=1).
    bool separateMemory = false;
    // Cheaper workgroup barriers for kernels whose group is one subgroup, where that is sound
    // (see vk_pipeline.h); GLINTWORK_KEEP_BARRIERS=1 keeps them as compiled, for comparisons.
    bool relaxBarriers = true;
    // Several small groups of a kernel in one workgroup on the CPU driver, where each workgroup
    // has a cost of its own (spirv/group_packing.h); GLINTWORK_PACK_GROUPS=0 dispatches every
    // group as a workgroup of its own.
    bool packGroups = true;
    // Compute programs as shader objects where the device has them (vk_shader_objects.h);
    // GLINTWORK_SHADER_OBJECTS=0 keeps pipelines, for comparisons. Off under validation: the
    // system's validation layer predates the extension.
    bool shaderObjects = true;
};

// Options for this process: surface extensions from SDL when `hasDisplay` (the window
// system's word for it), validation when GLINTWORK_VALIDATION=1 or `validation`.
BackendOptions DefaultBackendOptions(bool hasDisplay, bool validation);

struct DeviceCapabilities {
    bool nullDescriptor = false;  // VK_EXT_robustness2 nullDescriptor enabled
    bool swapchain = false;       // VK_KHR_swapchain enabled
    bool unifiedMemory = false;   // device-local memory is also host-visible
    // Compute pipelines can require full subgroups of a size in [min, max]
    // (VK_EXT_subgroup_size_control with computeFullSubgroups); both 0 when they cannot.
    uint32_t minSubgroupSize = 0;
    uint32_t maxSubgroupSize = 0;
    // A subgroup runs as one instruction stream over all its lanes (the CPU driver's SIMD
    // vectors), so its invocations see each other's earlier writes once a memory barrier
    // orders them, with no execution barrier.
    bool lockstepSubgroups = false;
    bool relaxBarriers = true;  // BackendOptions::relaxBarriers
    // Invocations a workgroup of packed groups aims at (0: no packing), and the device's bounds
    // on a workgroup.
    uint32_t packedInvocations = 0;
    uint32_t maxWorkgroupWidth = 0, maxWorkgroupInvocations = 0, maxSharedBytes = 0;
    bool depthClamp = false;    // enabled: unclipped depth is clamped, not clipped
    bool shaderFloat64 = false;  // shaders may use doubles
    // Texel offsets that are not constants, and gathers with offsets (the unrolled constant
    // offsets of the compiler still declare it).
    bool imageGatherExtended = false;
    // Storage images and texel buffers may be read and written with no format in the shader,
    // so that one RWTexture2D<float4> takes any view format, as Direct3D lets it.
    bool storageWithoutFormat = false;
};

class Backend {
  public:
    // Makes the instance and device. On failure returns null and sets *error to one line
    // that says what was missing.
    static std::unique_ptr<Backend> Create(const BackendOptions& options, std::string* error);
    ~Backend();
    Backend(const Backend&) = delete;
    Backend& operator=(const Backend&) = delete;

    VkInstance instance() const { return instance_; }
    VkPhysicalDevice physicalDevice() const { return physicalDevice_; }
    VkDevice device() const { return device_.get(); }
    VkQueue queue() const { return queue_; }
    uint32_t queueFamily() const { return queueFamily_; }
    const VkPhysicalDeviceProperties& properties() const { return properties_; }
    // The driver behind the chosen device: its name and version text ("llvmpipe, Mesa 25.0.7
    // (LLVM 15.0.6)"), for tools that report what they measured on.
    const std::string& driverDescription() const { return driverDescription_; }
    const DeviceCapabilities& capabilities() const { return caps_; }
    bool surfaceExtensionsEnabled() const { return surfaceEnabled_; }
    // The shader-object calls when compute programs are shader objects, else null; and the
    // version of the driver's binaries of them ("" without).
    const ShaderObjectCalls* shaderObjects() const {
        return shaderObjectCalls_.create ? &shaderObjectCalls_ : nullptr;
    }
    const std::string& shaderBinaryIdentity() const { return shaderBinaryIdentity_; }

    MemoryAllocator& memory() { return memory_; }
    Submission& submission() { return submission_; }
    PipelineLayoutCache& layouts() { return layouts_; }
    // The pipelines this start's first dispatches took last time, building since the device
    // was made (vk_first_dispatch.h).
    FirstDispatchBuilds& firstDispatches() { return *firstDispatches_; }
    // What drawing keeps: null until the first draw, made by EnsureDrawCaches.
    DrawCaches* drawCaches() { return drawCaches_.get(); }
    DrawCaches& EnsureDrawCaches();

    // A buffer from the recycled pool when one matches, else a new one.
    bool AcquireBuffer(VkDeviceSize size, VkBufferUsageFlags usage, MemoryUse use,
                       BufferAllocation* out, std::string* error);
    // Returns `allocation` to the pool once the batch with serial `lastUse` has completed
    // (at once for 0: never used by the GPU).
    void RecycleBuffer(BufferAllocation allocation, uint64_t lastUse);

    // A zero-filled buffer of kZeroBufferSize bytes usable as uniform, storage, vertex and
    // index buffer; never written. Unbound slots read from it.
    VkBuffer zeroBuffer() const { return zeroBuffer_.buffer.get(); }
    static constexpr VkDeviceSize kZeroBufferSize = 65536;
    // Where writes through an unbound UAV slot go: VK_NULL_HANDLE with null descriptors,
    // else a scratch buffer nobody reads (of kZeroBufferSize bytes).
    VkBuffer discardBuffer() const { return discardBuffer_.buffer.get(); }
    // One word the CPU sets when the device is removed and every loop of our compute programs
    // reads now and then (spirv/loop_bound.h): a runaway kernel then ends within a few
    // iterations instead of holding the queue. Bound at spirv::kLoopAbortBinding.
    VkBuffer abortFlagBuffer() const { return abortFlag_.buffer.get(); }
    static constexpr VkDeviceSize kAbortFlagSize = 16;
    // The sampler an empty s slot reads: the runtime's default state (trilinear, every
    // address clamped, no comparison), made on first use. Null with *error when it cannot be.
    const gpu::Sampler* DefaultSampler(std::string* error);

  private:
    Backend() = default;
    struct FeatureChain;
    bool Init(const BackendOptions& options, std::string* error);
    bool PickPhysicalDevice(std::string* error);
    void EnableFeatures(const BackendOptions& options, FeatureChain* chain);
    bool CreateDevice(const FeatureChain& chain, const BackendOptions& options, std::string* error);
    bool CreateZeroBuffers(std::string* error);
    void UseShaderObjects();

    VkInstance instance_ = VK_NULL_HANDLE;  // shared by the process (see vk_backend.cpp)
    VkPhysicalDevice physicalDevice_ = VK_NULL_HANDLE;
    VkPhysicalDeviceProperties properties_{};
    std::string driverDescription_;
    UniqueDevice device_;
    VkQueue queue_ = VK_NULL_HANDLE;
    uint32_t queueFamily_ = 0;
    DeviceCapabilities caps_;
    bool surfaceEnabled_ = false;
    ShaderObjectCalls shaderObjectCalls_;
    std::string shaderBinaryIdentity_;

    // Declared after device_ so that they are destroyed before it.
    MemoryAllocator memory_;
    PipelineLayoutCache layouts_;
    BufferPool pool_;
    BufferAllocation zeroBuffer_;
    BufferAllocation discardBuffer_;
    BufferAllocation abortFlag_;  // declared before submission_: raised during its shutdown
    Submission submission_;
    std::unique_ptr<DrawCaches> drawCaches_;  // destroyed after the submission's shutdown
    std::unique_ptr<gpu::Sampler> defaultSampler_;  // likewise
    std::unique_ptr<FirstDispatchBuilds> firstDispatches_;  // destroyed first
};

}  // namespace gw::vk
