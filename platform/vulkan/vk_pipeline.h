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
// stay in the device and a runaway kernel ends when the device is removed.
#pragma once

#include "vulkan/vk_descriptors.h"
#include "vulkan/vk_handles.h"

#include <cstdint>
#include <string>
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

}  // namespace gw::vk
