// Read-only arrays for the kernel: a structured buffer filled at creation and the view through
// which the kernel reads it from a t register.
#pragma once

#include <d3d11.h>

// Creates a default-usage structured buffer of `count` elements of `stride` bytes from
// `elements` (count * stride must fit in 32 bits; callers check it) and a BUFFEREX view of all
// of them. On failure the failed object's pointer is null: a null *buffer means the buffer
// failed, a null *view with a buffer means the view did.
HRESULT CreateStructuredBuffer(ID3D11Device* device, const void* elements, UINT count, UINT stride,
                               ID3D11Buffer** buffer, ID3D11ShaderResourceView** view);
