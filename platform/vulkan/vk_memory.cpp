// Memory types and buffer creation; the pool of recycled buffers.
#include "vulkan/vk_memory.h"

#include "vulkan/vk_info.h"

#include <algorithm>

namespace gw::vk {

// Chooses Vulkan memory types, gives each buffer a block of its own and recycles finished buffers.
// Init must come first, since the type search reads the properties it stores. CreateBuffer makes
// the buffer, asks what memory it accepts, turns the intended use into required and preferred
// flags, then allocates, binds and, where allowed, maps it for good. BufferPool stands apart: it
// holds finished allocations and creates nothing.
void MemoryAllocator::Init(VkPhysicalDevice physicalDevice, VkDevice device, bool separateMemory) {
    device_ = device;
    separateMemory_ = separateMemory;
    vkGetPhysicalDeviceMemoryProperties(physicalDevice, &properties_);
}

// Returns the first allowed type with required and preferred flags together, else the first with
// the required ones. Preferred flags count only as a whole: a type with half of them ranks no
// higher than one with none. If type 1 is host-coherent and type 2 is also device-local, a
// CpuToGpu search notes 1 as fallback and returns 2.
uint32_t MemoryAllocator::FindMemoryType(uint32_t typeBits, VkMemoryPropertyFlags required,
                                         VkMemoryPropertyFlags preferred) const {
    uint32_t fallback = UINT32_MAX;
    for (uint32_t i = 0; i < properties_.memoryTypeCount; ++i) {
        if (!(typeBits & (1u << i))) continue;
        VkMemoryPropertyFlags flags = properties_.memoryTypes[i].propertyFlags;
        if ((flags & required) != required) continue;
        if ((flags & preferred) == preferred) return i;
        if (fallback == UINT32_MAX) fallback = i;
    }
    return fallback;
}

bool MemoryAllocator::AllocateMemory(const VkMemoryRequirements& requirements,
                                     VkMemoryPropertyFlags required,
                                     VkMemoryPropertyFlags preferred, UniqueMemory* out,
                                     std::string* error) {
    uint32_t type = FindMemoryType(requirements.memoryTypeBits, required, preferred);
    if (type == UINT32_MAX) {
        *error = "no Vulkan memory type with the needed properties";
        return false;
    }
    VkMemoryAllocateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_MEMORY_ALLOCATE_INFO;
    info.allocationSize = requirements.size;
    info.memoryTypeIndex = type;
    VkDeviceMemory memory = VK_NULL_HANDLE;
    if (VkResult r = vkAllocateMemory(device_, &info, nullptr, &memory); r != VK_SUCCESS) {
        *error = "vkAllocateMemory failed (" + std::to_string(r) + ") for " +
                 std::to_string(requirements.size) + " bytes";
        return false;
    }
    *out = UniqueMemory(device_, memory);
    return true;
}

bool MemoryAllocator::CreateBuffer(VkDeviceSize size, VkBufferUsageFlags usage, MemoryUse use,
                                   BufferAllocation* out, std::string* error) {
    VkBufferCreateInfo info{};
    info.sType = VK_STRUCTURE_TYPE_BUFFER_CREATE_INFO;
    info.size = size;
    info.usage = usage;
    info.sharingMode = VK_SHARING_MODE_EXCLUSIVE;
    VkBuffer buffer = VK_NULL_HANDLE;
    if (VkResult r = vkCreateBuffer(device_, &info, nullptr, &buffer); r != VK_SUCCESS) {
        *error = VkError("vkCreateBuffer", r);
        return false;
    }
    BufferAllocation a;
    a.buffer = UniqueBuffer(device_, buffer);
    a.size = size;
    a.usage = usage;
    a.use = use;

    VkMemoryRequirements req;
    vkGetBufferMemoryRequirements(device_, buffer, &req);
    const VkMemoryPropertyFlags hostCoherent =
        VK_MEMORY_PROPERTY_HOST_VISIBLE_BIT | VK_MEMORY_PROPERTY_HOST_COHERENT_BIT;
    VkMemoryPropertyFlags required = 0, preferred = 0;
    switch (use) {
        case MemoryUse::GpuOnly:
            // Unified devices give device-local memory that is also mappable: prefer it, so
            // that initial data needs no upload copy.
            preferred = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT | hostCoherent;
            // Passing the flags as required tests whether such a type exists. Without the narrower
            // choice, a device lacking mappable device-local memory would match nothing preferred
            // and get the first allowed type, perhaps not device-local.
            if (FindMemoryType(req.memoryTypeBits, preferred, 0) == UINT32_MAX)
                preferred = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
            break;
        case MemoryUse::CpuToGpu:
            required = hostCoherent;
            preferred = VK_MEMORY_PROPERTY_DEVICE_LOCAL_BIT;
            break;
        case MemoryUse::GpuToCpu:
            required = hostCoherent;
            preferred = VK_MEMORY_PROPERTY_HOST_CACHED_BIT;
            break;
    }
    if (!AllocateMemory(req, required, preferred, &a.memory, error)) return false;
    if (VkResult r = vkBindBufferMemory(device_, buffer, a.memory.get(), 0); r != VK_SUCCESS) {
        *error = VkError("vkBindBufferMemory", r);
        return false;
    }
    // The same arguments give the index AllocateMemory used, and that call succeeded, so the index
    // is valid.
    uint32_t type = FindMemoryType(req.memoryTypeBits, required, preferred);
    VkMemoryPropertyFlags flags = properties_.memoryTypes[type].propertyFlags;
    // With separate memory, a GPU-only buffer stays unmapped even in host-visible memory, so
    // `mapped` is null.
    const bool cpuSees = use != MemoryUse::GpuOnly || !separateMemory_;
    if (cpuSees && (flags & hostCoherent) == hostCoherent) {
        if (VkResult r = vkMapMemory(device_, a.memory.get(), 0, VK_WHOLE_SIZE, 0, &a.mapped);
            r != VK_SUCCESS) {
            *error = VkError("vkMapMemory", r);
            return false;
        }
    }
    *out = std::move(a);
    return true;
}

// Sizes must match exactly: a request for 4096 bytes passes over a free 8192-byte buffer. The
// search starts at the oldest entry, and the result keeps its old contents and mapping.
BufferAllocation BufferPool::Take(VkDeviceSize size, VkBufferUsageFlags usage, MemoryUse use) {
    for (auto it = free_.begin(); it != free_.end(); ++it) {
        if (it->size == size && it->usage == usage && it->use == use) {
            BufferAllocation a = std::move(*it);
            free_.erase(it);
            pooledBytes_ -= a.size;
            return a;
        }
    }
    return {};
}

void BufferPool::Give(BufferAllocation allocation) {
    if (!allocation || allocation.size > kMaxPooledBytes) return;  // destroyed here
    pooledBytes_ += allocation.size;
    free_.push_back(std::move(allocation));
    // The newcomer alone fits the byte limit, so the loop ends before reaching it. With 40 MiB
    // held and 30 MiB given, the sum of 70 exceeds 64 and the 40 MiB entry goes.
    while (free_.size() > kMaxPooledBuffers || pooledBytes_ > kMaxPooledBytes) {
        pooledBytes_ -= free_.front().size;
        free_.erase(free_.begin());
    }
}

}  // namespace gw::vk
