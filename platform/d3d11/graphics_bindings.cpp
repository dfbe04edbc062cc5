// The graphics state of the immediate context and the commands recorded from it.
#include "d3d11/graphics_bindings.h"

#include <algorithm>

#include "d3d11/report.h"
#include "d3d11/buffer.h"
#include "d3d11/device.h"
#include "d3d11/graphics_shader.h"
#include "d3d11/input_layout.h"
#include "d3d11/rasterizer_state.h"
#include "d3d11/slot_ranges.h"
#include "d3d11/texture_views.h"

#include <glintwork_hooks.h>

namespace gw::d3d11 {

namespace {
constexpr UINT kRenderTargetSlots = 8;  // Direct3D 11's simultaneous render targets
}  // namespace

// Each binding is held twice: a ComPtr that keeps the object alive, and a raw pointer or plain
// value in inputs_ that the draw commands read. The setters change both in one call, and Prepare
// adds the vertex attributes just before a draw. Running ClearState here also points inputs_ at
// the two stages' resource tables, which a default DrawInputs lacks.
GraphicsBindings::GraphicsBindings(Device& device) : device_(device) { ClearState(); }

void GraphicsBindings::Complain(const std::string& what) { complaint_(what); }

// ---- Binding ----

void GraphicsBindings::IASetInputLayout(ID3D11InputLayout* layout) {
    inputLayout_ = ComPtr<ID3D11InputLayout>(layout);
}

void GraphicsBindings::IASetVertexBuffers(UINT startSlot, UINT count, ID3D11Buffer* const* buffers,
                                          const UINT* strides, const UINT* offsets) {
    // A refused range returns before the loop, so no slot is changed.
    if (!IsValidSlotRange(startSlot, count, gpu::kVertexBufferSlots)) return;
    for (UINT i = 0; i < count; ++i) {
        // A null array unbinds the whole range. With startSlot 2 and count 2, entries 0 and 1 of
        // the arrays go to slots 2 and 3.
        ID3D11Buffer* buffer = buffers ? buffers[i] : nullptr;
        vertexBuffers_[startSlot + i] = ComPtr<ID3D11Buffer>(buffer);
        inputs_.vertexBuffers[startSlot + i] = {buffer ? &AsBuffer(buffer)->gpu() : nullptr,
                                                offsets ? offsets[i] : 0, 0,
                                                strides ? strides[i] : 0};
    }
}

void GraphicsBindings::IASetIndexBuffer(ID3D11Buffer* buffer, DXGI_FORMAT format, UINT offset) {
    indexBuffer_ = ComPtr<ID3D11Buffer>(buffer);
    // The raw pointer is valid only while indexBuffer_ holds the buffer, so the two must change
    // together.
    inputs_.indices = {buffer ? &AsBuffer(buffer)->gpu() : nullptr, offset, 0, 0};
    inputs_.indexFormat = format;
}

void GraphicsBindings::IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY topology) {
    inputs_.topology = topology;
}

void GraphicsBindings::VSSetShader(ID3D11VertexShader* shader) {
    vertexShader_ = ComPtr<ID3D11VertexShader>(shader);
    // The bound object owns the back end's shader, so this pointer relies on the reference in
    // vertexShader_.
    inputs_.vertex = shader ? &AsVertexShader(shader)->gpu() : nullptr;
}

void GraphicsBindings::VSSetConstantBuffers(UINT startSlot, UINT count,
                                            ID3D11Buffer* const* buffers) {
    // inputs_ needs no update here: its vertexResources already points at the table inside
    // vertexBindings_.
    vertexBindings_.SetConstantBuffers(startSlot, count, buffers);
}

void GraphicsBindings::PSSetShader(ID3D11PixelShader* shader) {
    pixelShader_ = ComPtr<ID3D11PixelShader>(shader);
    inputs_.pixel = shader ? &AsPixelShader(shader)->gpu() : nullptr;
}

void GraphicsBindings::PSSetConstantBuffers(UINT startSlot, UINT count,
                                            ID3D11Buffer* const* buffers) {
    pixelBindings_.SetConstantBuffers(startSlot, count, buffers);
}

void GraphicsBindings::PSSetShaderResources(UINT startSlot, UINT count,
                                            ID3D11ShaderResourceView* const* views) {
    pixelBindings_.SetShaderResources(startSlot, count, views);
}

void GraphicsBindings::PSSetSamplers(UINT startSlot, UINT count,
                                     ID3D11SamplerState* const* samplers) {
    pixelBindings_.SetSamplers(startSlot, count, samplers);
}

void GraphicsBindings::RSSetState(ID3D11RasterizerState* state) {
    rasterizer_ = ComPtr<ID3D11RasterizerState>(state);
    // Points at the description inside the state object, which rasterizer_ keeps alive.
    inputs_.raster = state ? &AsRasterizerState(state)->desc() : nullptr;
}

void GraphicsBindings::RSSetViewports(UINT count, const D3D11_VIEWPORT* viewports) {
    // One viewport is all the program uses; the rest are ignored.
    inputs_.hasViewport = count > 0 && viewports;
    // The viewport is copied, so the caller's array need not outlive the call. A count of 0 leaves
    // the old values in place but turns hasViewport off.
    if (inputs_.hasViewport) inputs_.viewport = viewports[0];
}

void GraphicsBindings::OMSetRenderTargets(UINT count, ID3D11RenderTargetView* const* views,
                                          ID3D11DepthStencilView* depth) {
    // A refused count leaves both the colour and the depth target as they were.
    if (!IsValidSlotRange(0, count, kRenderTargetSlots)) return;
    // One colour target; further ones are ignored.
    ID3D11RenderTargetView* color = count > 0 && views ? views[0] : nullptr;
    renderTarget_ = ComPtr<ID3D11RenderTargetView>(color);
    depthTarget_ = ComPtr<ID3D11DepthStencilView>(depth);
    // The assignments above may have released the previous views, so both pointers are replaced
    // before anything can draw with them.
    inputs_.color = color ? &AsRenderTargetView(color)->view() : nullptr;
    inputs_.depth = depth ? &AsDepthStencilView(depth)->view() : nullptr;
}

void GraphicsBindings::ClearState() {
    inputLayout_.reset();
    for (auto& b : vertexBuffers_) b.reset();
    indexBuffer_.reset();
    vertexShader_.reset();
    pixelShader_.reset();
    vertexBindings_.Clear();
    pixelBindings_.Clear();
    rasterizer_.reset();
    renderTarget_.reset();
    depthTarget_.reset();
    // This wipes the resource table pointers too, so they have to be set again after it. They
    // point into this object's own members, so a copy of the object would still refer to the
    // original's tables.
    inputs_ = gpu::DrawInputs();
    inputs_.vertexResources = &vertexBindings_.resources();
    inputs_.pixelResources = &pixelBindings_.resources();
}

// ---- Clears ----

void GraphicsBindings::ClearRenderTargetView(ID3D11RenderTargetView* view, const FLOAT rgba[4]) {
    if (!view || !rgba) return;
    // Clears act on the view passed in, whether or not it is bound, and need nothing from Prepare.
    device_.commands().ClearColor(AsRenderTargetView(view)->view(), rgba);
}

void GraphicsBindings::ClearDepthStencilView(ID3D11DepthStencilView* view, UINT flags,
                                             FLOAT depth) {
    // The only depth format has no stencil, so only the depth flag does anything.
    if (!view || !(flags & D3D11_CLEAR_DEPTH)) return;
    device_.commands().ClearDepth(AsDepthStencilView(view)->view(), depth);
}

// ---- Drawing ----

bool GraphicsBindings::Prepare() {
    if (!inputs_.vertex) return Complain("Draw without a vertex shader: nothing drawn"), false;
    // Either target is enough, so a depth-only pass is accepted.
    if (!inputs_.color && !inputs_.depth)
        return Complain("Draw without a render target: nothing drawn"), false;
    // Vertex input: the layout's elements for the shader's inputs.
    const shader::ShaderInfo& vertex = inputs_.vertex->info();
    attributes_.clear();
    // System values (SV_VertexID, SV_InstanceID) come from the draw, not from a layout.
    const bool readsAttributes =
        std::any_of(vertex.inputs.begin(), vertex.inputs.end(),
                    [](const shader::SignatureElement& e) { return !e.systemValue; });
    // A shader that reads only system values, such as a full-screen triangle built from
    // SV_VertexID, draws with no layout bound.
    if (readsAttributes) {
        InputLayout* layout = AsInputLayout(inputLayout_.get());
        if (!layout || !layout->AttributesFor(vertex, &attributes_)) {
            return Complain("Draw without an input layout for the vertex shader: nothing drawn"),
                   false;
        }
    }
    // Taken only once the vector is filled, since growing it can move its storage. The pointer
    // holds until the next Prepare refills the vector.
    inputs_.attributes = attributes_.data();
    inputs_.attributeCount = static_cast<uint32_t>(attributes_.size());
    return true;
}

void GraphicsBindings::Draw(UINT vertexCount, UINT startVertex) {
    // An empty draw returns before Prepare, so it reports nothing even when the bound state is
    // incomplete.
    if (vertexCount == 0 || !Prepare()) return;
    std::string error;
    if (!device_.commands().Draw(inputs_, vertexCount, startVertex, &error))
        Complain("Draw: " + error);
}

void GraphicsBindings::DrawIndexed(UINT indexCount, UINT startIndex, INT baseVertex) {
    if (indexCount == 0 || !Prepare()) return;
    std::string error;
    // Prepare covers only what both kinds of draw share; a failure in recording comes back as text
    // in error and is reported under this call's name.
    if (!device_.commands().DrawIndexed(inputs_, indexCount, startIndex, baseVertex, &error))
        Complain("DrawIndexed: " + error);
}

}  // namespace gw::d3d11

namespace gw::hooks {

uint64_t GraphicsPipelinesBuilt(ID3D11Device* device) {
    // A null device counts as zero pipelines; otherwise the number is read from the back end's own
    // facts.
    return device ? d3d11::AsDevice(device)->gpu().Facts().graphicsPipelinesBuilt : 0;
}

}  // namespace gw::hooks
