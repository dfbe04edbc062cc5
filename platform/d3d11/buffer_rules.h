// The checks Direct3D makes on buffer and buffer-view descriptions, and what they ask of
// the back end's memory. Pure functions: no device behind them, so the front end checks a
// description before it creates anything and tests can check the rules on their own.
#pragma once

#include "gpu/resources.h"

#include <d3d11.h>

#include <cstdint>
#include <optional>

namespace gw::d3d11 {

// True when Direct3D accepts the buffer description (with or without initial data) on a
// device whose largest resource is `maxBytes`. Bind and misc flags it does not know are
// refused, and so are misc flags that ask for what no buffer here has (sharing, indirect
// arguments; mip generation, cubes and clamps are for textures).
bool IsValidBufferDesc(const D3D11_BUFFER_DESC& desc, bool hasInitialData, uint64_t maxBytes);

// Memory for the usage: default and immutable on the GPU, dynamic written by the CPU,
// staging read by the CPU when it allows reads.
gpu::MemoryUse MemoryUseOf(const D3D11_BUFFER_DESC& desc);

// Bytes of the view FirstElement .. FirstElement + NumElements of a structured buffer.
struct ByteRange {
    uint64_t offset = 0;
    uint64_t size = 0;
};
// The range, or nullopt when it does not fit the buffer, is empty, or its offset breaks the
// device's storage-buffer offset alignment.
std::optional<ByteRange> StructuredViewRange(const D3D11_BUFFER_DESC& desc, UINT firstElement,
                                             UINT numElements, uint64_t offsetAlignment);

}  // namespace gw::d3d11
