// The immediate context: bound compute state and Dispatch, the graphics state and draws
// (graphics_bindings.h), copies, updates and maps of buffers and textures. Every command goes
// to the back end's command context in issue order; work is submitted when the CPU must wait
// (Map READ, Flush, Present).
//
// The context keeps what is bound alive (it holds references). Its own count is public;
// it belongs to the device, which destroys it.
#pragma once

#include "d3d11/com_object.h"
#include "d3d11/compute_shader.h"
#include "d3d11/graphics_bindings.h"
#include "d3d11/shader_bindings.h"

#include <d3d11.h>

#include <memory>

namespace gw::d3d11 {

class Device;

class Context final
    : public ComObject<ID3D11DeviceContext, IID_ID3D11DeviceChild, IID_ID3D11DeviceContext> {
  public:
    explicit Context(Device* device);
    ~Context() override;

    // ---- IUnknown: the count is the context's own; at zero the device may go ----
    ULONG STDMETHODCALLTYPE AddRef() override;
    void STDMETHODCALLTYPE GetDevice(ID3D11Device** ppDevice) override;

    // ---- Compute ----
    void STDMETHODCALLTYPE CSSetShader(ID3D11ComputeShader* pComputeShader,
                                       ID3D11ClassInstance* const* ppClassInstances,
                                       UINT NumClassInstances) override;
    void STDMETHODCALLTYPE CSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                ID3D11Buffer* const* ppConstantBuffers) override;
    void STDMETHODCALLTYPE
    CSSetShaderResources(UINT StartSlot, UINT NumViews,
                         ID3D11ShaderResourceView* const* ppShaderResourceViews) override;
    void STDMETHODCALLTYPE CSSetUnorderedAccessViews(
        UINT StartSlot, UINT NumUAVs, ID3D11UnorderedAccessView* const* ppUnorderedAccessViews,
        const UINT* pUAVInitialCounts) override;
    // An empty s slot reads the runtime's default sampler (linear, clamped).
    void STDMETHODCALLTYPE CSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                         ID3D11SamplerState* const* ppSamplers) override;
    void STDMETHODCALLTYPE CSGetSamplers(UINT StartSlot, UINT NumSamplers,
                                         ID3D11SamplerState** ppSamplers) override;
    void STDMETHODCALLTYPE Dispatch(UINT ThreadGroupCountX, UINT ThreadGroupCountY,
                                    UINT ThreadGroupCountZ) override;

    // ---- Resources ----
    void STDMETHODCALLTYPE CopyResource(ID3D11Resource* pDstResource,
                                        ID3D11Resource* pSrcResource) override;
    // Buffers and 2D textures (d3d11/region_copies.cpp); a box or a destination that does not
    // fit, an empty box or resources that cannot be copied between make it do nothing.
    void STDMETHODCALLTYPE CopySubresourceRegion(ID3D11Resource* pDstResource, UINT DstSubresource,
                                                 UINT DstX, UINT DstY, UINT DstZ,
                                                 ID3D11Resource* pSrcResource, UINT SrcSubresource,
                                                 const D3D11_BOX* pSrcBox) override;
    void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource* pDstResource, UINT DstSubresource,
                                             const D3D11_BOX* pDstBox, const void* pSrcData,
                                             UINT SrcRowPitch, UINT SrcDepthPitch) override;
    HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* pResource, UINT Subresource, D3D11_MAP MapType,
                                  UINT MapFlags,
                                  D3D11_MAPPED_SUBRESOURCE* pMappedResource) override;
    void STDMETHODCALLTYPE Unmap(ID3D11Resource* pResource, UINT Subresource) override;
    void STDMETHODCALLTYPE ClearState() override;
    void STDMETHODCALLTYPE Flush() override;

    // ---- Graphics ----
    void STDMETHODCALLTYPE IASetInputLayout(ID3D11InputLayout* pInputLayout) override;
    void STDMETHODCALLTYPE IASetVertexBuffers(UINT StartSlot, UINT NumBuffers,
                                              ID3D11Buffer* const* ppVertexBuffers,
                                              const UINT* pStrides, const UINT* pOffsets) override;
    void STDMETHODCALLTYPE IASetIndexBuffer(ID3D11Buffer* pIndexBuffer, DXGI_FORMAT Format,
                                            UINT Offset) override;
    void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology) override;
    void STDMETHODCALLTYPE VSSetShader(ID3D11VertexShader* pVertexShader,
                                       ID3D11ClassInstance* const* ppClassInstances,
                                       UINT NumClassInstances) override;
    void STDMETHODCALLTYPE VSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                ID3D11Buffer* const* ppConstantBuffers) override;
    void STDMETHODCALLTYPE PSSetShader(ID3D11PixelShader* pPixelShader,
                                       ID3D11ClassInstance* const* ppClassInstances,
                                       UINT NumClassInstances) override;
    void STDMETHODCALLTYPE PSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                ID3D11Buffer* const* ppConstantBuffers) override;
    void STDMETHODCALLTYPE
    PSSetShaderResources(UINT StartSlot, UINT NumViews,
                         ID3D11ShaderResourceView* const* ppShaderResourceViews) override;
    void STDMETHODCALLTYPE PSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                         ID3D11SamplerState* const* ppSamplers) override;
    void STDMETHODCALLTYPE RSSetState(ID3D11RasterizerState* pRasterizerState) override;
    void STDMETHODCALLTYPE RSSetViewports(UINT NumViewports,
                                          const D3D11_VIEWPORT* pViewports) override;
    void STDMETHODCALLTYPE OMSetRenderTargets(UINT NumViews,
                                              ID3D11RenderTargetView* const* ppRenderTargetViews,
                                              ID3D11DepthStencilView* pDepthStencilView) override;
    void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView* pRenderTargetView,
                                                 const FLOAT ColorRGBA[4]) override;
    void STDMETHODCALLTYPE ClearDepthStencilView(ID3D11DepthStencilView* pDepthStencilView,
                                                 UINT ClearFlags, FLOAT Depth,
                                                 UINT8 Stencil) override;
    void STDMETHODCALLTYPE Draw(UINT VertexCount, UINT StartVertexLocation) override;
    void STDMETHODCALLTYPE DrawIndexed(UINT IndexCount, UINT StartIndexLocation,
                                       INT BaseVertexLocation) override;

    // ---- Internal ----
    Device& device() { return *device_; }
    // Submits what was recorded (e.g. before Present); false with a stderr line on failure.
    bool SubmitRecorded();

  private:
    void LastPublicReferenceGone() override;

    Device* device_;  // owner; not counted
    ComPtr<ID3D11ComputeShader> computeShader_;
    StageBindings computeBindings_;
    GraphicsBindings graphics_;
};

}  // namespace gw::d3d11
