// gpu::Device over vk::Backend: creation, limits, description, and the objects it makes.
#include "vulkan/vk_draw_commands.h"
#include "vulkan/vk_resources.h"
#include "vulkan/vk_state_mapping.h"

#include <algorithm>

namespace gw::gpu {

namespace {

// Direct3D 11's rule: min(max(128 MB, a quarter of video memory), 2048 MB).
uint64_t MaxResourceBytes(const VkPhysicalDeviceMemoryProperties& memory) {
    // The largest device-local heap counts, not the sum of them; the value stays zero when no heap
    // has the flag.
    uint64_t video = 0;
    for (uint32_t i = 0; i < memory.memoryHeapCount; ++i)
        if (memory.memoryHeaps[i].flags & VK_MEMORY_HEAP_DEVICE_LOCAL_BIT)
            video = std::max(video, memory.memoryHeaps[i].size);
    constexpr uint64_t kMegabyte = uint64_t(1) << 20;
    // A 4 GB heap gives 1024 MB; a 16 GB heap would give 4096 MB and is cut to 2048 MB; a 256 MB
    // heap, or none at all, is raised to 128 MB.
    return std::clamp(video / 4, 128 * kMegabyte, 2048 * kMegabyte);
}

}  // namespace

std::unique_ptr<Device> Device::Create(const DeviceOptions& options, std::string* error) {
    auto state = std::make_unique<State>();
    state->backend = vk::Backend::Create(
        vk::DefaultBackendOptions(options.windows.hasDisplay, options.validation), error);
    // The half-built state is dropped here, before the lines below read the limits through the
    // backend.
    if (!state->backend) return nullptr;
    const VkPhysicalDeviceLimits& l = state->backend->properties().limits;
    for (int i = 0; i < 3; ++i) state->limits.maxComputeGroups[i] = l.maxComputeWorkGroupCount[i];
    state->limits.storageBufferOffsetAlignment = l.minStorageBufferOffsetAlignment;
    state->limits.uniformBufferOffsetAlignment = l.minUniformBufferOffsetAlignment;
    state->limits.maxUniformBufferRange = l.maxUniformBufferRange;
    state->limits.maxResourceBytes = MaxResourceBytes(state->backend->memory().properties());
    auto commands = std::make_unique<CommandContext::State>();
    // A borrowed pointer: the State owns both the backend and the command context, so the context
    // must not be used once the State is gone.
    commands->backend = state->backend.get();
    state->commands = std::make_unique<CommandContext>(std::move(commands));
    return std::unique_ptr<Device>(new Device(std::move(state)));
}

Device::Device(std::unique_ptr<State> state) : state_(std::move(state)) {}
// Defined where State is complete, which the unique_ptr needs in order to delete it.
Device::~Device() = default;

const DeviceLimits& Device::limits() const { return state_->limits; }

DeviceDescription Device::Describe() const {
    return {state_->backend->properties().deviceName, state_->backend->driverDescription()};
}

DeviceFacts Device::Facts() const {
    const vk::Backend& b = *state_->backend;
    const vk::DrawCaches* caches = state_->backend->drawCaches();
    // The draw caches are made on the first draw, so until then the pointer is null and the
    // pipeline count is zero.
    return {b.capabilities().unifiedMemory, b.surfaceExtensionsEnabled(),
            b.capabilities().swapchain, caches ? caches->pipelines.pipelinesBuilt() : 0};
}

CommandContext& Device::commands() { return *state_->commands; }

}  // namespace gw::gpu

namespace gw::vk {

Backend& BackendOf(gpu::Device& device) { return *device.state().backend; }

}  // namespace gw::vk
