// The immediate context: compute bindings and commands, copies, updates and maps; graphics
// calls go to its graphics bindings.
#include "d3d11/context.h"

#include "d3d11/report.h"
#include "d3d11/buffer.h"
#include "d3d11/device.h"
#include "d3d11/fault_injection.h"
#include "d3d11/texture2d.h"

namespace gw::d3d11 {

// Takes the calls of the immediate context and sorts them: compute state stays here, graphics
// state and draws go to graphics_, and copies, updates and maps go to the buffer or texture behind
// the resource pointer. Dispatch reads the compute shader and bindings set before it and records
// into the device's command context, the same one that buffer copies and updates use, so they keep
// their order. Recorded work goes out through Flush or SubmitRecorded, or earlier through
// SubmitIfLarge. Most calls return nothing, so their failures are reported instead.
Context::Context(Device* device) : device_(device), graphics_(*device) {}

Context::~Context() = default;

// The count can climb from zero again, because the last Release does not delete the context. The
// device is told about that first new reference only, not about later ones.
ULONG Context::AddRef() {
    ULONG n = ComObject::AddRef();
    if (n == 1) device_->ContextPublicRefsChanged(false);
    return n;
}

// Replaces the base class's delete: at a public count of zero the context lives on and the device
// is told, so a later AddRef still finds a valid object.
void Context::LastPublicReferenceGone() { device_->ContextPublicRefsChanged(true); }

void Context::GetDevice(ID3D11Device** ppDevice) {
    if (!ppDevice) return;
    // This reference belongs to the caller, who has to release it.
    device_->AddRef();
    *ppDevice = device_;
}

// ---- Compute ----

void Context::CSSetShader(ID3D11ComputeShader* pComputeShader, ID3D11ClassInstance* const*, UINT) {
    // The temporary takes a new reference, and the assignment releases the shader bound before.
    // Null unbinds, after which Dispatch does nothing. The class instances go unused, since a
    // linkage here never gives one out.
    computeShader_ = ComPtr<ID3D11ComputeShader>(pComputeShader);
}

void Context::CSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                   ID3D11Buffer* const* ppConstantBuffers) {
    computeBindings_.SetConstantBuffers(StartSlot, NumBuffers, ppConstantBuffers);
}

void Context::CSSetShaderResources(UINT StartSlot, UINT NumViews,
                                   ID3D11ShaderResourceView* const* ppShaderResourceViews) {
    computeBindings_.SetShaderResources(StartSlot, NumViews, ppShaderResourceViews);
}

void Context::CSSetUnorderedAccessViews(UINT StartSlot, UINT NumUAVs,
                                        ID3D11UnorderedAccessView* const* ppUnorderedAccessViews,
                                        const UINT*) {
    computeBindings_.SetUnorderedAccessViews(StartSlot, NumUAVs, ppUnorderedAccessViews);
}

void Context::CSSetSamplers(UINT StartSlot, UINT NumSamplers,
                            ID3D11SamplerState* const* ppSamplers) {
    computeBindings_.SetSamplers(StartSlot, NumSamplers, ppSamplers);
}

void Context::CSGetSamplers(UINT StartSlot, UINT NumSamplers, ID3D11SamplerState** ppSamplers) {
    computeBindings_.GetSamplers(StartSlot, NumSamplers, ppSamplers);
}

void Context::Dispatch(UINT x, UINT y, UINT z) {
    // No shader or a zero on any axis means no work, so this returns without a report, unlike a
    // count over the limits.
    if (!computeShader_ || x == 0 || y == 0 || z == 0) return;
    const uint32_t* maxGroups = device_->gpu().limits().maxComputeGroups;
    // Each axis has its own limit. If it were 65535, Dispatch(65536, 1, 1) would be dropped whole
    // rather than cut down to fit.
    if (x > maxGroups[0] || y > maxGroups[1] || z > maxGroups[2]) {
        Report("Dispatch(" + std::to_string(x) + ", " + std::to_string(y) + ", " +
               std::to_string(z) + ") exceeds the group limits; skipped");
        return;
    }
    gpu::CommandContext& commands = device_->commands();
    // Comes before the recording, so this dispatch is not part of what is submitted here. A failed
    // submit is reported and the dispatch is still tried.
    if (std::string error; !commands.SubmitIfLarge(&error)) ReportFailure("submit failed", error);
    std::string error;
    if (!commands.Dispatch(AsComputeShader(computeShader_.get())->program(),
                           computeBindings_.resources(), x, y, z, &error))
        ReportFailure("Dispatch skipped", error);
}

// ---- Resources ----

void Context::CopyResource(ID3D11Resource* pDstResource, ID3D11Resource* pSrcResource) {
    if (!pDstResource || !pSrcResource || pDstResource == pSrcResource) return;
    Buffer* dst = AsBuffer(pDstResource);
    Buffer* src = AsBuffer(pSrcResource);
    if (!dst && !src) {
        Texture2D* to = AsTexture2D(pDstResource);
        Texture2D* from = AsTexture2D(pSrcResource);
        std::string error = "CopyResource between a buffer and a texture";
        if (!to || !from || !Texture2D::RecordCopy(*to, *from, &error)) graphics_.Complain(error);
        return;
    }
    // Direct3D copies only between resources of the same kind and size.
    if (!dst || !src || dst->desc().ByteWidth != src->desc().ByteWidth ||
        dst->desc().Usage == D3D11_USAGE_IMMUTABLE)
        return;
    gpu::CommandContext& commands = device_->commands();
    if (std::string error; !commands.SubmitIfLarge(&error)) ReportFailure("submit failed", error);
    commands.CopyBuffer(dst->gpu(), 0, src->gpu(), 0, dst->size());
}

void Context::UpdateSubresource(ID3D11Resource* pDstResource, UINT DstSubresource,
                                const D3D11_BOX* pDstBox, const void* pSrcData, UINT SrcRowPitch,
                                UINT /*SrcDepthPitch*/) {
    if (!pDstResource || !pSrcData) return;
    Buffer* dst = AsBuffer(pDstResource);
    if (!dst) {
        Texture2D* texture = AsTexture2D(pDstResource);
        // Set in advance for the case where the cast gives null; RecordUpdate receives the same
        // string and can put its own reason there.
        std::string error = "UpdateSubresource of something that is not a texture";
        if (!texture ||
            !texture->RecordUpdate(DstSubresource, pDstBox, pSrcData, SrcRowPitch, &error))
            graphics_.Complain(error);
        return;
    }
    // Only default-usage buffers take updates; constant buffers only as a whole.
    const D3D11_BUFFER_DESC& d = dst->desc();
    if (DstSubresource != 0 || d.Usage != D3D11_USAGE_DEFAULT) return;
    // Without a box the whole buffer is written, so pSrcData must hold ByteWidth bytes.
    UINT begin = 0, end = d.ByteWidth;
    if (pDstBox) {
        // An empty box (on any axis) writes nothing; a buffer's box is one row of bytes deep.
        const D3D11_BOX& b = *pDstBox;
        // Refuses any box on a constant buffer, even one that spans all of it.
        if (d.BindFlags & D3D11_BIND_CONSTANT_BUFFER) return;
        if (b.left >= b.right || b.top >= b.bottom || b.front >= b.back) return;
        // The line above leaves bottom and back at 1 or more, so only 0 to 1 remains on both axes.
        // left needs no test of its own, being below right. A box past the end is dropped whole,
        // not clipped.
        if (b.bottom > 1 || b.back > 1 || b.right > d.ByteWidth) return;
        // The box moves the target, not the source: left 16 and right 48 write the first 32 bytes
        // of pSrcData at offset 16.
        begin = b.left;
        end = b.right;
    }
    // The copy runs in order with other commands.
    if (std::string error;
        !device_->commands().WriteBuffer(dst->gpu(), begin, pSrcData, end - begin, &error))
        ReportFailure("UpdateSubresource", error);
}

HRESULT Context::Map(ID3D11Resource* pResource, UINT Subresource, D3D11_MAP MapType, UINT MapFlags,
                     D3D11_MAPPED_SUBRESOURCE* pMappedResource) {
    // Cleared before any check, so that a caller refused below finds a null pData and not a
    // pointer from an earlier map.
    if (pMappedResource) *pMappedResource = {};
    if (!pResource || !pMappedResource) return E_INVALIDARG;
    // Stands before the real map, so an injected failure leaves the resource unmapped, with no
    // Unmap owed.
    if (ShouldInjectFailure("Map", pResource)) return E_FAIL;
    // Checked ahead of the resource's kind, so buffers and textures give the same answer once the
    // device is removed.
    if (device_->removed()) return DXGI_ERROR_DEVICE_REMOVED;
    if (Buffer* buffer = AsBuffer(pResource)) {
        if (Subresource != 0) return E_INVALIDARG;
        return buffer->Map(MapType, MapFlags, pMappedResource);
    }
    Texture2D* texture = AsTexture2D(pResource);
    if (!texture) return E_INVALIDARG;
    return texture->Map(Subresource, MapType, MapFlags, pMappedResource);
}

void Context::Unmap(ID3D11Resource* pResource, UINT Subresource) {
    if (!pResource) return;
    if (Buffer* buffer = AsBuffer(pResource)) {
        // Map refuses any other subresource of a buffer, so an Unmap naming one must not end the
        // mapping of subresource 0.
        if (Subresource == 0) buffer->Unmap();
        return;
    }
    if (Texture2D* texture = AsTexture2D(pResource)) texture->Unmap(Subresource);
}

// Bound state lives in three places, and each has to be emptied; one left out would keep its old
// bindings for the next dispatch or draw.
void Context::ClearState() {
    computeShader_.reset();
    computeBindings_.Clear();
    graphics_.ClearState();
}

// Flush has no result to give, so the returned bool is dropped; SubmitRecorded has already
// reported a failure.
void Context::Flush() { SubmitRecorded(); }

bool Context::SubmitRecorded() {
    std::string error;
    if (device_->commands().Submit(&error)) return true;
    ReportFailure("submit failed", error);
    return false;
}

// ---- Graphics ----

void Context::IASetInputLayout(ID3D11InputLayout* pInputLayout) {
    // From here down the calls go on to graphics_ with their arguments unchecked, so null pointers
    // and slot ranges arrive there just as the caller gave them.
    graphics_.IASetInputLayout(pInputLayout);
}
void Context::IASetVertexBuffers(UINT StartSlot, UINT NumBuffers,
                                 ID3D11Buffer* const* ppVertexBuffers, const UINT* pStrides,
                                 const UINT* pOffsets) {
    graphics_.IASetVertexBuffers(StartSlot, NumBuffers, ppVertexBuffers, pStrides, pOffsets);
}
void Context::IASetIndexBuffer(ID3D11Buffer* pIndexBuffer, DXGI_FORMAT Format, UINT Offset) {
    graphics_.IASetIndexBuffer(pIndexBuffer, Format, Offset);
}
void Context::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology) {
    graphics_.IASetPrimitiveTopology(Topology);
}
// As in CSSetShader, the class instances stop here, and PSSetShader does the same.
void Context::VSSetShader(ID3D11VertexShader* pVertexShader, ID3D11ClassInstance* const*, UINT) {
    graphics_.VSSetShader(pVertexShader);
}
void Context::VSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                   ID3D11Buffer* const* ppConstantBuffers) {
    graphics_.VSSetConstantBuffers(StartSlot, NumBuffers, ppConstantBuffers);
}
void Context::PSSetShader(ID3D11PixelShader* pPixelShader, ID3D11ClassInstance* const*, UINT) {
    graphics_.PSSetShader(pPixelShader);
}
void Context::PSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                   ID3D11Buffer* const* ppConstantBuffers) {
    graphics_.PSSetConstantBuffers(StartSlot, NumBuffers, ppConstantBuffers);
}
void Context::PSSetShaderResources(UINT StartSlot, UINT NumViews,
                                   ID3D11ShaderResourceView* const* ppShaderResourceViews) {
    graphics_.PSSetShaderResources(StartSlot, NumViews, ppShaderResourceViews);
}
void Context::PSSetSamplers(UINT StartSlot, UINT NumSamplers,
                            ID3D11SamplerState* const* ppSamplers) {
    graphics_.PSSetSamplers(StartSlot, NumSamplers, ppSamplers);
}
void Context::RSSetState(ID3D11RasterizerState* pRasterizerState) {
    graphics_.RSSetState(pRasterizerState);
}
void Context::RSSetViewports(UINT NumViewports, const D3D11_VIEWPORT* pViewports) {
    graphics_.RSSetViewports(NumViewports, pViewports);
}
void Context::OMSetRenderTargets(UINT NumViews, ID3D11RenderTargetView* const* ppRenderTargetViews,
                                 ID3D11DepthStencilView* pDepthStencilView) {
    graphics_.OMSetRenderTargets(NumViews, ppRenderTargetViews, pDepthStencilView);
}
void Context::ClearRenderTargetView(ID3D11RenderTargetView* pRenderTargetView,
                                    const FLOAT ColorRGBA[4]) {
    graphics_.ClearRenderTargetView(pRenderTargetView, ColorRGBA);
}
void Context::ClearDepthStencilView(ID3D11DepthStencilView* pDepthStencilView, UINT ClearFlags,
                                    FLOAT Depth, UINT8 /*Stencil*/) {
    graphics_.ClearDepthStencilView(pDepthStencilView, ClearFlags, Depth);
}
void Context::Draw(UINT VertexCount, UINT StartVertexLocation) {
    graphics_.Draw(VertexCount, StartVertexLocation);
}
// BaseVertexLocation is signed and is added to each index read from the buffer: index 5 with a
// base of -2 fetches vertex 3.
void Context::DrawIndexed(UINT IndexCount, UINT StartIndexLocation, INT BaseVertexLocation) {
    graphics_.DrawIndexed(IndexCount, StartIndexLocation, BaseVertexLocation);
}

}  // namespace gw::d3d11
