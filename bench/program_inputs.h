// What the program's ray kernel reads, copied out of a running program (theApp) for the
// benchmarks that redo its frame on the CPU.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "app/render_app.h"
#include "raytrace/frame_constants.h"

namespace gw::bench {

// Copies a buffer of the program out through `staging` (same size, CPU-readable).
bool ReadInto(ID3D11Buffer* staging, ID3D11Buffer* source, std::vector<uint8_t>* bytes);

// A staging buffer of `source`'s size; null when it cannot be made.
ID3D11Buffer* StagingFor(ID3D11Buffer* source);

// `source`'s contents as an array of T.
template <typename T>
std::vector<T> ReadArray(ID3D11Buffer* source) {
    std::vector<T> out;
    ID3D11Buffer* staging = StagingFor(source);
    std::vector<uint8_t> bytes;
    if (staging != nullptr && ReadInto(staging, source, &bytes)) {
        out.resize(bytes.size() / sizeof(T));
        std::memcpy(out.data(), bytes.data(), out.size() * sizeof(T));
    }
    if (staging != nullptr) staging->Release();
    return out;
}

// The record the last frame wrote, rebuilt from the program's state the way it builds it.
FrameConstants ConstantsOfLastFrame();

}  // namespace gw::bench
