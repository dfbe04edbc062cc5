// DXGI: the swap chain and its description.
#pragma once

#include <windows.h>
#include <dxgiformat.h>

// Plain structures describe a swap chain (mode, sampling, usage, window and presentation), and one
// COM-style interface presents frames, hands out buffers and reports that description through a
// DXGI_SWAP_CHAIN_DESC pointer.
typedef struct DXGI_RATIONAL {
    UINT Numerator;
    UINT Denominator;
} DXGI_RATIONAL;

// The fixed int underlying type lets these enums hold other int values, not just the enumerator
// named here.
typedef enum DXGI_MODE_SCANLINE_ORDER : int { DXGI_MODE_SCANLINE_ORDER_UNSPECIFIED = 0 } DXGI_MODE_SCANLINE_ORDER;
typedef enum DXGI_MODE_SCALING : int { DXGI_MODE_SCALING_UNSPECIFIED = 0 } DXGI_MODE_SCALING;

typedef struct DXGI_MODE_DESC {
    UINT Width;
    UINT Height;
    DXGI_RATIONAL RefreshRate;
    DXGI_FORMAT Format;
    DXGI_MODE_SCANLINE_ORDER ScanlineOrdering;
    DXGI_MODE_SCALING Scaling;
} DXGI_MODE_DESC;

typedef struct DXGI_SAMPLE_DESC {
    UINT Count;
    UINT Quality;
} DXGI_SAMPLE_DESC;

typedef UINT DXGI_USAGE;
#define DXGI_USAGE_SHADER_INPUT 0x00000010UL
#define DXGI_USAGE_RENDER_TARGET_OUTPUT 0x00000020UL

// DXGI's own numbering skips 2, so the values are spelled out.
typedef enum DXGI_SWAP_EFFECT : int {
    DXGI_SWAP_EFFECT_DISCARD = 0,
    DXGI_SWAP_EFFECT_SEQUENTIAL = 1,
    DXGI_SWAP_EFFECT_FLIP_SEQUENTIAL = 3,
    DXGI_SWAP_EFFECT_FLIP_DISCARD = 4,
} DXGI_SWAP_EFFECT;

typedef struct DXGI_SWAP_CHAIN_DESC {
    DXGI_MODE_DESC BufferDesc;
    DXGI_SAMPLE_DESC SampleDesc;
    DXGI_USAGE BufferUsage;
    UINT BufferCount;
    HWND OutputWindow;
    BOOL Windowed;
    DXGI_SWAP_EFFECT SwapEffect;
    UINT Flags;
} DXGI_SWAP_CHAIN_DESC;

struct IDXGIAdapter;

GW_DEFINE_IID(IDXGISwapChain, 0x310d36a0, 0xd2e7, 0x4c0a, 0xaa, 0x04, 0x6a, 0x9d, 0x23, 0xb8, 0x88, 0x6a);

// Derives straight from IUnknown, so the vtable has IUnknown's slots and then these three methods;
// callers and implementers must share this declaration.
struct IDXGISwapChain : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE Present(UINT SyncInterval, UINT Flags) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetBuffer(UINT Buffer, REFIID riid, void** ppSurface) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetDesc(DXGI_SWAP_CHAIN_DESC* pDesc) = 0;
};
