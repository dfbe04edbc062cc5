// A stage's bindings: references and the back end's table, slot by slot.
#include "d3d11/shader_bindings.h"

#include "d3d11/buffer.h"
#include "d3d11/sampler_state.h"
#include "d3d11/shader_resource_view.h"
#include "d3d11/slot_ranges.h"
#include "d3d11/unordered_access_view.h"

namespace gw::d3d11 {

// Keeps two records of each slot in step: a reference that holds the bound object alive, and the
// back end's table entry that points at it. Each setter checks its whole range first, so a bad
// call changes nothing, then updates both records slot by slot. A null array unbinds the whole
// range and a null element unbinds its slot. Table entries are plain pointers, so they must not
// outlast the references beside them.
void StageBindings::SetConstantBuffers(UINT start, UINT count, ID3D11Buffer* const* buffers) {
    if (!IsValidSlotRange(start, count, shader::kMaxConstantBufferSlots)) return;
    for (UINT i = 0; i < count; ++i) {
        ID3D11Buffer* buffer = buffers ? buffers[i] : nullptr;
        constantBuffers_[start + i] = ComPtr<ID3D11Buffer>(buffer);
        const Buffer* b = buffer ? AsBuffer(buffer) : nullptr;
        // An unbound slot gets an empty range at once, since the reference replaced above may have
        // been the last one on the old buffer.
        resources_.constants[start + i] =
            b ? gpu::BufferRange{&b->gpu(), 0, b->size(), 0} : gpu::BufferRange();
    }
}

void StageBindings::SetShaderResources(UINT start, UINT count,
                                       ID3D11ShaderResourceView* const* views) {
    if (!IsValidSlotRange(start, count, shader::kMaxShaderResourceSlots)) return;
    for (UINT i = 0; i < count; ++i) {
        ID3D11ShaderResourceView* view = views ? views[i] : nullptr;
        shaderResources_[start + i] = ComPtr<ID3D11ShaderResourceView>(view);
        if (view) {
            AsShaderResourceView(view)->BindTo(resources_, start + i);
        } else {
            // The slot may have held a view of another kind, so all three tables are cleared to
            // leave no stale pointer.
            resources_.buffers[start + i] = {};
            resources_.textures[start + i] = nullptr;
            resources_.texelBuffers[start + i] = nullptr;
        }
    }
}

void StageBindings::SetSamplers(UINT start, UINT count, ID3D11SamplerState* const* samplers) {
    if (!IsValidSlotRange(start, count, shader::kMaxSamplerSlots)) return;
    for (UINT i = 0; i < count; ++i) {
        ID3D11SamplerState* sampler = samplers ? samplers[i] : nullptr;
        samplers_[start + i] = ComPtr<ID3D11SamplerState>(sampler);
        resources_.samplers[start + i] = sampler ? &AsSamplerState(sampler)->gpu() : nullptr;
    }
}

void StageBindings::GetSamplers(UINT start, UINT count, ID3D11SamplerState** samplers) const {
    if (!samplers) return;
    for (UINT i = 0; i < count; ++i) {
        // Widened so that a start near the UINT limit cannot wrap round to slot 0. Unlike the
        // setters, an overlong range is not dropped: its missing slots read as null.
        const uint64_t slot = uint64_t(start) + i;
        ID3D11SamplerState* s = slot < shader::kMaxSamplerSlots ? samplers_[slot].get() : nullptr;
        // The caller receives its own reference and has to release it.
        if (s) s->AddRef();
        samplers[i] = s;
    }
}

void StageBindings::SetUnorderedAccessViews(UINT start, UINT count,
                                            ID3D11UnorderedAccessView* const* views) {
    if (!IsValidSlotRange(start, count, shader::kMaxUnorderedAccessSlots)) return;
    for (UINT i = 0; i < count; ++i) {
        ID3D11UnorderedAccessView* view = views ? views[i] : nullptr;
        unordered_[start + i] = ComPtr<ID3D11UnorderedAccessView>(view);
        if (view)
            AsUnorderedAccessView(view)->BindTo(resources_, start + i);
        else
            ClearUnorderedSlot(resources_, start + i);
    }
}

void StageBindings::Clear() {
    for (auto& b : constantBuffers_) b.reset();
    for (auto& v : shaderResources_) v.reset();
    for (auto& s : samplers_) s.reset();
    for (auto& u : unordered_) u.reset();
    // The table goes with the references, as its pointers would otherwise dangle.
    resources_.Clear();
}

}  // namespace gw::d3d11
