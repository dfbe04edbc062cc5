// The ID3D11Device of the stand-in. It owns the GPU back end and the one immediate context.
// Methods check arguments, null the out-pointer, honour injected failures and forward to the
// object kinds (one file each).
//
// Lifetime: the device is destroyed when its public count and the context's public count
// are both zero and no object made from it is left (each holds a private reference).
// When both public counts reach zero the context drops its bindings first, so bound objects
// do not keep the device alive.
#pragma once

#include "d3d11/com_object.h"
#include "gpu/device.h"

#include <d3d11.h>

#include <memory>
#include <string>

namespace gw::d3d11 {

class Context;

class Device final : public ComObject<ID3D11Device, IID_ID3D11Device> {
  public:
    // Creates the back end and the context; on failure returns the HRESULT to report and
    // writes one line to stderr saying what was missing.
    // `debug` (D3D11_CREATE_DEVICE_DEBUG) turns the validation layer on, as
    // GLINTWORK_VALIDATION=1 does.
    static HRESULT Create(D3D_FEATURE_LEVEL featureLevel, bool debug, Device** out);

    // ---- ID3D11Device: buffers, views, compute ----
    HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* pDesc,
                                           const D3D11_SUBRESOURCE_DATA* pInitialData,
                                           ID3D11Buffer** ppBuffer) override;
    HRESULT STDMETHODCALLTYPE CreateShaderResourceView(
        ID3D11Resource* pResource, const D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc,
        ID3D11ShaderResourceView** ppSRView) override;
    HRESULT STDMETHODCALLTYPE CreateUnorderedAccessView(
        ID3D11Resource* pResource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* pDesc,
        ID3D11UnorderedAccessView** ppUAView) override;
    HRESULT STDMETHODCALLTYPE CreateComputeShader(const void* pShaderBytecode,
                                                  SIZE_T BytecodeLength,
                                                  ID3D11ClassLinkage* pClassLinkage,
                                                  ID3D11ComputeShader** ppComputeShader) override;
    // A linkage that knows no class: shaders with interfaces chosen at run time are refused
    // when they are compiled (d3d11/class_linkage.h).
    HRESULT STDMETHODCALLTYPE CreateClassLinkage(ID3D11ClassLinkage** ppLinkage) override;
    void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** ppImmediateContext) override;
    D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() override { return featureLevel_; }
    // Threading, doubles and 10.x options, as a feature level 11.0 device answers them
    // (d3d11/feature_support.cpp).
    HRESULT STDMETHODCALLTYPE CheckFeatureSupport(D3D11_FEATURE Feature, void* pFeatureSupportData,
                                                  UINT FeatureSupportDataSize) override;
    // What the back end says stopped the device (S_OK while it works).
    HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override;

    // ---- ID3D11Device: textures, targets, states, graphics shaders, input layouts ----
    HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc,
                                              const D3D11_SUBRESOURCE_DATA* pInitialData,
                                              ID3D11Texture2D** ppTexture2D) override;
    HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource* pResource,
                                                     const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                                     ID3D11RenderTargetView** ppRTView) override;
    HRESULT STDMETHODCALLTYPE
    CreateDepthStencilView(ID3D11Resource* pResource, const D3D11_DEPTH_STENCIL_VIEW_DESC* pDesc,
                           ID3D11DepthStencilView** ppDepthStencilView) override;
    HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* pInputElementDescs,
                                                UINT NumElements,
                                                const void* pShaderBytecodeWithInputSignature,
                                                SIZE_T BytecodeLength,
                                                ID3D11InputLayout** ppInputLayout) override;
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                 ID3D11ClassLinkage* pClassLinkage,
                                                 ID3D11VertexShader** ppVertexShader) override;
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                ID3D11ClassLinkage* pClassLinkage,
                                                ID3D11PixelShader** ppPixelShader) override;
    HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D11_SAMPLER_DESC* pSamplerDesc,
                                                 ID3D11SamplerState** ppSamplerState) override;
    HRESULT STDMETHODCALLTYPE
    CreateRasterizerState(const D3D11_RASTERIZER_DESC* pRasterizerDesc,
                          ID3D11RasterizerState** ppRasterizerState) override;

    // ---- Internal ----
    gpu::Device& gpu() { return *gpu_; }
    gpu::CommandContext& commands() { return gpu_->commands(); }
    bool removed() const { return gpu_->commands().removal() != gpu::DeviceRemoval::None; }
    Context& context() { return *context_; }
    void AddPrivateRef() { ++privateRefs_; }
    void ReleasePrivateRef();
    // Called by the context when its public count changes between 0 and 1.
    void ContextPublicRefsChanged(bool nowZero);

  private:
    Device() = default;
    ~Device() override;
    void LastPublicReferenceGone() override { MaybeDestroy(); }
    void MaybeDestroy();

    std::unique_ptr<gpu::Device> gpu_;
    std::unique_ptr<Context> context_;
    D3D_FEATURE_LEVEL featureLevel_ = D3D_FEATURE_LEVEL_11_0;
    unsigned privateRefs_ = 0;
    bool contextReferenced_ = false;
    bool tearingDown_ = false;
};

// The Device behind an interface pointer made by this stand-in.
inline Device* AsDevice(ID3D11Device* device) { return static_cast<Device*>(device); }

}  // namespace gw::d3d11
