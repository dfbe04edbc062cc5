// Reading a GPU buffer back on the CPU, for tests and benches: a staging buffer of the same
// size, a copy into it, and a blocking read map (which waits for the work that writes it).
#pragma once

#include <d3d11.h>

#include <cstdint>
#include <string>
#include <vector>

namespace gw::test_support {

// The bytes of `buffer` once the recorded work is done. False, with `error` naming the step
// and `bytes` empty, when the staging buffer cannot be made or mapped. A vector with enough
// capacity is reused without a new allocation.
bool ReadBufferBytes(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Buffer* buffer,
                     std::vector<uint8_t>* bytes, std::string* error);

}  // namespace gw::test_support
