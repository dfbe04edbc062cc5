// The graphics half of the immediate context: what is bound to the input assembler, the
// vertex and pixel stages, the rasterizer and the output merger, kept as references (so the
// objects stay alive) and as the back end's draw inputs (updated in the same calls), and the
// commands that use it: clears, Draw and DrawIndexed.
#pragma once

#include "d3d11/com_object.h"
#include "d3d11/report.h"
#include "d3d11/shader_bindings.h"
#include "gpu/commands.h"

#include <d3d11.h>

#include <string>
#include <vector>

namespace gw::d3d11 {

class Device;

class GraphicsBindings {
  public:
    explicit GraphicsBindings(Device& device);

    void IASetInputLayout(ID3D11InputLayout* layout);
    void IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers,
                            const UINT* strides, const UINT* offsets);
    void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset);
    void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology);
    void VSSetShader(ID3D11VertexShader* shader);
    void VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers);
    void PSSetShader(ID3D11PixelShader* shader);
    void PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers);
    void PSSetShaderResources(UINT startSlot, UINT count, ID3D11ShaderResourceView* const* views);
    void PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers);
    void RSSetState(ID3D11RasterizerState* state);
    void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports);
    void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                            ID3D11DepthStencilView* depth);
    void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT rgba[4]);
    void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth);
    void Draw(UINT vertexCount, UINT startVertex);
    void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex);
    // Drops every binding (ClearState, and when the device goes away).
    void ClearState();

    // Once per kind of complaint in a row, not once per frame.
    void Complain(const std::string& what);

  private:
    // The vertex input of the bound layout for the bound vertex shader; false (with one reported
    // line) when the bound state cannot draw.
    bool Prepare();

    Device& device_;

    ComPtr<ID3D11InputLayout> inputLayout_;
    ComPtr<ID3D11Buffer> vertexBuffers_[gpu::kVertexBufferSlots];
    ComPtr<ID3D11Buffer> indexBuffer_;
    ComPtr<ID3D11VertexShader> vertexShader_;
    ComPtr<ID3D11PixelShader> pixelShader_;
    StageBindings vertexBindings_;
    StageBindings pixelBindings_;
    ComPtr<ID3D11RasterizerState> rasterizer_;
    ComPtr<ID3D11RenderTargetView> renderTarget_;
    ComPtr<ID3D11DepthStencilView> depthTarget_;

    gpu::DrawInputs inputs_;
    std::vector<gpu::VertexAttribute> attributes_;
    RepeatedReport complaint_;
};

}  // namespace gw::d3d11
