// Read-only structured buffers read through uniform blocks. On the CPU driver (and on many
// GPUs) a uniform-buffer read costs a fraction of a storage-buffer read, so a compute shader
// gets further forms in which every read of a read-only structured buffer of a t slot goes
// through uniform blocks of the same element layout, bound to ranges of the same buffer.
// A view that fits one uniform buffer is read through one block; a larger one through several
// consecutive blocks of whole elements, each read's index split into a block and an element
// within it. The storage-buffer variable stays where the shader asks for the element count
// (GetDimensions), so that count is the view's, as before. Reads past the view's range give
// zero both ways: the last block is bound only up to the view's end under robust access, and an
// index past every block reads nothing.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

namespace gw::spirv {

// Block b of t slot n is at binding kPromotedUniformBindingBase + b * kMaxPromotedSlots + n
// (only slots below kMaxPromotedSlots are promoted), past every register class of the binding
// map; block 0 of slot n is thus at kPromotedUniformBindingBase + n.
constexpr uint32_t kPromotedUniformBindingBase = 224;
constexpr uint32_t kMaxPromotedSlots = 32;
// Beyond this many blocks a view stays a storage buffer: every block is a branch at each read.
constexpr uint32_t kMaxUniformBlocksPerBuffer = 8;

constexpr uint32_t PromotedUniformBinding(uint32_t slot, uint32_t block) {
    return kPromotedUniformBindingBase + block * kMaxPromotedSlots + slot;
}

struct PromotedBuffer {
    uint32_t slot = 0;              // t register
    uint32_t storageBinding = 0;    // binding of the storage-buffer variable that stays
    uint32_t uniformBinding = 0;    // binding of the first uniform block
    uint32_t stride = 0;            // element size in bytes
    uint32_t blocks = 1;            // uniform blocks the reads are split over
    uint32_t elementsPerBlock = 0;  // elements each block declares
};

struct UniformBlockLimits {
    uint32_t maxBytes = 65536;      // largest uniform-buffer range
    uint32_t offsetAlignment = 16;  // uniform-buffer offsets are multiples of this
};

// The elements in each block when a view is split over several: as many whole elements as fit
// in maxBytes, fewer if need be so that every block starts on offsetAlignment. 0 when none fit.
uint32_t ElementsPerUniformBlock(uint32_t stride, const UniformBlockLimits& limits);

// The uniform blocks a view of `viewBytes` bytes of `stride`-byte elements needs: 1 when it
// fits one uniform buffer, else enough split blocks to cover it; 0 when no element fits.
uint32_t UniformBlocksFor(uint64_t viewBytes, uint32_t stride, const UniformBlockLimits& limits);

// Rewrites `spirv` so that the reads of every read-only structured buffer of t slot n go
// through blocks[n] uniform blocks (0: left as it is). One block declares as many elements as
// fit in limits.maxBytes; several declare ElementsPerUniformBlock each. Buffers used in any
// other way (writes, pointers passed on) are left alone. Returns what was promoted; when
// nothing was, `spirv` is unchanged.
std::vector<PromotedBuffer> PromoteReadOnlyStorageBuffers(
    std::vector<uint32_t>* spirv, const UniformBlockLimits& limits,
    const std::array<uint32_t, kMaxPromotedSlots>& blocks);

// The same with one block for every t slot in `slotMask` (bit n: slot n).
std::vector<PromotedBuffer> PromoteReadOnlyStorageBuffers(std::vector<uint32_t>* spirv,
                                                          uint32_t maxUniformBytes,
                                                          uint32_t slotMask = ~0u);

// The t slots (bit n: slot n) that PromoteReadOnlyStorageBuffers would promote.
uint32_t PromotableSlots(const std::vector<uint32_t>& spirv, uint32_t maxUniformBytes);

}  // namespace gw::spirv
