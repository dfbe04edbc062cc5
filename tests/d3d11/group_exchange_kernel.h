// A kernel whose threads exchange values through group-shared memory between barriers, and
// what it must compute, for the tests and the bench of the barrier relaxation. Each round
// every thread steps its own value, then the group finds its minimum by log2(GROUP) exchanges
// with the thread whose index differs in one bit; every thread writes the sum of the minima.
// Integer arithmetic only, so the CPU's answer is exact.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace gw::test {

// The HLSL, with numthreads(group, 1, 1); `group` is a power of two.
inline std::string GroupExchangeKernel(uint32_t group) {
    return "#define GROUP " + std::to_string(group) + "\n" + R"(
cbuffer Exchange : register(b0) { uint rounds; uint groupsPerRow; uint2 unused; };
RWStructuredBuffer<uint> words : register(u0);
groupshared uint exchange[GROUP];
[numthreads(GROUP, 1, 1)]
void CS(uint3 g : SV_GroupID, uint lane : SV_GroupThreadID) {
    const uint index = (g.y * groupsPerRow + g.x) * GROUP + lane;
    uint v = index;
    uint total = 0;
    for (uint r = 0; r < rounds; ++r) {
        [unroll] for (uint s = 0; s < 4; ++s) v = v * 1664525u + 1013904223u;
        uint low = v;
        [unroll] for (uint bit = 1; bit < GROUP; bit <<= 1) {
            exchange[lane] = low;
            GroupMemoryBarrierWithGroupSync();
            low = min(low, exchange[lane ^ bit]);
            GroupMemoryBarrierWithGroupSync();
        }
        total += low;
        v ^= low >> 3;
    }
    words[index] = total;
}
)";
}

// What each thread of each group writes, in the order of `words`.
inline std::vector<uint32_t> GroupExchangeExpected(uint32_t group, uint32_t groupsPerRow,
                                                   uint32_t rows, uint32_t rounds) {
    std::vector<uint32_t> words(size_t(group) * groupsPerRow * rows);
    std::vector<uint32_t> v(group), total(group);
    for (uint32_t g = 0; g < groupsPerRow * rows; ++g) {
        for (uint32_t lane = 0; lane < group; ++lane) {
            v[lane] = g * group + lane;
            total[lane] = 0;
        }
        for (uint32_t r = 0; r < rounds; ++r) {
            uint32_t low = UINT32_MAX;
            for (uint32_t lane = 0; lane < group; ++lane) {
                for (int s = 0; s < 4; ++s) v[lane] = v[lane] * 1664525u + 1013904223u;
                low = v[lane] < low ? v[lane] : low;
            }
            for (uint32_t lane = 0; lane < group; ++lane) {
                total[lane] += low;
                v[lane] ^= low >> 3;
            }
        }
        for (uint32_t lane = 0; lane < group; ++lane) words[size_t(g) * group + lane] = total[lane];
    }
    return words;
}

}  // namespace gw::test
