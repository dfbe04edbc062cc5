// Typeless groups of formats: the formats that share one layout of bits per texel and differ
// only in how the bits are read (R8G8B8A8_UNORM, _SRGB, _UINT, _SNORM, _SINT). Copies between
// resources need formats of one group.
#pragma once

#include <dxgiformat.h>

namespace gw::d3d11 {

// The typeless format at the head of the group of `format` (R8G8B8A8_TYPELESS for
// R8G8B8A8_UINT), or `format` itself when no other format shares its layout.
DXGI_FORMAT TypelessGroupOf(DXGI_FORMAT format);

}  // namespace gw::d3d11
