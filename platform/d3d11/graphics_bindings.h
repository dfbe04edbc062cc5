// The graphics half of the immediate context: what is bound to the input assembler, the
// vertex and pixel stages, the rasterizer and the output merger, and the commands that use
// it (clears, Draw, DrawIndexed, texture maps and copies). A draw looks up (or builds once)
// the render pass, framebuffer and pipeline for the bound state, writes a descriptor set and
// records one render pass with the draw, after a full barrier like every other command.
#pragma once

#include "d3d11/com_object.h"
#include "d3d11/drawing_calls.h"
#include "d3d11/shader_bindings.h"
#include "vulkan/vk_graphics_pipeline.h"

#include <d3d11.h>

#include <string>
#include <vector>

namespace gw::d3d11 {

class Context;
class Device;

class DrawState final : public GraphicsState {
  public:
    explicit DrawState(Context* context);
    ~DrawState() override;

    void IASetInputLayout(ID3D11InputLayout* layout) override;
    void IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers,
                            const UINT* strides, const UINT* offsets) override;
    void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) override;
    void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) override;
    void VSSetShader(ID3D11VertexShader* shader) override;
    void VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) override;
    void PSSetShader(ID3D11PixelShader* shader) override;
    void PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) override;
    void PSSetShaderResources(UINT startSlot, UINT count,
                              ID3D11ShaderResourceView* const* views) override;
    void PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) override;
    void RSSetState(ID3D11RasterizerState* state) override;
    void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) override;
    void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                            ID3D11DepthStencilView* depth) override;
    void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT rgba[4]) override;
    void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                               UINT8 stencil) override;
    void Draw(UINT vertexCount, UINT startVertex) override;
    void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) override;
    HRESULT MapTexture(ID3D11Resource* resource, UINT subresource, D3D11_MAP type, UINT flags,
                       D3D11_MAPPED_SUBRESOURCE* mapped) override;
    void UnmapTexture(ID3D11Resource* resource, UINT subresource) override;
    void CopyTexture(ID3D11Resource* dst, ID3D11Resource* src) override;
    void UpdateTexture(ID3D11Resource* dst, UINT subresource, const D3D11_BOX* box,
                       const void* data, UINT rowPitch, UINT depthPitch) override;
    void ClearState() override;

    // Called by views and shaders that go away: their framebuffers and pipelines go too.
    void ForgetAttachment(uint64_t id, uint64_t lastUse);
    void ForgetShaderModule(VkShaderModule module);

    // Graphics pipelines built so far; drawing again the same way adds none.
    uint64_t pipelinesBuilt() const { return pipelines_.pipelinesBuilt(); }

  private:
    static constexpr UINT kVertexSlots = 16;
    struct VertexSlot {
        ComPtr<ID3D11Buffer> buffer;
        UINT stride = 0;
        UINT offset = 0;
    };

    // Everything up to the draw command: false (with one stderr line) when the bound state
    // cannot draw, and then nothing is recorded.
    bool BeginDraw(bool indexed);
    void EndDraw();
    // The resources the draw's descriptor set is made from.
    const StageBindings& BindingsFor(const vk::PipelineLayout& layout);
    bool EnsureFallbacks();
    void Complain(const std::string& what);

    Device& device_;

    ComPtr<ID3D11InputLayout> inputLayout_;
    VertexSlot vertexSlots_[kVertexSlots];
    ComPtr<ID3D11Buffer> indexBuffer_;
    DXGI_FORMAT indexFormat_ = DXGI_FORMAT_UNKNOWN;
    UINT indexOffset_ = 0;
    D3D11_PRIMITIVE_TOPOLOGY topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    ComPtr<ID3D11VertexShader> vertexShader_;
    ComPtr<ID3D11PixelShader> pixelShader_;
    StageBindings vertexBindings_;
    StageBindings pixelBindings_;
    ComPtr<ID3D11RasterizerState> rasterizer_;
    D3D11_VIEWPORT viewport_{};
    bool viewportSet_ = false;
    ComPtr<ID3D11RenderTargetView> renderTarget_;
    ComPtr<ID3D11DepthStencilView> depthTarget_;

    // What an unbound sampler or texture slot reads when the device has no null descriptors.
    ComPtr<ID3D11SamplerState> fallbackSampler_;
    ComPtr<ID3D11ShaderResourceView> fallbackTexture_;
    StageBindings scratch_;

    vk::GraphicsPipelineCache pipelines_;
    vk::RenderPassCache renderPasses_;
    vk::FramebufferCache framebuffers_;
    std::vector<vk::VertexAttributeKey> attributes_;
    std::vector<std::pair<uint32_t, VkVertexInputRate>> slots_;
    vk::GraphicsPipelineKey key_;
    VkCommandBuffer recording_ = VK_NULL_HANDLE;
    std::string lastComplaint_;
};

// The drawing state of a device's immediate context.
DrawState* DrawStateOf(Device* device);

}  // namespace gw::d3d11
