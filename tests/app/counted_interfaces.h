// Small stand-ins for the interfaces the application record holds. Each one counts its
// references and writes its name to a shared log when released, so a test sees which objects
// were given back and in what order. Their other methods do nothing.
#pragma once

#include <d3d11.h>

#include <string>
#include <vector>

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-parameter"

namespace gw::test {

using ReleaseLog = std::vector<std::string>;

// Base of the whole family: it implements the three IUnknown methods over whichever interface is
// passed in, and derived classes add the methods that interface still needs. Release never deletes
// the object, even at a count of zero, so the test owns each object's storage and can still read
// it after the code under test has let go.
template <typename Interface>
class Counted : public Interface {
  public:
    // Takes the name by value and keeps only the address of the log, so the log has to outlive
    // every later Release. Construction itself writes no entry.
    Counted(std::string name, ReleaseLog& log) : name_(std::move(name)), log_(&log) {}
    // Refuses every interface, IUnknown included, and clears the caller's pointer if there is one.
    // No reference is added, so a failed query leaves the count balanced.
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void** object) override {
        if (object) *object = nullptr;
        return E_NOINTERFACE;
    }
    // Leaves no log entry; an extra reference shows only in the count and in the additional
    // Release needed to bring it back to zero.
    ULONG STDMETHODCALLTYPE AddRef() override { return ++references_; }
    // Logs every call, not just the one that reaches zero. After one AddRef the count is 2, so two
    // calls return 1 and then 0 and the name stands in the log twice. A surplus call adds another
    // entry and wraps the unsigned count round from 0 to the largest ULONG.
    ULONG STDMETHODCALLTYPE Release() override {
        log_->push_back(name_);
        return --references_;
    }
    // Reads the count without disturbing it, which an AddRef and Release pair could not do, since
    // the Release would add a log entry. Zero means that every reference, including the initial
    // one, was given back.
    ULONG references() const { return references_; }

  private:
    // Objects given the same name cannot be told apart in the log, so a test of order needs
    // distinct names.
    std::string name_;
    // Borrowed, not owned. Objects built with the same log append to one sequence, which is what
    // makes their release order comparable.
    ReleaseLog* log_;
    // Starts at one, as for an object just returned by a Direct3D create call: whoever receives
    // the pointer already holds a reference and owes one Release without a prior AddRef.
    ULONG references_ = 1;
};

// Adds the one method that device children share. It suffices by itself for the input layout and
// the shaders, and is the base for resources, views, the sampler state and the context.
template <typename Interface>
class CountedChild : public Counted<Interface> {
  public:
    using Counted<Interface>::Counted;
    // Hands back null and takes no reference, so the caller has nothing to release. The pointer is
    // written unchecked and must not be null.
    void STDMETHODCALLTYPE GetDevice(ID3D11Device** device) override { *device = nullptr; }
};

// Desc is a separate parameter because each resource interface declares GetDesc with its own
// structure. Pairing an interface with the wrong one fails to compile, since the override would
// match nothing in the base.
template <typename Interface, typename Desc>
class CountedResource : public CountedChild<Interface> {
  public:
    using CountedChild<Interface>::CountedChild;
    // Value-initialising the enumeration gives 0, D3D11_RESOURCE_DIMENSION_UNKNOWN, so code that
    // branches on the type sees neither a buffer nor a texture.
    void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* dimension) override {
        *dimension = {};
    }
    // Every field reads as zero, whatever the object stands for. Code that sizes a second resource
    // from this description, as ReadBackToDisplay does for its staging buffer, gets a ByteWidth of
    // 0.
    void STDMETHODCALLTYPE GetDesc(Desc* desc) override { *desc = {}; }
};

// Differs from a resource in having GetResource instead of GetType, hence a template of its own;
// Desc follows the interface in the same way.
template <typename Interface, typename Desc>
class CountedView : public CountedChild<Interface> {
  public:
    using CountedChild<Interface>::CountedChild;
    // A real view adds a reference to the resource it returns. Here the result is null and no
    // count changes, so a view never affects the log of the buffer or texture it would belong to.
    void STDMETHODCALLTYPE GetResource(ID3D11Resource** resource) override { *resource = nullptr; }
    void STDMETHODCALLTYPE GetDesc(Desc* desc) override { *desc = {}; }
};

using CountedBuffer = CountedResource<ID3D11Buffer, D3D11_BUFFER_DESC>;
using CountedTexture2D = CountedResource<ID3D11Texture2D, D3D11_TEXTURE2D_DESC>;
using CountedShaderResourceView =
    CountedView<ID3D11ShaderResourceView, D3D11_SHADER_RESOURCE_VIEW_DESC>;
using CountedUnorderedAccessView =
    CountedView<ID3D11UnorderedAccessView, D3D11_UNORDERED_ACCESS_VIEW_DESC>;
using CountedRenderTargetView = CountedView<ID3D11RenderTargetView, D3D11_RENDER_TARGET_VIEW_DESC>;
using CountedDepthStencilView = CountedView<ID3D11DepthStencilView, D3D11_DEPTH_STENCIL_VIEW_DESC>;
using CountedInputLayout = CountedChild<ID3D11InputLayout>;
using CountedVertexShader = CountedChild<ID3D11VertexShader>;
using CountedPixelShader = CountedChild<ID3D11PixelShader>;
using CountedComputeShader = CountedChild<ID3D11ComputeShader>;

// A sampler state has a description but neither a resource type nor an underlying resource, so it
// builds on the device-child layer directly.
class CountedSamplerState : public CountedChild<ID3D11SamplerState> {
  public:
    using CountedChild::CountedChild;
    void STDMETHODCALLTYPE GetDesc(D3D11_SAMPLER_DESC* desc) override { *desc = {}; }
};

// Builds on Counted rather than CountedChild because DXGI's GetDevice takes an interface
// identifier and has a different signature from the Direct3D 11 one.
class CountedSwapChain : public Counted<IDXGISwapChain> {
  public:
    using Counted::Counted;
    // Reports failure, so code that checks the result of presenting takes its error path here.
    HRESULT STDMETHODCALLTYPE Present(UINT SyncInterval, UINT Flags) override { return E_NOTIMPL; }
    // Leaves the surface pointer unwritten; only the result tells the caller that there is no back
    // buffer.
    HRESULT STDMETHODCALLTYPE GetBuffer(UINT Buffer, REFIID riid, void** ppSurface) override {
        return E_NOTIMPL;
    }
    // Unlike the GetDesc of resources and views, this one returns a result and does not touch the
    // structure, so a caller's earlier contents remain.
    HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* pDesc) override { return E_NOTIMPL; }
};

// Accepts every binding, draw and copy without storing anything. A real context holds references
// to what is bound to it; this one takes none, so the counts of bound objects reflect only what
// the code under test does itself.
class CountedDeviceContext : public CountedChild<ID3D11DeviceContext> {
  public:
    using CountedChild::CountedChild;
    void STDMETHODCALLTYPE IASetInputLayout(ID3D11InputLayout* pInputLayout) override {}
    void STDMETHODCALLTYPE IASetVertexBuffers(UINT StartSlot, UINT NumBuffers,
                                              ID3D11Buffer* const* ppVertexBuffers,
                                              const UINT* pStrides, const UINT* pOffsets) override {
    }
    void STDMETHODCALLTYPE IASetIndexBuffer(ID3D11Buffer* pIndexBuffer, DXGI_FORMAT Format,
                                            UINT Offset) override {}
    void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology) override {}
    void STDMETHODCALLTYPE VSSetShader(ID3D11VertexShader* pVertexShader,
                                       ID3D11ClassInstance* const* ppClassInstances,
                                       UINT NumClassInstances) override {}
    void STDMETHODCALLTYPE VSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                ID3D11Buffer* const* ppConstantBuffers) override {}
    void STDMETHODCALLTYPE PSSetShader(ID3D11PixelShader* pPixelShader,
                                       ID3D11ClassInstance* const* ppClassInstances,
                                       UINT NumClassInstances) override {}
    void STDMETHODCALLTYPE PSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                ID3D11Buffer* const* ppConstantBuffers) override {}
    void STDMETHODCALLTYPE
    PSSetShaderResources(UINT StartSlot, UINT NumViews,
                         ID3D11ShaderResourceView* const* ppShaderResourceViews) override {}
    void STDMETHODCALLTYPE PSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                         ID3D11SamplerState* const* ppSamplers) override {}
    void STDMETHODCALLTYPE CSSetShader(ID3D11ComputeShader* pComputeShader,
                                       ID3D11ClassInstance* const* ppClassInstances,
                                       UINT NumClassInstances) override {}
    void STDMETHODCALLTYPE CSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                ID3D11Buffer* const* ppConstantBuffers) override {}
    void STDMETHODCALLTYPE
    CSSetShaderResources(UINT StartSlot, UINT NumViews,
                         ID3D11ShaderResourceView* const* ppShaderResourceViews) override {}
    void STDMETHODCALLTYPE CSSetUnorderedAccessViews(
        UINT StartSlot, UINT NumUAVs, ID3D11UnorderedAccessView* const* ppUnorderedAccessViews,
        const UINT* pUAVInitialCounts) override {}
    void STDMETHODCALLTYPE CSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                         ID3D11SamplerState* const* ppSamplers) override {}
    // Writes nothing into the array and returns no result, so the caller sees whatever it put
    // there beforehand.
    void STDMETHODCALLTYPE CSGetSamplers(UINT StartSlot, UINT NumSamplers,
                                         ID3D11SamplerState** ppSamplers) override {}
    void STDMETHODCALLTYPE RSSetState(ID3D11RasterizerState* pRasterizerState) override {}
    void STDMETHODCALLTYPE RSSetViewports(UINT NumViewports,
                                          const D3D11_VIEWPORT* pViewports) override {}
    void STDMETHODCALLTYPE OMSetRenderTargets(UINT NumViews,
                                              ID3D11RenderTargetView* const* ppRenderTargetViews,
                                              ID3D11DepthStencilView* pDepthStencilView) override {}
    void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView* pRenderTargetView,
                                                 const FLOAT ColorRGBA[4]) override {}
    void STDMETHODCALLTYPE ClearDepthStencilView(ID3D11DepthStencilView* pDepthStencilView,
                                                 UINT ClearFlags, FLOAT Depth,
                                                 UINT8 Stencil) override {}
    void STDMETHODCALLTYPE Draw(UINT VertexCount, UINT StartVertexLocation) override {}
    void STDMETHODCALLTYPE DrawIndexed(UINT IndexCount, UINT StartIndexLocation,
                                       INT BaseVertexLocation) override {}
    void STDMETHODCALLTYPE Dispatch(UINT ThreadGroupCountX, UINT ThreadGroupCountY,
                                    UINT ThreadGroupCountZ) override {}
    void STDMETHODCALLTYPE CopyResource(ID3D11Resource* pDstResource,
                                        ID3D11Resource* pSrcResource) override {}
    void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource* pDstResource, UINT DstSubresource,
                                             const D3D11_BOX* pDstBox, const void* pSrcData,
                                             UINT SrcRowPitch, UINT SrcDepthPitch) override {}
    void STDMETHODCALLTYPE CopySubresourceRegion(ID3D11Resource* pDstResource, UINT DstSubresource,
                                                 UINT DstX, UINT DstY, UINT DstZ,
                                                 ID3D11Resource* pSrcResource, UINT SrcSubresource,
                                                 const D3D11_BOX* pSrcBox) override {}
    // Fails and leaves the mapped record as it was, so pData must not be used without checking the
    // result first. ReadBackToDisplay makes that check before each of its copies.
    HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* pResource, UINT Subresource, D3D11_MAP MapType,
                                  UINT MapFlags,
                                  D3D11_MAPPED_SUBRESOURCE* pMappedResource) override {
        return E_NOTIMPL;
    }
    void STDMETHODCALLTYPE Unmap(ID3D11Resource* pResource, UINT Subresource) override {}
    // Releases nothing, because nothing was ever bound; it adds no log entries between those of
    // the objects being released.
    void STDMETHODCALLTYPE ClearState() override {}
    void STDMETHODCALLTYPE Flush() override {}
};

// The device is not a child of itself, so it builds on Counted directly. Its create methods all
// return E_NOTIMPL without writing the output pointer, so no object comes into being beyond those
// the test made, and the log holds only their names.
class CountedDevice : public Counted<ID3D11Device> {
  public:
    using Counted::Counted;
    // CreateStructuredBuffer called with this device sets *buffer to null itself, returns E_FAIL
    // and never gets as far as creating the view.
    HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* pDesc,
                                           const D3D11_SUBRESOURCE_DATA* pInitialData,
                                           ID3D11Buffer** ppBuffer) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc,
                                              const D3D11_SUBRESOURCE_DATA* pInitialData,
                                              ID3D11Texture2D** ppTexture2D) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateShaderResourceView(
        ID3D11Resource* pResource, const D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc,
        ID3D11ShaderResourceView** ppSRView) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateUnorderedAccessView(
        ID3D11Resource* pResource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* pDesc,
        ID3D11UnorderedAccessView** ppUAView) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource* pResource,
                                                     const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
                                                     ID3D11RenderTargetView** ppRTView) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE
    CreateDepthStencilView(ID3D11Resource* pResource, const D3D11_DEPTH_STENCIL_VIEW_DESC* pDesc,
                           ID3D11DepthStencilView** ppDepthStencilView) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* pInputElementDescs,
                                                UINT NumElements,
                                                const void* pShaderBytecodeWithInputSignature,
                                                SIZE_T BytecodeLength,
                                                ID3D11InputLayout** ppInputLayout) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                 ID3D11ClassLinkage* pClassLinkage,
                                                 ID3D11VertexShader** ppVertexShader) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* pShaderBytecode, SIZE_T BytecodeLength,
                                                ID3D11ClassLinkage* pClassLinkage,
                                                ID3D11PixelShader** ppPixelShader) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateComputeShader(const void* pShaderBytecode,
                                                  SIZE_T BytecodeLength,
                                                  ID3D11ClassLinkage* pClassLinkage,
                                                  ID3D11ComputeShader** ppComputeShader) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateClassLinkage(ID3D11ClassLinkage** ppLinkage) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D11_SAMPLER_DESC* pSamplerDesc,
                                                 ID3D11SamplerState** ppSamplerState) override {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE
    CreateRasterizerState(const D3D11_RASTERIZER_DESC* pRasterizerDesc,
                          ID3D11RasterizerState** ppRasterizerState) override {
        return E_NOTIMPL;
    }
    // Returns no result and leaves the pointer unwritten, so a test has to supply the context
    // object separately.
    void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** ppImmediateContext) override {}
    // Yields 0, which is below every named feature level, so a check for a minimum level fails.
    D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() override { return {}; }
    HRESULT STDMETHODCALLTYPE CheckFeatureSupport(D3D11_FEATURE Feature, void* pFeatureSupportData,
                                                  UINT FeatureSupportDataSize) override {
        return E_NOTIMPL;
    }
    // The one method of this class that reports success: S_OK means that the device has not been
    // removed.
    HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override { return S_OK; }
};

}  // namespace gw::test

#pragma GCC diagnostic pop
