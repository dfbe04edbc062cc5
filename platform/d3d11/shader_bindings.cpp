// Descriptor sets from bound stage state: binding number -> register class and slot ->
// bound object (or the zero buffer).
#include "d3d11/shader_bindings.h"
#include "vulkan/vk_backend.h"

#include "d3d11/device.h"
#include "vulkan/vk_resources.h"

#include <algorithm>

namespace gw::d3d11 {

VkDescriptorSet BuildDescriptorSet(Device& device, const vk::PipelineLayout& layout,
                                   const StageBindings& stage,
                                   const ComPtr<ID3D11UnorderedAccessView>* uavs,
                                   std::string* error) {
    vk::Backend& b = device.backend();
    const VkDeviceSize maxUniform = b.properties().limits.maxUniformBufferRange;
    const VkDeviceSize zeroRange = std::min<VkDeviceSize>(vk::Backend::kZeroBufferSize, maxUniform);
    const vk::DescriptorSource zero{{b.zeroBuffer(), 0, zeroRange}, {}};

    std::vector<vk::DescriptorSource> sources(layout.bindings.size());
    for (size_t i = 0; i < layout.bindings.size(); ++i) {
        const vk::LayoutBinding& lb = layout.bindings[i];
        vk::DescriptorSource& src = sources[i];
        const uint32_t n = lb.binding;
        if (n < shader::kSamplerBindingBase) {  // b slot
            const uint32_t slot = n - shader::kConstantBufferBindingBase;
            Buffer* cb = slot < shader::kMaxConstantBufferSlots
                             ? AsBuffer(stage.constantBuffers[slot].get())
                             : nullptr;
            if (cb) {
                src.buffer = {vk::HandleOf(cb->gpu()), 0,
                              std::min<VkDeviceSize>(cb->size(), maxUniform)};
                vk::MarkUsed(cb->gpu());
            } else {
                src = zero;
            }
        } else if (n < shader::kShaderResourceBindingBase) {  // s slot
            const uint32_t slot = n - shader::kSamplerBindingBase;
            if (auto* s = static_cast<SamplerStateBase*>(
                    slot < shader::kMaxSamplerSlots ? stage.samplers[slot].get() : nullptr))
                src.image.sampler = s->vkSampler();
        } else if (n < shader::kUnorderedAccessBindingBase) {  // t slot
            const uint32_t slot = n - shader::kShaderResourceBindingBase;
            ShaderResourceViewBase* view = AsShaderResourceView(
                slot < shader::kMaxShaderResourceSlots ? stage.shaderResources[slot].get()
                                                       : nullptr);
            if (view && view->DescriptorType() == lb.type) {
                src = view->Descriptor();
                view->MarkUsed();
            } else if (lb.type == VK_DESCRIPTOR_TYPE_STORAGE_BUFFER) {
                src = zero;
            }     // an unbound image stays a null descriptor
        } else {  // u slot
            const uint32_t slot = n - shader::kUnorderedAccessBindingBase;
            UnorderedAccessView* uav = AsUnorderedAccessView(
                uavs && slot < shader::kMaxUnorderedAccessSlots ? uavs[slot].get() : nullptr);
            if (uav) {
                src = uav->Descriptor();
                uav->MarkUsed();
            } else if (b.capabilities().nullDescriptor) {
                src.buffer = {VK_NULL_HANDLE, 0, VK_WHOLE_SIZE};  // reads 0, writes dropped
            } else {
                src.buffer = {b.discardBuffer(), 0, vk::Backend::kZeroBufferSize};
            }
        }
    }
    return vk::WriteDescriptorSet(b.device(), b.submission(), layout, sources, error);
}

}  // namespace gw::d3d11
