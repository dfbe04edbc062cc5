// Compute programs and their uniform-buffer variants: which bound ranges can be read through
// uniform buffers and through how many, each variant's module, layout and pipeline, and its
// extra descriptors.
#include "vulkan/vk_compute_program.h"

#include "vulkan/vk_backend.h"
#include "vulkan/vk_descriptor_sources.h"
#include "vulkan/vk_pipeline.h"
#include "vulkan/vk_reports.h"
#include "vulkan/vk_resources.h"
#include "vulkan/vk_submission.h"

#include <algorithm>

namespace gw::vk {
namespace {

spirv::UniformBlockLimits BlockLimitsOf(const VkPhysicalDeviceLimits& limits) {
    spirv::UniformBlockLimits out;
    out.maxBytes = limits.maxUniformBufferRange;
    out.offsetAlignment = uint32_t(limits.minUniformBufferOffsetAlignment);
    return out;
}

// The uniform buffers the range bound to t slot `slot` (or the zero buffer, when none is) is
// read through on this device: 1 when it fits one, more when it must be split, 0 when it
// cannot be bound as uniform buffers at all.
uint32_t UniformBlocksOfRange(const gpu::BufferRange& range, uint32_t stride,
                              const VkPhysicalDeviceLimits& limits) {
    if (!range.buffer) return 1;
    if (range.offset % limits.minUniformBufferOffsetAlignment != 0) return 0;
    return spirv::UniformBlocksFor(range.size, stride, BlockLimitsOf(limits));
}

}  // namespace

void UniformBufferVariants::Init(const Backend& backend, const shader::ShaderInfo& info) {
    const uint32_t maxBytes = backend.properties().limits.maxUniformBufferRange;
    std::vector<uint32_t> probe = info.spirv;
    for (const spirv::PromotedBuffer& p : spirv::PromoteReadOnlyStorageBuffers(&probe, maxBytes)) {
        promotable_ |= 1u << p.slot;
        strides_[p.slot] = p.stride;
    }
    if (promotable_ == 0) return;
    spirv_ = info.spirv;
    entryPoint_ = info.entryPoint;
    bindings_ = info.bindings;
    for (const shader::ResourceBinding& b : bindings_)
        if (b.kind == shader::DescriptorKind::UniformBuffer) ++ownUniformBuffers_;
}

void UniformBufferVariants::Select(Backend& backend, const gpu::StageResources& bound,
                                   const PipelineLayout** layout, VkPipeline* pipeline) {
    lastPromoted_ = 0;
    lastBlocks_ = {};
    if (promotable_ == 0) return;
    const VkPhysicalDeviceLimits& limits = backend.properties().limits;
    // Uniform buffers left for promoted ranges once the shader's own are counted.
    const uint32_t deviceMax =
        std::min(limits.maxPerStageDescriptorUniformBuffers, limits.maxDescriptorSetUniformBuffers);
    uint32_t spare = deviceMax > ownUniformBuffers_ ? deviceMax - ownUniformBuffers_ : 0;
    BlockCounts blocks{};
    uint32_t mask = 0;
    for (uint32_t slot = 0; slot < spirv::kMaxPromotedSlots; ++slot) {
        if (!((promotable_ >> slot) & 1u)) continue;
        const uint32_t count = UniformBlocksOfRange(bound.buffers[slot], strides_[slot], limits);
        if (count == 0 || count > spirv::kMaxUniformBlocksPerBuffer || count > spare) continue;
        blocks[slot] = count;
        spare -= count;
        mask |= 1u << slot;
    }
    if (mask == 0) return;

    auto [it, fresh] = variants_.emplace(blocks, nullptr);
    if (fresh) {
        auto variant = std::make_unique<Variant>();
        std::vector<uint32_t> spirv = spirv_;
        std::vector<LayoutBinding> layoutBindings =
            LayoutBindingsOf(bindings_, spirv_, VK_SHADER_STAGE_COMPUTE_BIT);
        for (const spirv::PromotedBuffer& p :
             spirv::PromoteReadOnlyStorageBuffers(&spirv, BlockLimitsOf(limits), blocks))
            for (uint32_t block = 0; block < p.blocks; ++block)
                layoutBindings.push_back({spirv::PromotedUniformBinding(p.slot, block),
                                          VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
                                          VK_SHADER_STAGE_COMPUTE_BIT});
        std::string error;
        // Its barriers relaxed as the shader's own pipeline has them, where that is sound.
        const ComputeModuleWords words = PrepareComputeModule(spirv, backend.capabilities());
        AddAbortBinding(words.boundedLoops, VK_SHADER_STAGE_COMPUTE_BIT, &layoutBindings);
        variant->layout = backend.layouts().Get(std::move(layoutBindings), &error);
        if (variant->layout &&
            CreateShaderModule(backend.device(), words.spirv, &variant->module, &error) &&
            CreateComputePipeline(backend.device(), variant->module.get(), entryPoint_.c_str(),
                                  *variant->layout, &variant->pipeline, &error,
                                  words.requiredSubgroupSize)) {
            it->second = std::move(variant);
        } else {
            // The shader's own pipeline still works; say once why this one does not.
            Report(gpu::ReportKind::Notice,
                   "uniform-buffer variant of a compute shader: " + error);
        }
    }
    if (it->second) {
        *layout = it->second->layout;
        *pipeline = it->second->pipeline.get();
        lastPromoted_ = mask;
        lastBlocks_ = blocks;
    }
}

void UniformBufferVariants::Retire(Submission& submission) {
    for (auto& [blocks, variant] : variants_) {
        if (!variant) continue;
        submission.RetireValue(std::move(variant->pipeline));
        submission.RetireValue(std::move(variant->module));
    }
    variants_.clear();
}

DescriptorSource PromotedUniformSource(const Backend& backend, const gpu::StageResources& bound,
                                       uint32_t binding, const DescriptorSource& zero) {
    const uint32_t slot = (binding - spirv::kPromotedUniformBindingBase) % spirv::kMaxPromotedSlots;
    const uint32_t block =
        (binding - spirv::kPromotedUniformBindingBase) / spirv::kMaxPromotedSlots;
    const gpu::BufferRange& range = bound.buffers[slot];
    if (!range.buffer) return zero;
    // A range that fits is block 0 whole; a larger one is split into blocks of whole elements
    // (see spirv::UniformBlocksFor), the last ending at the range's end.
    const spirv::UniformBlockLimits limits = BlockLimitsOf(backend.properties().limits);
    const VkDeviceSize blockBytes =
        range.size <= limits.maxBytes
            ? range.size
            : VkDeviceSize(spirv::ElementsPerUniformBlock(range.stride, limits)) * range.stride;
    const VkDeviceSize start = block * blockBytes;
    if (blockBytes == 0 || start >= range.size) return zero;
    DescriptorSource source;
    source.buffer = {HandleOf(*range.buffer), range.offset + start,
                     std::min(blockBytes, range.size - start)};
    MarkUsed(*range.buffer);
    return source;
}

}  // namespace gw::vk

namespace gw::gpu {

ComputeProgram::ComputeProgram(std::unique_ptr<State> state) : state_(std::move(state)) {}

ComputeProgram::~ComputeProgram() {
    // A dispatch still in flight may use the pipelines.
    vk::Submission& s = state_->backend->submission();
    s.RetireValue(std::move(state_->pipeline));
    s.RetireValue(std::move(state_->module));
    state_->variants.Retire(s);
}

uint32_t ComputeProgram::lastPromotedSlots() const { return state_->variants.lastPromotedSlots(); }
uint32_t ComputeProgram::lastUniformBlocks(uint32_t slot) const {
    return state_->variants.lastUniformBlocks(slot);
}

std::unique_ptr<ComputeProgram> Device::CreateComputeProgram(const shader::ShaderInfo& info,
                                                             std::string* error) {
    vk::Backend& b = *state_->backend;
    auto state = std::make_unique<ComputeProgram::State>();
    state->backend = &b;
    const vk::ComputeModuleWords words = vk::PrepareComputeModule(info.spirv, b.capabilities());
    std::vector<vk::LayoutBinding> bindings =
        vk::LayoutBindingsOf(info.bindings, info.spirv, VK_SHADER_STAGE_COMPUTE_BIT);
    vk::AddAbortBinding(words.boundedLoops, VK_SHADER_STAGE_COMPUTE_BIT, &bindings);
    state->layout = b.layouts().Get(std::move(bindings), error);
    if (!state->layout || !vk::CreateShaderModule(b.device(), words.spirv, &state->module, error) ||
        !vk::CreateComputePipeline(b.device(), state->module.get(), info.entryPoint.c_str(),
                                   *state->layout, &state->pipeline, error,
                                   words.requiredSubgroupSize))
        return nullptr;
    // The uniform-buffer variants start from the words as compiled and relax their barriers
    // themselves.
    state->variants.Init(b, info);
    return std::make_unique<ComputeProgram>(std::move(state));
}

}  // namespace gw::gpu
