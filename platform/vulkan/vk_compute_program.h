// Compute programs: the module (its barriers relaxed where the group is one subgroup, see
// vk_pipeline.h), its cached pipeline layout and pipeline, and the variants that read
// read-only structured buffers through uniform buffers (spirv/uniform_promotion.h). At each
// dispatch the ranges bound to the program's promotable t slots decide the variant: every
// range whose offset suits a uniform buffer is read through one when it fits, else through as
// many consecutive ones as it needs, up to spirv::kMaxUniformBlocksPerBuffer and the device's
// uniform-buffer limits. Variants are built on first use and kept with the program; a dispatch
// where nothing fits uses the program's own pipeline, which is also built only when first used.
//
// The pipeline the first dispatch is expected to take (the variant it took at the last start,
// else every promotable slot through one uniform buffer but those read per invocation) is built
// ahead, on a thread of its own: since the device was made when this start's record names it,
// else from the moment the program is made; see vk_first_dispatch.h.
#pragma once

#include "gpu/commands.h"
#include "gpu/programs.h"
#include "shader/shader_blob.h"
#include "spirv/uniform_promotion.h"
#include "vulkan/vk_descriptors.h"
#include "vulkan/vk_first_dispatch.h"
#include "vulkan/vk_handles.h"
#include "vulkan/vk_pipeline.h"

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gw::vk {

class Backend;
class Submission;

class UniformBufferVariants {
  public:
    // Keeps what it needs of the shader to build variants later.
    void Init(const Backend& backend, const shader::ShaderInfo& info);

    uint32_t promotableSlots() const { return promotable_; }

    // The block counts a dispatch would take with nothing known of its ranges: every
    // promotable slot through one uniform buffer, as far as the device's count allows, but for
    // buffers read at an index made from the invocation's ids (spirv/invocation_indexed.h),
    // which are taken to be as large as the dispatch.
    UniformBlockCounts Guess(const Backend& backend) const;

    // The variant for `blocks`, made (module and layout, not yet the pipeline) unless it was;
    // null when `blocks` promotes nothing this program can promote, or it cannot be made.
    DeferredComputePipeline* Variant(Backend& backend, const UniformBlockCounts& blocks);
    // Puts `pipeline` in the place of the variant for `blocks`.
    void Adopt(const UniformBlockCounts& blocks, std::unique_ptr<DeferredComputePipeline> pipeline);

    // The variant to dispatch with, given the bound ranges; null when no range can be promoted
    // or the variant cannot be built. `chosen` gets the blocks the ranges allow (all 0: none).
    DeferredComputePipeline* Select(Backend& backend, const gpu::StageResources& bound,
                                    UniformBlockCounts* chosen);

    uint32_t lastPromotedSlots() const { return lastPromoted_; }
    uint32_t lastUniformBlocks(uint32_t slot) const {
        return slot < spirv::kMaxPromotedSlots ? lastBlocks_[slot] : 0;
    }
    // Variant pipelines built so far, and how many of them were built ahead.
    uint32_t pipelinesBuilt() const;
    uint32_t pipelinesBuiltAhead() const;

    // Hands every variant to the submission, to be destroyed once the GPU is done with it.
    void Retire(Submission& submission);

  private:
    // The variant's module and layout for `blocks`, its pipeline not built yet; null (with a
    // line on stderr) when it cannot be made.
    std::unique_ptr<DeferredComputePipeline> MakeVariant(Backend& backend,
                                                         const UniformBlockCounts& blocks);

    uint32_t promotable_ = 0;                            // t slots that can be promoted
    uint32_t guessedLarge_ = 0;                          // of those, read per invocation
    std::array<uint32_t, spirv::kMaxPromotedSlots> strides_{};  // their element sizes
    uint32_t ownUniformBuffers_ = 0;                     // the shader's constant buffers
    uint32_t lastPromoted_ = 0;
    UniformBlockCounts lastBlocks_{};
    std::vector<uint32_t> spirv_;
    std::string entryPoint_;
    std::vector<shader::ResourceBinding> bindings_;
    // Null: failed to build (said once).
    std::map<UniformBlockCounts, std::unique_ptr<DeferredComputePipeline>> variants_;
};

// The descriptor of a promoted uniform binding: its block's part of the range bound to its t
// slot, or `zero` when none is (or the range ends before the block). Marks the buffer used by
// the batch being recorded.
DescriptorSource PromotedUniformSource(const Backend& backend, const gpu::StageResources& bound,
                                       uint32_t binding, const DescriptorSource& zero);

}  // namespace gw::vk

namespace gw::gpu {

struct ComputeProgram::State {
    vk::Backend* backend = nullptr;
    // The shader as compiled, storage buffers throughout.
    std::unique_ptr<vk::DeferredComputePipeline> own;
    vk::UniformBufferVariants variants;
    std::string recordKey;  // its first dispatch's record (vk_first_dispatch.h)
    // The pipeline taken from the device's builds of the last start's records, if any.
    const vk::DeferredComputePipeline* fromLastStart = nullptr;
    bool dispatched = false;

    // After the first dispatch, which took `used` with `chosen`: the records for the next start.
    void RecordFirstDispatch(const vk::UniformBlockCounts& chosen,
                             const vk::DeferredComputePipeline& used);
};

}  // namespace gw::gpu
