// Compute-shader variants that read read-only structured buffers through uniform buffers
// (vulkan/uniform_promotion.h). At each dispatch the views bound to the shader's promotable t
// slots decide the variant: every view whose offset suits a uniform buffer is read through one
// when it fits, else through as many consecutive ones as it needs, up to
// kMaxUniformBlocksPerBuffer and the device's uniform-buffer limits. Variants are built on
// first use and kept with the shader; a dispatch where nothing fits uses the shader's own
// pipeline.
#pragma once

#include "d3d11/com_object.h"
#include "shader/shader_blob.h"
#include "vulkan/uniform_promotion.h"
#include "vulkan/vk_descriptors.h"
#include "vulkan/vk_handles.h"

#include <d3d11.h>

#include <array>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace gw::vk {
class Submission;
}

namespace gw::d3d11 {

class Device;
struct StageBindings;

class PromotedComputeVariants {
  public:
    // Keeps what it needs of the shader to build variants later.
    void Init(Device& device, const shader::ShaderInfo& info);

    // The layout and pipeline to dispatch with, given the bound views; leaves both as they
    // are when no view can be promoted or a variant cannot be built.
    void Select(Device& device, const StageBindings& stage, const vk::PipelineLayout** layout,
                VkPipeline* pipeline);

    // The t slots read through uniform buffers by the last dispatch (0: the shader's own
    // pipeline), for tests.
    uint32_t lastPromotedSlots() const { return lastPromoted_; }
    // The uniform buffers t slot `slot` was read through by the last dispatch (0: none).
    uint32_t lastUniformBlocks(uint32_t slot) const {
        return slot < vk::kMaxPromotedSlots ? lastBlocks_[slot] : 0;
    }

    // Hands every variant to the submission, to be destroyed once the GPU is done with it.
    void Retire(vk::Submission& submission);

  private:
    struct Variant {
        const vk::PipelineLayout* layout = nullptr;  // owned by the back end's cache
        vk::UniqueShaderModule module;
        vk::UniquePipeline pipeline;
    };

    using BlockCounts = std::array<uint32_t, vk::kMaxPromotedSlots>;  // per t slot; 0: storage

    uint32_t promotable_ = 0;                                // t slots that can be promoted
    std::array<uint32_t, vk::kMaxPromotedSlots> strides_{};  // their element sizes
    uint32_t ownUniformBuffers_ = 0;                         // the shader's constant buffers
    uint32_t lastPromoted_ = 0;
    BlockCounts lastBlocks_{};
    std::vector<uint32_t> spirv_;
    std::string entryPoint_;
    std::vector<shader::ResourceBinding> bindings_;
    std::map<BlockCounts, std::unique_ptr<Variant>> variants_;  // null: failed to build
};

// The descriptor of a promoted uniform binding: its block's part of the range of the view bound
// to its t slot, or `zero` when none is (or the view ends before the block). Marks the view
// used by the batch being recorded.
vk::DescriptorSource PromotedUniformSource(const StageBindings& stage, uint32_t binding,
                                           const vk::DescriptorSource& zero);

}  // namespace gw::d3d11
