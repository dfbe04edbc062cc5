// Post-passes that give compiled HLSL the memory layout Direct3D gives it.
//
// glslang lays out structured buffers with Vulkan's std430 rules (a float3 element takes 16
// bytes) and rounds cbuffer members after an array or matrix up to the next register. Direct3D
// packs structured-buffer elements tightly (float3 = 12 bytes, { int3; float4 } = 28 bytes with
// the float4 at 12) and packs a cbuffer scalar into the unused tail of the last register of an
// array or matrix. These passes rewrite the Offset, ArrayStride and MatrixStride decorations so
// that the shader reads the bytes the application wrote. The device must enable
// scalarBlockLayout: tight offsets are not legal under the default Vulkan rules.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>

#include "spirv/module.h"

namespace gw::spirv {

struct LayoutReport {
    // Block struct id of each cbuffer -> its Direct3D size in bytes (a multiple of 16).
    std::unordered_map<uint32_t, uint32_t> constantBufferSizes;
    // Block struct id of each structured buffer -> Direct3D element stride in bytes.
    std::unordered_map<uint32_t, uint32_t> structuredStrides;
};

// Rewrites every type reachable from a storage-buffer variable to tight packing (each member at
// the next multiple of its scalar size, arrays strided by their element size) and every
// cbuffer block to Direct3D register packing. A cbuffer named in userPackedBuffers places its
// members with packoffset: their offsets stay as the front end gave them. False with a reason
// if a type would need two different layouts.
bool ApplyDirect3DLayout(Module* module, LayoutReport* report, std::string* error,
                         const std::set<std::string>& userPackedBuffers = {});

}  // namespace gw::spirv
