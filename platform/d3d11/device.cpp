// ID3D11Device: argument checks and forwarding to the object kinds; the device's lifetime.
#include "d3d11/device.h"

#include "d3d11/report.h"
#include "d3d11/buffer.h"
#include "d3d11/class_linkage.h"
#include "d3d11/compute_shader.h"
#include "d3d11/context.h"
#include "d3d11/fault_injection.h"
#include "d3d11/graphics_shader.h"
#include "d3d11/input_layout.h"
#include "d3d11/rasterizer_state.h"
#include "d3d11/buffer_rules.h"
#include "d3d11/sampler_state.h"
#include "d3d11/shader_resource_view.h"
#include "d3d11/texture2d.h"
#include "d3d11/texture_unordered_access_view.h"
#include "d3d11/texture_views.h"
#include "d3d11/unordered_access_view.h"
#include "d3d11/window_system.h"

#include <glintwork_hooks.h>

namespace gw::d3d11 {

// The new device carries one public reference, and so does its context; the caller in
// create_device.cpp adopts both. On failure `*out` stays null and there is nothing to release.
HRESULT Device::Create(D3D_FEATURE_LEVEL featureLevel, bool debug, Device** out) {
    *out = nullptr;
    ListenToBackEnd();
    std::string error;
    gpu::DeviceOptions options;
    options.windows = WindowFactsOf(nullptr).system;
    options.validation = debug;
    // The back end is made before any Device object exists, so a failure here returns without
    // having to destroy a half-built device.
    std::unique_ptr<gpu::Device> gpu = gpu::Device::Create(options, &error);
    if (!gpu) {
        ReportFailure("cannot create the Direct3D 11 device", error);
        return E_FAIL;
    }
    // A plain pointer, not a smart one, because the device ends its own life with `delete this` in
    // MaybeDestroy. `gpu_` is filled before the Context is constructed, since `gpu()` and
    // `commands()` dereference it unchecked.
    Device* device = new Device();
    device->gpu_ = std::move(gpu);
    device->featureLevel_ = featureLevel;
    device->context_ = std::make_unique<Context>(device);
    // Without this flag, a caller that released the device before the context would have the
    // context destroyed while still holding it.
    device->contextReferenced_ = true;  // the context starts with one public reference
    *out = device;
    return S_OK;
}

// Reached through `delete this` in MaybeDestroy, once both public counts and the private count are
// zero.
Device::~Device() {
    // With the flag set, a ReleasePrivateRef or context notification during the teardown returns
    // early from MaybeDestroy instead of deleting the device a second time.
    tearingDown_ = true;  // objects let go of below must not start another teardown
    // The context goes while the back end still exists, so whatever it releases can still reach
    // `gpu_`.
    context_.reset();
    gpu_.reset();  // waits for the GPU, then destroys what was retired
}

// The Create methods answer a stopped device with the general DXGI_ERROR_DEVICE_REMOVED; this one
// maps the back end's state to the more specific code. Failed leaves the switch and shares the
// final return with any value the cases do not name.
HRESULT Device::GetDeviceRemovedReason() {
    switch (commands().removal()) {
        case gpu::DeviceRemoval::None:
            return S_OK;
        case gpu::DeviceRemoval::Hung:
            return DXGI_ERROR_DEVICE_HUNG;
        case gpu::DeviceRemoval::Failed:
            break;
    }
    return DXGI_ERROR_DEVICE_RESET;
}

// Pairs with AddPrivateRef. The count is unsigned, so one release too many would wrap it from 0 to
// its maximum and the device would not be freed. The call may delete the device, so the caller
// must not touch it afterwards.
void Device::ReleasePrivateRef() {
    --privateRefs_;
    MaybeDestroy();
}

// The flag is stored first because MaybeDestroy reads it. Only the change to zero can end the
// device, so a context that is referenced again, for instance through GetImmediateContext, just
// sets the flag back.
void Device::ContextPublicRefsChanged(bool nowZero) {
    contextReferenced_ = !nowZero;
    if (nowZero) MaybeDestroy();
}

// Runs when the device's public count, the context's public count or a private reference goes
// away, in whichever order that happens. Example: the application has released everything, but one
// buffer is still bound, so `privateRefs_` is 1. ClearState drops the buffer, whose
// ReleasePrivateRef takes the count to 0 and calls back in here; that nested call returns at once,
// and the outer one then deletes the device.
void Device::MaybeDestroy() {
    if (tearingDown_ || PublicRefs() != 0 || contextReferenced_) return;
    // Nobody outside can reach the context any more: its bindings must not keep objects
    // (and through them this device) alive.
    tearingDown_ = true;
    // The flag is up during this call because a nested MaybeDestroy could otherwise delete the
    // device, and the context with it, while ClearState is still running.
    context_->ClearState();
    // Lowered again because objects the application still holds may keep the device alive; the
    // release of the last one must get past the first test above.
    tearingDown_ = false;
    // Must stay the last statement: no member may be used after it.
    if (privateRefs_ == 0) delete this;
}

// ---- Buffers, views, compute ----

HRESULT Device::CreateBuffer(const D3D11_BUFFER_DESC* pDesc,
                             const D3D11_SUBRESOURCE_DATA* pInitialData, ID3D11Buffer** ppBuffer) {
    // The creation methods share this order: null the out-pointer, check arguments, then injected
    // failures, then removal. A caller thus never reads a stale pointer after an error, and bad
    // arguments give E_INVALIDARG even on a removed device.
    if (ppBuffer) *ppBuffer = nullptr;
    if (!pDesc || (pInitialData && !pInitialData->pSysMem)) return E_INVALIDARG;
    if (ShouldInjectFailure("CreateBuffer", this)) return E_FAIL;
    if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
    if (!ppBuffer)  // Direct3D's "check the description only"
        return IsValidBufferDesc(*pDesc, pInitialData != nullptr, gpu_->limits().maxResourceBytes)
                   ? S_FALSE
                   : E_INVALIDARG;
    // Starts null, so the assignment below hands out null if creation fails without setting it.
    Buffer* buffer = nullptr;
    HRESULT hr = Buffer::Create(this, *pDesc, pInitialData, &buffer);
    *ppBuffer = buffer;
    return hr;
}

HRESULT Device::CreateShaderResourceView(ID3D11Resource* pResource,
                                         const D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc,
                                         ID3D11ShaderResourceView** ppSRView) {
    if (ppSRView) *ppSRView = nullptr;
    if (!pResource) return E_INVALIDARG;
    if (ShouldInjectFailure("CreateShaderResourceView", this)) return E_FAIL;
    if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
    // The resource's kind picks the view class: buffers first, then 2D textures; anything else
    // ends in E_INVALIDARG.
    if (Buffer* buffer = AsBuffer(pResource))
        return BufferShaderResourceView::Create(this, buffer, pDesc, ppSRView);
    Texture2D* texture = AsTexture2D(pResource);
    if (!texture) return E_INVALIDARG;
    return TextureShaderResourceView::Create(this, texture, pDesc, ppSRView);
}

HRESULT Device::CreateUnorderedAccessView(ID3D11Resource* pResource,
                                          const D3D11_UNORDERED_ACCESS_VIEW_DESC* pDesc,
                                          ID3D11UnorderedAccessView** ppUAView) {
    if (ppUAView) *ppUAView = nullptr;
    if (!pResource) return E_INVALIDARG;
    if (ShouldInjectFailure("CreateUnorderedAccessView", this)) return E_FAIL;
    if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
    if (Buffer* buffer = AsBuffer(pResource))
        return BufferUnorderedAccessView::Create(this, buffer, pDesc, ppUAView);
    if (Texture2D* texture = AsTexture2D(pResource))
        return TextureUnorderedAccessView::Create(this, texture, pDesc, ppUAView);
    return E_INVALIDARG;
}

HRESULT Device::CreateComputeShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                    ID3D11ClassLinkage* /*linkage: taken, never needed*/,
                                    ID3D11ComputeShader** ppComputeShader) {
    if (ppComputeShader) *ppComputeShader = nullptr;
    if (!pShaderBytecode || BytecodeLength == 0) return E_INVALIDARG;
    if (ShouldInjectFailure("CreateComputeShader", this)) return E_FAIL;
    if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
    return ComputeShader::Create(this, pShaderBytecode, BytecodeLength, ppComputeShader);
}

HRESULT Device::CreateClassLinkage(ID3D11ClassLinkage** ppLinkage) {
    if (ppLinkage) *ppLinkage = nullptr;
    // Here a null out-pointer is an error, not a request to check the arguments only.
    if (!ppLinkage) return E_INVALIDARG;
    if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
    return ClassLinkage::Create(this, ppLinkage);
}

void Device::GetImmediateContext(ID3D11DeviceContext** ppImmediateContext) {
    if (!ppImmediateContext) return;
    // The caller owns this reference. It goes through the context's own count, so a context nobody
    // held becomes referenced again and keeps the device alive.
    context_->AddRef();
    *ppImmediateContext = context_.get();
}

// ---- Textures, targets, states, graphics shaders, input layouts ----

HRESULT Device::CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc,
                                const D3D11_SUBRESOURCE_DATA* pInitialData,
                                ID3D11Texture2D** ppTexture2D) {
    if (ppTexture2D) *ppTexture2D = nullptr;
    if (!pDesc) return E_INVALIDARG;
    if (ShouldInjectFailure("CreateTexture2D", this)) return E_FAIL;
    if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
    Texture2D* texture = nullptr;
    // A null out-pointer is passed on as null, so Texture2D::Create can tell that no texture is
    // wanted.
    HRESULT hr = Texture2D::Create(this, *pDesc, pInitialData, ppTexture2D ? &texture : nullptr);
    // Compared with S_OK exactly, as S_FALSE also counts as success in SUCCEEDED and would lead to
    // a write through a null `ppTexture2D`.
    if (hr == S_OK) *ppTexture2D = texture;
    return hr;
}

HRESULT Device::CreateRenderTargetView(ID3D11Resource* pResource,
                                       const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                       ID3D11RenderTargetView** ppRTView) {
    if (ppRTView) *ppRTView = nullptr;
    if (!pResource) return E_INVALIDARG;
    if (ShouldInjectFailure("CreateRenderTargetView", this)) return E_FAIL;
    if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
    Texture2D* texture = AsTexture2D(pResource);
    // Buffers are refused here: render target views are made of 2D textures only, and so are
    // depth-stencil views below.
    if (!texture) return E_INVALIDARG;
    return RenderTargetView::Create(this, texture, pDesc, ppRTView);
}

HRESULT Device::CreateDepthStencilView(ID3D11Resource* pResource,
                                       const D3D11_DEPTH_STENCIL_VIEW_DESC* pDesc,
                                       ID3D11DepthStencilView** ppDepthStencilView) {
    if (ppDepthStencilView) *ppDepthStencilView = nullptr;
    if (!pResource) return E_INVALIDARG;
    if (ShouldInjectFailure("CreateDepthStencilView", this)) return E_FAIL;
    if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
    Texture2D* texture = AsTexture2D(pResource);
    if (!texture) return E_INVALIDARG;
    return DepthStencilView::Create(this, texture, pDesc, ppDepthStencilView);
}

HRESULT Device::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* pInputElementDescs,
                                  UINT NumElements, const void* pShaderBytecodeWithInputSignature,
                                  SIZE_T BytecodeLength, ID3D11InputLayout** ppInputLayout) {
    if (ppInputLayout) *ppInputLayout = nullptr;
    // A null element array is accepted only with a count of 0: (null, 0) goes on to
    // InputLayout::Create, (null, 2) is refused.
    if ((!pInputElementDescs && NumElements) || !pShaderBytecodeWithInputSignature)
        return E_INVALIDARG;
    if (ShouldInjectFailure("CreateInputLayout", this)) return E_FAIL;
    if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
    return InputLayout::Create(this, pInputElementDescs, NumElements,
                               pShaderBytecodeWithInputSignature, BytecodeLength, ppInputLayout);
}

HRESULT Device::CreateVertexShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                   ID3D11ClassLinkage* /*linkage: taken, never needed*/,
                                   ID3D11VertexShader** ppVertexShader) {
    if (ppVertexShader) *ppVertexShader = nullptr;
    if (!pShaderBytecode || BytecodeLength == 0) return E_INVALIDARG;
    if (ShouldInjectFailure("CreateVertexShader", this)) return E_FAIL;
    if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
    return VertexShader::Create(this, pShaderBytecode, BytecodeLength, ppVertexShader);
}

HRESULT Device::CreatePixelShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                  ID3D11ClassLinkage* /*linkage: taken, never needed*/,
                                  ID3D11PixelShader** ppPixelShader) {
    if (ppPixelShader) *ppPixelShader = nullptr;
    if (!pShaderBytecode || BytecodeLength == 0) return E_INVALIDARG;
    if (ShouldInjectFailure("CreatePixelShader", this)) return E_FAIL;
    if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
    return PixelShader::Create(this, pShaderBytecode, BytecodeLength, ppPixelShader);
}

HRESULT Device::CreateSamplerState(const D3D11_SAMPLER_DESC* pSamplerDesc,
                                   ID3D11SamplerState** ppSamplerState) {
    if (ppSamplerState) *ppSamplerState = nullptr;
    if (!pSamplerDesc) return E_INVALIDARG;
    if (ShouldInjectFailure("CreateSamplerState", this)) return E_FAIL;
    if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
    return SamplerState::Create(this, *pSamplerDesc, ppSamplerState);
}

HRESULT Device::CreateRasterizerState(const D3D11_RASTERIZER_DESC* pRasterizerDesc,
                                      ID3D11RasterizerState** ppRasterizerState) {
    if (ppRasterizerState) *ppRasterizerState = nullptr;
    if (!pRasterizerDesc) return E_INVALIDARG;
    if (ShouldInjectFailure("CreateRasterizerState", this)) return E_FAIL;
    if (removed()) return DXGI_ERROR_DEVICE_REMOVED;
    return RasterizerState::Create(this, *pRasterizerDesc, ppRasterizerState);
}

}  // namespace gw::d3d11

namespace gw::hooks {

// A null device yields an empty description. Any other pointer must come from this implementation,
// because AsDevice is an unchecked static_cast.
DeviceAndDriver DescribeDevice(ID3D11Device* device) {
    if (!device) return {};
    const gpu::DeviceDescription d = d3d11::AsDevice(device)->gpu().Describe();
    return {d.device, d.driver};
}

DeviceCapabilities CapabilitiesOf(ID3D11Device* device) {
    if (!device) return {};
    const gpu::DeviceFacts f = d3d11::AsDevice(device)->gpu().Facts();
    // Filled by position, so the order here must follow the member order of DeviceCapabilities.
    return {f.unifiedMemory, f.surfaceExtensions, f.swapchain};
}

}  // namespace gw::hooks
