// The groups as ranges of DXGI_FORMAT values: each group is numbered from its typeless head
// to its last member. B8G8R8A8 and B8G8R8X8 came later and have their heads after them.
#include "d3d11/format_groups.h"

#include <cstdint>

namespace gw::d3d11 {

namespace {

struct Group {
    uint32_t head, last;
};

constexpr Group kGroups[] = {
    {1, 4},    // R32G32B32A32: typeless, float, uint, sint
    {5, 8},    // R32G32B32
    {9, 14},   // R16G16B16A16: typeless, float, unorm, uint, snorm, sint
    {15, 18},  // R32G32
    {19, 22},  // R32G8X24 and its depth-stencil readings
    {23, 25},  // R10G10B10A2: typeless, unorm, uint
    {27, 32},  // R8G8B8A8: typeless, unorm, unorm_srgb, uint, snorm, sint
    {33, 38},  // R16G16
    {39, 43},  // R32: typeless, d32_float, float, uint, sint
    {44, 47},  // R24G8 and its depth-stencil readings
    {48, 52},  // R8G8
    {53, 59},  // R16: typeless, float, d16_unorm, unorm, uint, snorm, sint
    {60, 64},  // R8
    {70, 72},  // BC1
    {73, 75},  // BC2
    {76, 78},  // BC3
    {79, 81},  // BC4
    {82, 84},  // BC5
    {94, 96},  // BC6H
    {97, 99},  // BC7
};

constexpr uint32_t kB8G8R8A8Unorm = 87, kB8G8R8A8Typeless = 90, kB8G8R8A8Srgb = 91;
constexpr uint32_t kB8G8R8X8Unorm = 88, kB8G8R8X8Typeless = 92, kB8G8R8X8Srgb = 93;

}  // namespace

DXGI_FORMAT TypelessGroupOf(DXGI_FORMAT format) {
    const uint32_t f = static_cast<uint32_t>(format);
    for (const Group& g : kGroups)
        if (f >= g.head && f <= g.last) return static_cast<DXGI_FORMAT>(g.head);
    if (f == kB8G8R8A8Unorm || f == kB8G8R8A8Srgb)
        return static_cast<DXGI_FORMAT>(kB8G8R8A8Typeless);
    if (f == kB8G8R8X8Unorm || f == kB8G8R8X8Srgb)
        return static_cast<DXGI_FORMAT>(kB8G8R8X8Typeless);
    return format;
}

}  // namespace gw::d3d11
