// Compute programs: the module (its barriers relaxed where the group is one subgroup, see
// vk_pipeline.h), its cached pipeline layout and pipeline, and the variants that read
// read-only structured buffers through uniform buffers (spirv/uniform_promotion.h). At each
// dispatch the ranges bound to the program's promotable t slots decide the variant: every
// range whose offset suits a uniform buffer is read through one when it fits, else through as
// many consecutive ones as it needs, up to spirv::kMaxUniformBlocksPerBuffer and the device's
// uniform-buffer limits. Variants are built on first use and kept with the program; a dispatch
// where nothing fits uses the program's own pipeline.
#pragma once

#include "gpu/commands.h"
#include "gpu/programs.h"
#include "shader/shader_blob.h"
#include "spirv/uniform_promotion.h"
#include "vulkan/vk_descriptors.h"
#include "vulkan/vk_handles.h"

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

    // The layout and pipeline to dispatch with, given the bound ranges; leaves both as they
    // are when no range can be promoted or a variant cannot be built.
    void Select(Backend& backend, const gpu::StageResources& bound, const PipelineLayout** layout,
                VkPipeline* pipeline);

    uint32_t lastPromotedSlots() const { return lastPromoted_; }
    uint32_t lastUniformBlocks(uint32_t slot) const {
        return slot < spirv::kMaxPromotedSlots ? lastBlocks_[slot] : 0;
    }

    // Hands every variant to the submission, to be destroyed once the GPU is done with it.
    void Retire(Submission& submission);

  private:
    struct Variant {
        const PipelineLayout* layout = nullptr;  // owned by the back end's cache
        UniqueShaderModule module;
        UniquePipeline pipeline;
    };

    using BlockCounts = std::array<uint32_t, spirv::kMaxPromotedSlots>;  // per t slot; 0: storage

    uint32_t promotable_ = 0;                            // t slots that can be promoted
    std::array<uint32_t, spirv::kMaxPromotedSlots> strides_{};  // their element sizes
    uint32_t ownUniformBuffers_ = 0;                     // the shader's constant buffers
    uint32_t lastPromoted_ = 0;
    BlockCounts lastBlocks_{};
    std::vector<uint32_t> spirv_;
    std::string entryPoint_;
    std::vector<shader::ResourceBinding> bindings_;
    std::map<BlockCounts, std::unique_ptr<Variant>> variants_;  // null: failed to build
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
    const vk::PipelineLayout* layout = nullptr;  // owned by the back end's cache
    vk::UniqueShaderModule module;
    vk::UniquePipeline pipeline;
    vk::UniformBufferVariants variants;
};

}  // namespace gw::gpu
