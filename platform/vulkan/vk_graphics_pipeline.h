// Graphics pipelines, built from the state bound at draw time and cached by that state, plus
// the render passes and framebuffers they draw with. A frame that draws the same way twice
// finds everything in the caches; `pipelinesBuilt()` counts what had to be made.
//
// Between commands every image is in the general layout, so render passes load and store in
// place and need no layout transitions; clears happen outside them.
#pragma once

#include "vulkan/vk_handles.h"
#include "vulkan/vk_state_mapping.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

namespace gw::vk {

struct VertexBindingKey {
    uint32_t binding = 0;
    uint32_t stride = 0;
    VkVertexInputRate rate = VK_VERTEX_INPUT_RATE_VERTEX;
    bool operator==(const VertexBindingKey&) const = default;
};

struct VertexAttributeKey {
    uint32_t location = 0;
    uint32_t binding = 0;
    VkFormat format = VK_FORMAT_UNDEFINED;
    uint32_t offset = 0;
    bool operator==(const VertexAttributeKey&) const = default;
};

// Everything a graphics pipeline is made of. Shader modules and layouts are identified by
// handle: the objects owning them outlive the cache entries (they retire their entries).
struct GraphicsPipelineKey {
    VkShaderModule vertexModule = VK_NULL_HANDLE;
    VkShaderModule pixelModule = VK_NULL_HANDLE;  // null: no pixel shader (depth only)
    std::string vertexEntry;
    std::string pixelEntry;
    VkPipelineLayout layout = VK_NULL_HANDLE;
    VkRenderPass renderPass = VK_NULL_HANDLE;  // any pass compatible with the one drawn in
    VkPrimitiveTopology topology = VK_PRIMITIVE_TOPOLOGY_TRIANGLE_LIST;
    RasterState raster;
    DepthState depth;
    bool hasColorTarget = true;
    std::vector<VertexBindingKey> bindings;
    std::vector<VertexAttributeKey> attributes;
    bool operator==(const GraphicsPipelineKey& o) const;
};

struct GraphicsPipelineKeyHash {
    size_t operator()(const GraphicsPipelineKey& key) const;
};

// Builds one pipeline for `key`. Viewport and scissor are dynamic. `depthClamp` says whether
// the device has depth clamping enabled; without it unclipped depth is drawn clipped.
bool BuildGraphicsPipeline(VkDevice device, const GraphicsPipelineKey& key, bool depthClamp,
                           UniquePipeline* out, std::string* error);

class GraphicsPipelineCache {
  public:
    void Init(VkDevice device, bool depthClamp) {
        device_ = device;
        depthClamp_ = depthClamp;
    }
    // The pipeline for `key`, built on first use. VK_NULL_HANDLE with *error on failure.
    VkPipeline Get(const GraphicsPipelineKey& key, std::string* error);
    // Removes (and hands to `retire`) every pipeline that uses `module`, for a shader object
    // that is going away.
    template <typename Retire>
    void ForgetModule(VkShaderModule module, Retire retire) {
        for (auto it = pipelines_.begin(); it != pipelines_.end();) {
            if (it->first.vertexModule == module || it->first.pixelModule == module) {
                retire(std::move(it->second));
                it = pipelines_.erase(it);
            } else {
                ++it;
            }
        }
    }
    uint64_t pipelinesBuilt() const { return built_; }
    void Clear() { pipelines_.clear(); }

  private:
    VkDevice device_ = VK_NULL_HANDLE;
    bool depthClamp_ = false;
    uint64_t built_ = 0;
    std::unordered_map<GraphicsPipelineKey, UniquePipeline, GraphicsPipelineKeyHash> pipelines_;
};

// Render passes with one optional colour and one optional depth attachment that load and
// store in the general layout, by format (VK_FORMAT_UNDEFINED: no such attachment).
class RenderPassCache {
  public:
    void Init(VkDevice device) { device_ = device; }
    VkRenderPass Get(VkFormat colorFormat, VkFormat depthFormat, std::string* error);
    void Clear() { passes_.clear(); }

  private:
    VkDevice device_ = VK_NULL_HANDLE;
    std::map<std::pair<VkFormat, VkFormat>, UniqueRenderPass> passes_;
};

// Framebuffers by the views they hold. Views carry a unique id; a view that goes away hands
// its framebuffers back through ForgetView so that none outlives its attachments.
class FramebufferCache {
  public:
    void Init(VkDevice device) { device_ = device; }
    struct Attachment {
        uint64_t id = 0;  // 0: none
        VkImageView view = VK_NULL_HANDLE;
    };
    VkFramebuffer Get(VkRenderPass pass, Attachment color, Attachment depth, VkExtent2D extent,
                      std::string* error);
    template <typename Retire>
    void ForgetView(uint64_t id, Retire retire) {
        for (auto it = framebuffers_.begin(); it != framebuffers_.end();) {
            if (it->first.color == id || it->first.depth == id) {
                retire(std::move(it->second));
                it = framebuffers_.erase(it);
            } else {
                ++it;
            }
        }
    }
    void Clear() { framebuffers_.clear(); }

  private:
    struct Key {
        VkRenderPass pass;
        uint64_t color;
        uint64_t depth;
        uint32_t width;
        uint32_t height;
        auto operator<=>(const Key&) const = default;
    };
    VkDevice device_ = VK_NULL_HANDLE;
    std::map<Key, UniqueFramebuffer> framebuffers_;
};

}  // namespace gw::vk
