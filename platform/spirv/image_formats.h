// The compiler writes the element type of Buffer<T>, RWBuffer<T> and RWTexture2D<T> into the
// SPIR-V as an image format (float4 -> Rgba32f). Vulkan then wants every view bound there to
// have exactly that format, where Direct3D binds any view whose format converts to the element
// type (an RWTexture2D<float4> over R8G8B8A8_UNORM or R16G16B16A16_FLOAT). So before a program
// is made the formats become Unknown: always for images read through a sampler-less fetch
// (Sampled 1, no capability needed), and for storage images where the device reads and
// writes them without a format.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace gw::spirv {

// Rewrites the formats as above and declares the capabilities that storage images without a
// format need. Returns the number of image types rewritten (0 also for words that are not
// SPIR-V, which are left as they are).
size_t ClearImageFormats(std::vector<uint32_t>& spirv, bool storageWithoutFormat);

// Binding numbers of the images the module sees as arrays (Texture2DArray, RWTexture2DArray):
// the views bound there must be array views, and the others must not.
std::vector<uint32_t> ArrayedImageBindings(const std::vector<uint32_t>& spirv);

}  // namespace gw::spirv
