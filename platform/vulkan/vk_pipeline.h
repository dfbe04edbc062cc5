// Shader modules and compute pipelines. Graphics pipelines (the drawing side) use the same
// shader modules and the cached layouts of vk_descriptors.h.
//
// A kernel whose group is exactly one subgroup needs no execution barrier to exchange values
// through group-shared memory on a device whose subgroups run in lockstep: there its workgroup
// barriers become memory barriers. Vulkan makes a group one subgroup only when the pipeline
// requires full subgroups of the group's size, so the size goes with the module.
//
// Every compute module also gets its group-shared indices clamped into range and an abort look
// in each loop (spirv/group_shared_bounds.h, spirv/loop_bound.h), so that a kernel's faults
// stay in the device and a runaway kernel ends when the device is removed. On the CPU driver,
// a kernel of small groups then runs several of them per workgroup where that is sound
// (spirv/group_packing.h): the dispatch is divided by their number and pushes its counts.
//
// Building a compute pipeline is where the CPU driver compiles the kernel (tens of ms for the
// ray kernel), so a program builds only the pipelines its dispatches use, and the one its first
// dispatch is expected to use on a thread of its own while the application goes on starting.
// On a device with shader objects (vk_shader_objects.h) a program is one instead of a pipeline,
// made from its words or from the binary the driver handed out for them at an earlier start.
#pragma once

#include "vulkan/vk_descriptors.h"
#include "vulkan/vk_handles.h"
#include "vulkan/vk_shader_objects.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

namespace gw::vk {

bool CreateShaderModule(VkDevice device, const std::vector<uint32_t>& spirv,
                        UniqueShaderModule* out, std::string* error);

struct DeviceCapabilities;

// A compute module's words as a device should run them, and the subgroup size its pipeline
// must require (0: none).
struct ComputeModuleWords {
    std::vector<uint32_t> spirv;
    uint32_t requiredSubgroupSize = 0;
    size_t relaxedBarriers = 0;  // workgroup barriers turned into memory barriers
    // Loops that read the back end's abort word: the layout then needs its binding
    // (AddAbortBinding).
    size_t boundedLoops = 0;
    // The program's groups in each workgroup (spirv/group_packing.h): above 1, the dispatch is
    // divided by it and pushes its group counts (PushPackedGroupCounts).
    uint32_t packedGroups = 1;
};
ComputeModuleWords PrepareComputeModule(const std::vector<uint32_t>& spirv,
                                        const DeviceCapabilities& caps);

// The abort word's storage-buffer binding, for a module whose loops read it (`boundedLoops`
// of them), in `stages`.
void AddAbortBinding(size_t boundedLoops, VkShaderStageFlags stages,
                     std::vector<LayoutBinding>* bindings);

// With requiredSubgroupSize not 0, the pipeline runs full subgroups of that size.
bool CreateComputePipeline(VkDevice device, VkShaderModule module, const char* entryPoint,
                           const PipelineLayout& layout, UniquePipeline* out, std::string* error,
                           uint32_t requiredSubgroupSize = 0);

// Records a dispatch of x by y by z of the program's groups with `pipeline` bound: divided
// into workgroups of its packed groups, their counts pushed, when it packs them.
void RecordComputeDispatch(VkCommandBuffer cmd, const PipelineLayout& layout,
                           uint32_t packedGroups, uint32_t x, uint32_t y, uint32_t z);

class Submission;

// A compute pipeline (or shader object) built when first asked for, or ahead of that on a
// thread of its own. The module is made at once (that is cheap); the pipeline, where the driver
// compiles, later.
class DeferredComputePipeline {
  public:
    DeferredComputePipeline() = default;
    ~DeferredComputePipeline();  // waits for a build ahead that is still running
    DeferredComputePipeline(const DeferredComputePipeline&) = delete;
    DeferredComputePipeline& operator=(const DeferredComputePipeline&) = delete;

    // Keeps the layout and entry point and makes the module from `words`. With `objects` (the
    // device's shader-object calls) it builds a shader object instead, from `binary` when the
    // driver takes that, else from the words.
    bool Prepare(VkDevice device, const ComputeModuleWords& words, std::string entryPoint,
                 const PipelineLayout* layout, std::string* error,
                 const ShaderObjectCalls* objects = nullptr, std::vector<uint8_t> binary = {});
    // Starts the build on a thread of its own; Ready waits for it.
    void BuildAhead();
    // Whether it is built, building it now unless it was built ahead; false with *error when
    // the build failed (once: it is not tried again).
    bool Ready(std::string* error);
    // Binds what Ready built to the command buffer's compute stage.
    void Bind(VkCommandBuffer cmd) const;
    // What the driver made of a shader object, to build it from at a later start; empty for a
    // pipeline.
    std::vector<uint8_t> Binary() const;
    // Whether a finished build made it from the driver's binary.
    bool fromBinary() const { return finished_.load(std::memory_order_acquire) && fromBinary_; }

    const PipelineLayout* layout() const { return layout_; }
    const std::vector<uint32_t>& words() const { return words_; }
    const std::string& entryPoint() const { return entryPoint_; }
    uint32_t requiredSubgroupSize() const { return requiredSubgroupSize_; }
    uint32_t packedGroups() const { return packedGroups_; }
    // For a pipeline built from a record of the words alone, which do not say it.
    void SetPackedGroups(uint32_t groups) { packedGroups_ = groups; }
    // Whether it was built from the same words, layout, entry point and subgroup size.
    bool SameAs(const DeferredComputePipeline& other) const {
        return layout_ == other.layout_ && entryPoint_ == other.entryPoint_ &&
               requiredSubgroupSize_ == other.requiredSubgroupSize_ && words_ == other.words_;
    }
    bool builtAhead() const { return builtAhead_; }
    // Whether the pipeline exists (built ahead or at a dispatch, and not failed).
    bool built() const {
        return finished_.load(std::memory_order_acquire) && (pipeline_ || shader_);
    }

    // Waits for a build ahead, then hands module and pipeline to the submission, to be
    // destroyed once the GPU is done with them.
    void Retire(Submission& submission);

  private:
    void Build();

    VkDevice device_ = VK_NULL_HANDLE;
    const PipelineLayout* layout_ = nullptr;  // owned by the back end's cache
    std::string entryPoint_;
    uint32_t requiredSubgroupSize_ = 0;
    uint32_t packedGroups_ = 1;
    std::vector<uint32_t> words_;  // kept for the record of a first dispatch
    UniqueShaderModule module_;
    UniquePipeline pipeline_;
    const ShaderObjectCalls* objects_ = nullptr;  // the device's; null: a pipeline
    std::vector<uint8_t> binary_;
    UniqueShaderObject shader_;
    bool fromBinary_ = false;
    std::thread ahead_;
    bool builtAhead_ = false;
    std::atomic<bool> finished_{false};  // the build has run, on whichever thread
    std::string error_;
};

}  // namespace gw::vk
