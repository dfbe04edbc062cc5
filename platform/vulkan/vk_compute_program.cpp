// Compute programs and their uniform-buffer variants: which bound ranges can be read through
// uniform buffers and through how many, each variant's module, layout and pipeline, and its
// extra descriptors.
#include "vulkan/vk_compute_program.h"

#include "spirv/invocation_indexed.h"

#include "vulkan/vk_backend.h"
#include "vulkan/vk_descriptor_sources.h"
#include "vulkan/vk_pipeline.h"
#include "vulkan/vk_reports.h"
#include "vulkan/vk_resources.h"
#include "vulkan/vk_submission.h"

#include <algorithm>
#include <set>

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
    const std::vector<spirv::PromotedBuffer> promotable =
        spirv::PromoteReadOnlyStorageBuffers(&probe, maxBytes);
    if (promotable.empty()) return;
    const std::set<uint32_t> perInvocation = spirv::BindingsIndexedByInvocation(info.spirv);
    for (const spirv::PromotedBuffer& p : promotable) {
        promotable_ |= 1u << p.slot;
        strides_[p.slot] = p.stride;
        if (perInvocation.count(p.storageBinding)) guessedLarge_ |= 1u << p.slot;
    }
    spirv_ = info.spirv;
    entryPoint_ = info.entryPoint;
    bindings_ = info.bindings;
    for (const shader::ResourceBinding& b : bindings_)
        if (b.kind == shader::DescriptorKind::UniformBuffer) ++ownUniformBuffers_;
}

UniformBlockCounts UniformBufferVariants::Guess(const Backend& backend) const {
    const VkPhysicalDeviceLimits& limits = backend.properties().limits;
    const uint32_t deviceMax =
        std::min(limits.maxPerStageDescriptorUniformBuffers, limits.maxDescriptorSetUniformBuffers);
    uint32_t spare = deviceMax > ownUniformBuffers_ ? deviceMax - ownUniformBuffers_ : 0;
    UniformBlockCounts blocks{};
    for (uint32_t slot = 0; slot < spirv::kMaxPromotedSlots && spare > 0; ++slot) {
        if (!((promotable_ >> slot) & 1u) || ((guessedLarge_ >> slot) & 1u)) continue;
        blocks[slot] = 1;
        --spare;
    }
    return blocks;
}

std::unique_ptr<DeferredComputePipeline> UniformBufferVariants::MakeVariant(
    Backend& backend, const UniformBlockCounts& blocks) {
    auto variant = std::make_unique<DeferredComputePipeline>();
    std::vector<uint32_t> spirv = spirv_;
    std::vector<LayoutBinding> layoutBindings =
        LayoutBindingsOf(bindings_, spirv_, VK_SHADER_STAGE_COMPUTE_BIT);
    for (const spirv::PromotedBuffer& p : spirv::PromoteReadOnlyStorageBuffers(
             &spirv, BlockLimitsOf(backend.properties().limits), blocks))
        for (uint32_t block = 0; block < p.blocks; ++block)
            layoutBindings.push_back({spirv::PromotedUniformBinding(p.slot, block),
                                      VK_DESCRIPTOR_TYPE_UNIFORM_BUFFER,
                                      VK_SHADER_STAGE_COMPUTE_BIT});
    std::string error;
    // Its barriers relaxed as the shader's own pipeline has them, where that is sound.
    const ComputeModuleWords words = PrepareComputeModule(spirv, backend.capabilities());
    AddAbortBinding(words.boundedLoops, VK_SHADER_STAGE_COMPUTE_BIT, &layoutBindings);
    const PipelineLayout* layout = backend.layouts().Get(std::move(layoutBindings), &error);
    if (layout && variant->Prepare(backend.device(), words, entryPoint_, layout, &error,
                                   backend.shaderObjects()))
        return variant;
    // The shader's own pipeline still works; say once why this one does not.
    Report(gpu::ReportKind::Notice, "uniform-buffer variant of a compute shader: " + error);
    return nullptr;
}

DeferredComputePipeline* UniformBufferVariants::Variant(Backend& backend,
                                                        const UniformBlockCounts& blocks) {
    bool promotes = false;
    for (uint32_t slot = 0; slot < spirv::kMaxPromotedSlots; ++slot)
        if (blocks[slot] != 0) {
            if (!((promotable_ >> slot) & 1u)) return nullptr;
            promotes = true;
        }
    if (!promotes) return nullptr;
    auto [it, fresh] = variants_.emplace(blocks, nullptr);
    if (fresh) it->second = MakeVariant(backend, blocks);
    return it->second.get();
}

void UniformBufferVariants::Adopt(const UniformBlockCounts& blocks,
                                  std::unique_ptr<DeferredComputePipeline> pipeline) {
    variants_[blocks] = std::move(pipeline);
}

DeferredComputePipeline* UniformBufferVariants::Select(Backend& backend,
                                                       const gpu::StageResources& bound,
                                                       UniformBlockCounts* chosen) {
    lastPromoted_ = 0;
    lastBlocks_ = {};
    *chosen = {};
    if (promotable_ == 0) return nullptr;
    const VkPhysicalDeviceLimits& limits = backend.properties().limits;
    // Uniform buffers left for promoted ranges once the shader's own are counted.
    const uint32_t deviceMax =
        std::min(limits.maxPerStageDescriptorUniformBuffers, limits.maxDescriptorSetUniformBuffers);
    uint32_t spare = deviceMax > ownUniformBuffers_ ? deviceMax - ownUniformBuffers_ : 0;
    UniformBlockCounts blocks{};
    uint32_t mask = 0;
    for (uint32_t slot = 0; slot < spirv::kMaxPromotedSlots; ++slot) {
        if (!((promotable_ >> slot) & 1u)) continue;
        const uint32_t count = UniformBlocksOfRange(bound.buffers[slot], strides_[slot], limits);
        if (count == 0 || count > spirv::kMaxUniformBlocksPerBuffer || count > spare) continue;
        blocks[slot] = count;
        spare -= count;
        mask |= 1u << slot;
    }
    *chosen = blocks;
    if (mask == 0) return nullptr;

    DeferredComputePipeline* variant = Variant(backend, blocks);
    if (!variant) return nullptr;
    std::string error;
    if (!variant->Ready(&error)) {
        // The shader's own pipeline still works; say once why this one does not.
        Report(gpu::ReportKind::Notice, "uniform-buffer variant of a compute shader: " + error);
        auto& failed = variants_[blocks];
        failed->Retire(backend.submission());
        failed.reset();
        return nullptr;
    }
    lastPromoted_ = mask;
    lastBlocks_ = blocks;
    return variant;
}

uint32_t UniformBufferVariants::pipelinesBuilt() const {
    uint32_t n = 0;
    for (const auto& [blocks, variant] : variants_) n += variant && variant->built() ? 1 : 0;
    return n;
}

uint32_t UniformBufferVariants::pipelinesBuiltAhead() const {
    uint32_t n = 0;
    for (const auto& [blocks, variant] : variants_)
        n += variant && variant->built() && variant->builtAhead() ? 1 : 0;
    return n;
}

void UniformBufferVariants::Retire(Submission& submission) {
    for (auto& [blocks, variant] : variants_)
        if (variant) variant->Retire(submission);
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

void ComputeProgram::State::RecordFirstDispatch(const vk::UniformBlockCounts& chosen,
                                                const vk::DeferredComputePipeline& used) {
    dispatched = true;
    vk::FirstDispatchRecord record;
    // Built from this very record, and from its binary where the device takes one: a binary
    // the driver refused is written again as the driver makes it now.
    const bool unchanged =
        &used == fromLastStart && (used.fromBinary() || backend->shaderObjects() == nullptr);
    if (!unchanged) {
        record = {chosen, used.entryPoint(), used.requiredSubgroupSize(), used.layout()->bindings,
                  used.words(), used.Binary()};  // a shader object's binary, or empty
    }
    backend->firstDispatches().Dispatched(recordKey, record, unchanged);
}

ComputeProgram::ComputeProgram(std::unique_ptr<State> state) : state_(std::move(state)) {}

ComputeProgram::~ComputeProgram() {
    // A dispatch still in flight may use the pipelines; a build ahead is waited for.
    vk::Submission& s = state_->backend->submission();
    state_->own->Retire(s);
    state_->variants.Retire(s);
}

uint32_t ComputeProgram::lastPromotedSlots() const { return state_->variants.lastPromotedSlots(); }
uint32_t ComputeProgram::lastUniformBlocks(uint32_t slot) const {
    return state_->variants.lastUniformBlocks(slot);
}
uint32_t ComputeProgram::pipelinesBuilt() const {
    return state_->variants.pipelinesBuilt() + (state_->own->built() ? 1 : 0);
}
uint32_t ComputeProgram::pipelinesBuiltAhead() const {
    return state_->variants.pipelinesBuiltAhead() +
           (state_->own->built() && state_->own->builtAhead() ? 1 : 0);
}

bool ComputeProgram::pipelineFromLastStart(bool* fromDriverBinary) const {
    if (fromDriverBinary)
        *fromDriverBinary = state_->fromLastStart && state_->fromLastStart->fromBinary();
    return state_->fromLastStart != nullptr;
}

std::unique_ptr<ComputeProgram> Device::CreateComputeProgram(const shader::ShaderInfo& info,
                                                             std::string* error) {
    vk::Backend& b = *state_->backend;
    auto state = std::make_unique<ComputeProgram::State>();
    state->backend = &b;
    state->own = std::make_unique<vk::DeferredComputePipeline>();
    const vk::ComputeModuleWords words = vk::PrepareComputeModule(info.spirv, b.capabilities());
    std::vector<vk::LayoutBinding> bindings =
        vk::LayoutBindingsOf(info.bindings, info.spirv, VK_SHADER_STAGE_COMPUTE_BIT);
    vk::AddAbortBinding(words.boundedLoops, VK_SHADER_STAGE_COMPUTE_BIT, &bindings);
    const vk::PipelineLayout* layout = b.layouts().Get(std::move(bindings), error);
    if (!layout ||
        !state->own->Prepare(b.device(), words, info.entryPoint, layout, error, b.shaderObjects()))
        return nullptr;
    // The uniform-buffer variants start from the words as compiled and relax their barriers
    // themselves.
    state->variants.Init(b, info);

    // The pipeline the first dispatch will likely take: what the last start's took, else the
    // guess. Taken from the device's builds when one was made from the same words, else built
    // from now on while the application goes on.
    vk::FirstDispatchBuilds& builds = b.firstDispatches();
    state->recordKey = vk::FirstDispatchKey(info.spirv, info.entryPoint, builds.deviceIdentity());
    const std::optional<vk::FirstDispatchRecord> recalled =
        vk::RecallFirstDispatch(builds.folder(), state->recordKey);
    const vk::UniformBlockCounts guess = recalled ? recalled->blocks : state->variants.Guess(b);
    if (vk::DeferredComputePipeline* variant = state->variants.Variant(b, guess)) {
        if (auto taken = builds.Take(state->recordKey, *variant)) {
            state->fromLastStart = taken.get();
            state->variants.Adopt(guess, std::move(taken));
        } else {
            variant->BuildAhead();
        }
    } else if (auto taken = builds.Take(state->recordKey, *state->own)) {
        state->fromLastStart = taken.get();
        state->own = std::move(taken);
    } else {
        state->own->BuildAhead();
    }
    return std::make_unique<ComputeProgram>(std::move(state));
}

}  // namespace gw::gpu
