// ID3D10Blob: an owned copy of a block of bytes with a COM reference count. Used for compiled
// code and for zero-terminated compiler messages, and by anyone else who hands bytes out
// through an ID3D10Blob.
#pragma once

#include <cstddef>

#include <d3dcommon.h>

namespace gw {

// Copies size bytes from data (data may be null when size is 0) into a new blob with one
// reference. E_POINTER when out is null, E_OUTOFMEMORY when the copy cannot be made.
HRESULT CreateBlob(const void* data, size_t size, ID3D10Blob** out);

}  // namespace gw
