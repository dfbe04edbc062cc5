// What drawing keeps on the device: the pipeline, render-pass and framebuffer caches, the
// sampler and texture that unbound slots read where the device has no null descriptors, and
// the scratch state of a draw. Owned by the Backend, made on the first draw, and destroyed
// after the submission has shut down, so no cached object outlives work that uses it.
#pragma once

#include "gpu/commands.h"
#include "gpu/resources.h"
#include "vulkan/vk_descriptors.h"
#include "vulkan/vk_graphics_pipeline.h"

#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace gw::vk {

class Backend;

struct DrawCaches {
    explicit DrawCaches(Backend& backend);
    ~DrawCaches();

    // A view or shader module going away takes its framebuffers or pipelines with it.
    void ForgetView(uint64_t viewId, uint64_t lastUse);
    void ForgetModule(VkShaderModule module);
    // Makes the fallbacks on first need; false with *error when they cannot be made.
    bool EnsureFallbacks(std::string* error);

    Backend& backend;
    GraphicsPipelineCache pipelines;
    RenderPassCache renderPasses;
    FramebufferCache framebuffers;
    // Declared after the caches: destroyed first, while the framebuffer cache still exists.
    const gpu::Sampler* fallbackSampler = nullptr;  // the back end's default sampler
    std::unique_ptr<gpu::Image> fallbackImage;        // 1 x 1, zero in every channel
    std::unique_ptr<gpu::ImageView> fallbackTexture;  // of fallbackImage

    // Reused by every draw, so that a draw allocates nothing once warm.
    GraphicsPipelineKey key;
    std::vector<std::pair<uint32_t, VkVertexInputRate>> slots;
    gpu::StageResources merged;
};

}  // namespace gw::vk
