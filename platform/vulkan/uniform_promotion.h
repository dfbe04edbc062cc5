// Small read-only structured buffers read through uniform blocks. On the CPU driver (and on
// many GPUs) a uniform-buffer read costs a fraction of a storage-buffer read, so a compute
// shader gets a second form in which every read of a read-only structured buffer of a t slot
// goes through a uniform block of the same element layout, bound to the same buffer range.
// The storage-buffer variable stays where the shader asks for the element count
// (GetDimensions), so that count is the view's, as before. Reads past the view's range give
// zero both ways: the uniform block is bound with the view's range under robust access.
#pragma once

#include <cstdint>
#include <vector>

namespace gw::vk {

// The uniform block of t slot n is at binding kPromotedUniformBindingBase + n (only slots
// below kMaxPromotedSlots are promoted), past every register class of the binding map.
constexpr uint32_t kPromotedUniformBindingBase = 224;
constexpr uint32_t kMaxPromotedSlots = 32;

struct PromotedBuffer {
    uint32_t slot = 0;            // t register
    uint32_t storageBinding = 0;  // binding of the storage-buffer variable that stays
    uint32_t uniformBinding = 0;  // binding of the new uniform block
    uint32_t stride = 0;          // element size in bytes
};

// Rewrites `spirv` so that the reads of every read-only structured buffer of a t slot in
// `slotMask` (bit n: slot n) go through a uniform block of at most `maxUniformBytes` bytes.
// Buffers used in any other way (writes, pointers passed on) are left alone. Returns what was
// promoted; when nothing was, `spirv` is unchanged.
std::vector<PromotedBuffer> PromoteReadOnlyStorageBuffers(std::vector<uint32_t>* spirv,
                                                          uint32_t maxUniformBytes,
                                                          uint32_t slotMask = ~0u);

// The t slots (bit n: slot n) that PromoteReadOnlyStorageBuffers would promote.
uint32_t PromotableSlots(const std::vector<uint32_t>& spirv, uint32_t maxUniformBytes);

}  // namespace gw::vk
