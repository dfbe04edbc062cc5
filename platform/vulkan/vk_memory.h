// GPU memory: buffers with their own memory block, persistently mapped where the memory is
// host-visible, and a small pool of recycled buffers so that per-frame buffers (renamed
// dynamic buffers, read-back staging buffers) cost no allocation once warm.
#pragma once

#include "gpu/resources.h"
#include "vulkan/vk_handles.h"

#include <cstdint>
#include <string>
#include <vector>

namespace gw::vk {

// What the CPU does with a buffer's memory; decides the memory type. GpuOnly memory is
// device-local, mapped only if the device happens to be unified (lavapipe).
using MemoryUse = gpu::MemoryUse;

struct BufferAllocation {
    UniqueBuffer buffer;
    UniqueMemory memory;
    void* mapped = nullptr;  // non-null when the memory is host-visible (and coherent)
    VkDeviceSize size = 0;
    VkBufferUsageFlags usage = 0;
    MemoryUse use = MemoryUse::GpuOnly;

    explicit operator bool() const { return static_cast<bool>(buffer); }
};

// Picks memory types and makes buffers. Not thread-safe (the device is used from one thread).
class MemoryAllocator {
  public:
    // `separateMemory`: never map GPU-only buffers (see BackendOptions::separateMemory).
    void Init(VkPhysicalDevice physicalDevice, VkDevice device, bool separateMemory = false);

    // A buffer of `size` bytes with undefined contents, mapped where the CPU can see it.
    // Fails with a message in *error.
    bool CreateBuffer(VkDeviceSize size, VkBufferUsageFlags usage, MemoryUse use,
                      BufferAllocation* out, std::string* error);

    // Raw memory for images and other objects with their own requirements (the drawing side).
    // `required` must hold; `preferred` is tried first.
    bool AllocateMemory(const VkMemoryRequirements& requirements, VkMemoryPropertyFlags required,
                        VkMemoryPropertyFlags preferred, UniqueMemory* out, std::string* error);

    // Index of a memory type in `typeBits` with `required` (and `preferred` if possible),
    // or UINT32_MAX.
    uint32_t FindMemoryType(uint32_t typeBits, VkMemoryPropertyFlags required,
                            VkMemoryPropertyFlags preferred) const;

    const VkPhysicalDeviceMemoryProperties& properties() const { return properties_; }

  private:
    VkDevice device_ = VK_NULL_HANDLE;
    VkPhysicalDeviceMemoryProperties properties_{};
    bool separateMemory_ = false;
};

// Buffers whose GPU work has finished, kept for reuse by size, usage and memory use.
class BufferPool {
  public:
    // Takes a matching buffer out of the pool, or returns an empty allocation.
    BufferAllocation Take(VkDeviceSize size, VkBufferUsageFlags usage, MemoryUse use);
    // Keeps `allocation` for reuse; drops the oldest when the pool holds too many bytes.
    void Give(BufferAllocation allocation);
    void Clear() { free_.clear(); }

  private:
    static constexpr VkDeviceSize kMaxPooledBytes = 64ull << 20;
    static constexpr size_t kMaxPooledBuffers = 32;
    std::vector<BufferAllocation> free_;
    VkDeviceSize pooledBytes_ = 0;
};

}  // namespace gw::vk
