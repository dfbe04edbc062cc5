// Shader modules and compute pipelines.
#include "vulkan/vk_pipeline.h"

#include "spirv/barrier_relaxation.h"
#include "spirv/group_packing.h"
#include "spirv/group_shared_bounds.h"
#include "spirv/loop_bound.h"
#include "vulkan/vk_backend.h"
#include "vulkan/vk_info.h"
#include "spirv/image_formats.h"
#include "vulkan/vk_submission.h"

#include <condition_variable>
#include <cstdlib>
#include <mutex>

#include <pthread.h>

namespace gw::vk {

// Turns SPIR-V words into shader modules and compute pipelines, reporting failure by a message and
// a false result. For a compute kernel, PrepareComputeModule adapts the words to the device,
// CreateShaderModule wraps them, and CreateComputePipeline must then get the requiredSubgroupSize
// that came with them, because relaxed barriers hold only in a group that is one subgroup.
bool CreateShaderModule(VkDevice device, const std::vector<uint32_t>& spirv,
                        UniqueShaderModule* out, std::string* error) {
    if (spirv.empty()) {
        *error = "empty SPIR-V module";
        return false;
    }
    VkShaderModuleCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_SHADER_MODULE_CREATE_INFO;
    info.codeSize = spirv.size() * sizeof(uint32_t);
    info.pCode = spirv.data();
    VkShaderModule module = VK_NULL_HANDLE;
    if (VkResult r = vkCreateShaderModule(device, &info, nullptr, &module); r != VK_SUCCESS) {
        *error = VkError("vkCreateShaderModule", r);
        return false;
    }
    *out = UniqueShaderModule(device, module);
    return true;
}

namespace {

// Packs the module's groups where that is sound and pays (spirv/group_packing.h): k of them
// per workgroup, as many as make up the packed invocations the device aims at within its
// bounds. Groups that must each be one subgroup (relaxed barriers, subgroup operations) are
// packed only where the device can require full subgroups of the group's width.
void PackGroups(const DeviceCapabilities& caps, bool groupIsSubgroup, ComputeModuleWords* words) {
    if (caps.packedInvocations == 0) return;
    const spirv::PackingFit fit = spirv::ExaminePacking(words->spirv);
    if (!fit.packable) return;
    const bool bySubgroup = fit.needsOneSubgroup || words->relaxedBarriers > 0;
    if (bySubgroup && !groupIsSubgroup) return;
    const uint32_t invocations = fit.size[0] * fit.size[1] * fit.size[2];
    uint32_t groups = 1;
    while (invocations * groups * 2 <= caps.packedInvocations &&
           invocations * groups * 2 <= caps.maxWorkgroupInvocations &&
           fit.size[0] * groups * 2 <= caps.maxWorkgroupWidth &&
           uint64_t(fit.sharedBytes) * groups * 2 <= caps.maxSharedBytes)
        groups *= 2;
    if (groups < 2) return;
    const spirv::GroupIds ids =
        bySubgroup ? spirv::GroupIds::BySubgroup : spirv::GroupIds::ByInvocation;
    if (!spirv::PackWorkgroups(words->spirv, groups, ids)) return;
    words->packedGroups = groups;
    if (bySubgroup) words->requiredSubgroupSize = fit.size[0];
}

}  // namespace

ComputeModuleWords PrepareComputeModule(const std::vector<uint32_t>& spirv,
                                        const DeviceCapabilities& caps) {
    ComputeModuleWords words{spirv};
    spirv::ClearImageFormats(words.spirv, caps.storageWithoutFormat);
    spirv::ClampGroupSharedIndices(words.spirv);
    words.boundedLoops = spirv::BoundLoops(words.spirv, spirv::kLoopAbortBinding);
    uint32_t size[3];
    if (!spirv::DeclaredWorkgroupSize(spirv, size)) return words;
    // Full subgroups need the group's width to be a multiple of the subgroup size, so the
    // group is one subgroup only as (size, 1, 1) with a size the device can require.
    const uint32_t width = size[0];
    const bool powerOfTwo = width != 0 && (width & (width - 1)) == 0;
    const bool groupIsSubgroup = caps.lockstepSubgroups && size[1] == 1 && size[2] == 1 &&
                                 powerOfTwo && width >= caps.minSubgroupSize &&
                                 width <= caps.maxSubgroupSize;
    if (caps.relaxBarriers && groupIsSubgroup) {
        words.relaxedBarriers =
            spirv::RelaxWorkgroupBarriers(words.spirv, spirv::RelaxedBarrier::MemoryOnly);
        if (words.relaxedBarriers > 0) words.requiredSubgroupSize = width;
    }
    PackGroups(caps, groupIsSubgroup, &words);
    return words;
}

void RecordComputeDispatch(VkCommandBuffer cmd, const PipelineLayout& layout,
                           uint32_t packedGroups, uint32_t x, uint32_t y, uint32_t z) {
    if (packedGroups > 1) {
        const uint32_t counts[3] = {x, y, z};
        vkCmdPushConstants(cmd, layout.layout.get(), VK_SHADER_STAGE_COMPUTE_BIT, 0,
                           sizeof(counts), counts);
        x = x / packedGroups + (x % packedGroups != 0 ? 1 : 0);
    }
    vkCmdDispatch(cmd, x, y, z);
}

void AddAbortBinding(size_t boundedLoops, VkShaderStageFlags stages,
                     std::vector<LayoutBinding>* bindings) {
    if (boundedLoops > 0)
        bindings->push_back({spirv::kLoopAbortBinding, VK_DESCRIPTOR_TYPE_STORAGE_BUFFER, stages});
}

bool CreateComputePipeline(VkDevice device, VkShaderModule module, const char* entryPoint,
                           const PipelineLayout& layout, UniquePipeline* out, std::string* error,
                           uint32_t requiredSubgroupSize) {
    VkPipelineShaderStageRequiredSubgroupSizeCreateInfoEXT subgroup{};
    subgroup.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_REQUIRED_SUBGROUP_SIZE_CREATE_INFO_EXT;
    subgroup.requiredSubgroupSize = requiredSubgroupSize;
    VkComputePipelineCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_COMPUTE_PIPELINE_CREATE_INFO;
    info.stage = {};
    info.stage.sType = VK_STRUCTURE_TYPE_PIPELINE_SHADER_STAGE_CREATE_INFO;
    info.stage.stage = VK_SHADER_STAGE_COMPUTE_BIT;
    info.stage.module = module;
    info.stage.pName = entryPoint;
    // Zero is not a size that can be required, so the record is chained only for a real one. The
    // create call reads it through pNext, so it must live until then.
    if (requiredSubgroupSize != 0) {
        info.stage.pNext = &subgroup;
        info.stage.flags = VK_PIPELINE_SHADER_STAGE_CREATE_REQUIRE_FULL_SUBGROUPS_BIT_EXT;
    }
    info.layout = layout.layout.get();
    VkPipeline pipeline = VK_NULL_HANDLE;
    if (VkResult r = vkCreateComputePipelines(device, VK_NULL_HANDLE, 1, &info, nullptr, &pipeline);
        r != VK_SUCCESS) {
        *error = VkError("vkCreateComputePipelines", r);
        return false;
    }
    *out = UniquePipeline(device, pipeline);
    return true;
}

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kForkWaitsForBuilds = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kForkWaitsForBuilds = true;
#else
constexpr bool kForkWaitsForBuilds = false;
#endif
#else
constexpr bool kForkWaitsForBuilds = false;
#endif

// Builds still running when the process ends must not meet the driver's own clean-up (the
// program leaves its objects to the end of the process): exit waits for them.
//
// The compiler forks (its compile server, again after a crash; a test's children).
// AddressSanitizer's allocator is not locked across a fork, so a child forked while a build
// thread is inside it can wait forever on its lock; in such a build a fork waits until no
// build is running and starts none until it is done.
struct BuildsInFlight {
    std::mutex mutex;
    std::condition_variable none;
    int count = 0;
};

BuildsInFlight& Builds() {
    static BuildsInFlight* builds = [] {
        auto* b = new BuildsInFlight;  // never destroyed: exit handlers still use it
        std::atexit([] {
            BuildsInFlight& all = Builds();
            std::unique_lock<std::mutex> lock(all.mutex);
            all.none.wait(lock, [&] { return all.count == 0; });
        });
        if (kForkWaitsForBuilds)
            pthread_atfork(
                [] {
                    BuildsInFlight& all = Builds();
                    std::unique_lock<std::mutex> lock(all.mutex);
                    all.none.wait(lock, [&] { return all.count == 0; });
                    lock.release();  // held across the fork
                },
                [] { Builds().mutex.unlock(); }, [] { Builds().mutex.unlock(); });
        return b;
    }();
    return *builds;
}

}  // namespace

DeferredComputePipeline::~DeferredComputePipeline() {
    if (ahead_.joinable()) ahead_.join();
}

bool DeferredComputePipeline::Prepare(VkDevice device, const ComputeModuleWords& words,
                                      std::string entryPoint, const PipelineLayout* layout,
                                      std::string* error, const ShaderObjectCalls* objects,
                                      std::vector<uint8_t> binary) {
    device_ = device;
    layout_ = layout;
    entryPoint_ = std::move(entryPoint);
    requiredSubgroupSize_ = words.requiredSubgroupSize;
    packedGroups_ = words.packedGroups;
    words_ = words.spirv;
    objects_ = objects;
    binary_ = std::move(binary);
    if (!objects_) return CreateShaderModule(device, words.spirv, &module_, error);
    if (words.spirv.empty()) {
        *error = "empty SPIR-V module";
        return false;
    }
    return true;
}

void DeferredComputePipeline::Build() {
    if (objects_) {
        CreateComputeShaderObject(device_, *objects_, words_, binary_, entryPoint_.c_str(),
                                  *layout_, requiredSubgroupSize_, &shader_, &fromBinary_, &error_);
        binary_ = {};
    } else {
        CreateComputePipeline(device_, module_.get(), entryPoint_.c_str(), *layout_, &pipeline_,
                              &error_, requiredSubgroupSize_);
    }
    finished_.store(true, std::memory_order_release);
}

void DeferredComputePipeline::BuildAhead() {
    if (finished_ || ahead_.joinable()) return;
    BuildsInFlight& builds = Builds();
    {
        std::lock_guard<std::mutex> lock(builds.mutex);
        ++builds.count;
    }
    builtAhead_ = true;
    ahead_ = std::thread([this, &builds] {
        Build();
        std::lock_guard<std::mutex> lock(builds.mutex);
        if (--builds.count == 0) builds.none.notify_all();
    });
}

bool DeferredComputePipeline::Ready(std::string* error) {
    if (ahead_.joinable()) ahead_.join();
    if (!finished_) Build();
    if (!pipeline_ && !shader_) *error = error_;
    return pipeline_ || shader_;
}

void DeferredComputePipeline::Bind(VkCommandBuffer cmd) const {
    if (shader_) {
        const VkShaderStageFlagBits stage = VK_SHADER_STAGE_COMPUTE_BIT;
        const VkShaderEXT shader = shader_.get();
        objects_->bind(cmd, 1, &stage, &shader);
    } else {
        vkCmdBindPipeline(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, pipeline_.get());
    }
}

std::vector<uint8_t> DeferredComputePipeline::Binary() const {
    if (!shader_) return {};
    return ShaderObjectBinary(device_, *objects_, shader_.get());
}

void DeferredComputePipeline::Retire(Submission& submission) {
    if (ahead_.joinable()) ahead_.join();
    submission.RetireValue(std::move(pipeline_));
    submission.RetireValue(std::move(shader_));
    submission.RetireValue(std::move(module_));
}

}  // namespace gw::vk
