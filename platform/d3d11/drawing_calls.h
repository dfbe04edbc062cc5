// The drawing side of the Direct3D stand-in: textures, render targets, depth buffers,
// samplers, rasterizer state, vertex and pixel shaders, input layouts, graphics pipelines,
// Draw and the swap chain. The device and the context forward these calls here.
//
// Each function has a default in the library glintwork_d3d11_pending that returns E_NOTIMPL
// (or does nothing); it is a weak symbol linked after glintwork_d3d11, so a definition in
// any source of glintwork_d3d11 replaces it. Argument checks that Direct3D makes (null
// descriptions, null out-pointers) happen in the device before the call, and the
// out-pointer is already null; injected failures are checked by the device too.
#pragma once

#include <d3d11.h>
#include <dxgi.h>

#include <memory>

namespace gw::d3d11 {

class Device;
class Context;

// ---- Device ----
HRESULT CreateTexture2D(Device* device, const D3D11_TEXTURE2D_DESC& desc,
                        const D3D11_SUBRESOURCE_DATA* initialData, ID3D11Texture2D** out);
// Views of resources that are not buffers (pDesc may be null).
HRESULT CreateTextureShaderResourceView(Device* device, ID3D11Resource* resource,
                                        const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                        ID3D11ShaderResourceView** out);
HRESULT CreateRenderTargetView(Device* device, ID3D11Resource* resource,
                               const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                               ID3D11RenderTargetView** out);
HRESULT CreateDepthStencilView(Device* device, ID3D11Resource* resource,
                               const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                               ID3D11DepthStencilView** out);
HRESULT CreateInputLayout(Device* device, const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                          const void* bytecode, SIZE_T length, ID3D11InputLayout** out);
HRESULT CreateVertexShader(Device* device, const void* bytecode, SIZE_T length,
                           ID3D11VertexShader** out);
HRESULT CreatePixelShader(Device* device, const void* bytecode, SIZE_T length,
                          ID3D11PixelShader** out);
HRESULT CreateSamplerState(Device* device, const D3D11_SAMPLER_DESC& desc,
                           ID3D11SamplerState** out);
HRESULT CreateRasterizerState(Device* device, const D3D11_RASTERIZER_DESC& desc,
                              ID3D11RasterizerState** out);

// The swap chain of D3D11CreateDeviceAndSwapChain when a description is given. The
// function must honour ShouldInjectFailure("Present", swapChain) in Present.
HRESULT CreateSwapChainForDevice(Device* device, const DXGI_SWAP_CHAIN_DESC* desc,
                                 IDXGISwapChain** out);

// ---- Context ----
// Graphics state and commands of the immediate context. The context creates one with
// CreateGraphicsState at start-up (the default returns null, and the calls then do
// nothing) and forwards every graphics call to it.
class GraphicsState {
  public:
    virtual ~GraphicsState() = default;
    virtual void IASetInputLayout(ID3D11InputLayout* layout) = 0;
    virtual void IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers,
                                    const UINT* strides, const UINT* offsets) = 0;
    virtual void IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) = 0;
    virtual void IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) = 0;
    virtual void VSSetShader(ID3D11VertexShader* shader) = 0;
    virtual void VSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) = 0;
    virtual void PSSetShader(ID3D11PixelShader* shader) = 0;
    virtual void PSSetConstantBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers) = 0;
    virtual void PSSetShaderResources(UINT startSlot, UINT count,
                                      ID3D11ShaderResourceView* const* views) = 0;
    virtual void PSSetSamplers(UINT startSlot, UINT count, ID3D11SamplerState* const* samplers) = 0;
    virtual void RSSetState(ID3D11RasterizerState* state) = 0;
    virtual void RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) = 0;
    virtual void OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                    ID3D11DepthStencilView* depth) = 0;
    virtual void ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT rgba[4]) = 0;
    virtual void ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags, FLOAT depth,
                                       UINT8 stencil) = 0;
    virtual void Draw(UINT vertexCount, UINT startVertex) = 0;
    virtual void DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) = 0;
    // Resources that are not buffers: Map/Unmap/CopyResource/UpdateSubresource. The context
    // has checked injected failures for Map already.
    virtual HRESULT MapTexture(ID3D11Resource* resource, UINT subresource, D3D11_MAP type,
                               UINT flags, D3D11_MAPPED_SUBRESOURCE* mapped) = 0;
    virtual void UnmapTexture(ID3D11Resource* resource, UINT subresource) = 0;
    virtual void CopyTexture(ID3D11Resource* dst, ID3D11Resource* src) = 0;
    virtual void UpdateTexture(ID3D11Resource* dst, UINT subresource, const D3D11_BOX* box,
                               const void* data, UINT rowPitch, UINT depthPitch) = 0;
    // Drops every binding (ClearState, and when the device goes away).
    virtual void ClearState() = 0;
};

std::unique_ptr<GraphicsState> CreateGraphicsState(Context* context);

}  // namespace gw::d3d11
