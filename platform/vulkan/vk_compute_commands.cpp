// The command context's dispatch: the program's pipeline (or the uniform-buffer variant the
// bound ranges allow), built now unless it was built ahead, a descriptor set written from the bound resources, a full barrier.
#include "vulkan/vk_compute_program.h"
#include "vulkan/vk_descriptor_sources.h"
#include "vulkan/vk_resources.h"

namespace gw::gpu {

bool CommandContext::Dispatch(ComputeProgram& program, const StageResources& bound, uint32_t x,
                              uint32_t y, uint32_t z, std::string* error) {
    vk::Backend& b = *state_->backend;
    ComputeProgram::State& p = program.state();
    vk::UniformBlockCounts chosen{};
    vk::DeferredComputePipeline* used = p.variants.Select(b, bound, &chosen);
    if (!used) used = p.own.get();
    const vk::PipelineLayout* layout = used->layout();
    if (!used->Ready(error)) return false;
    if (!p.dispatched) p.RecordFirstDispatch(chosen, *used);
    VkDescriptorSet set = vk::WriteStageDescriptors(b, *layout, bound, error);
    VkCommandBuffer cmd = b.submission().Commands();
    if (!set || !cmd) return false;
    b.submission().RecordBarrier();
    used->Bind(cmd);
    vkCmdBindDescriptorSets(cmd, VK_PIPELINE_BIND_POINT_COMPUTE, layout->layout.get(), 0, 1, &set,
                            0, nullptr);
    // The program retires its pipeline after this batch if released.
    vk::RecordComputeDispatch(cmd, *layout, used->packedGroups(), x, y, z);
    return true;
}

}  // namespace gw::gpu
