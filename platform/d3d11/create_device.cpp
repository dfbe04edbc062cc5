// D3D11CreateDevice and D3D11CreateDeviceAndSwapChain: feature-level negotiation, the device
// and its context, and the swap chain.
#include "d3d11/context.h"
#include "d3d11/device.h"
#include "d3d11/swap_chain.h"

#include <d3d11.h>

// The HLSL compiler's server (platform/d3dx), when the program links the compiler: started
// before the device, so that glslang's set-up runs beside Vulkan's and the server is forked from
// a process that has no driver threads yet.
extern "C" __attribute__((weak)) void GlintworkStartCompileServer();

namespace {

// The one level we provide; a list that does not contain it fails like a missing adapter.
bool ChooseFeatureLevel(const D3D_FEATURE_LEVEL* levels, UINT count, D3D_FEATURE_LEVEL* chosen) {
    // A null or empty list means the caller has no preference: it gets 11_0 and this step cannot
    // fail.
    if (!levels || count == 0) {
        *chosen = D3D_FEATURE_LEVEL_11_0;
        return true;
    }
    // The caller's order decides, not the highest level: the first entry that is 11_0, 10_1 or
    // 10_0 wins and others are skipped. {11_1, 10_1, 11_0} gives 10_1; {11_1, 9_3} gives false and
    // leaves *chosen unset.
    for (UINT i = 0; i < count; ++i) {
        if (levels[i] == D3D_FEATURE_LEVEL_11_0 || levels[i] == D3D_FEATURE_LEVEL_10_1 ||
            levels[i] == D3D_FEATURE_LEVEL_10_0) {
            *chosen = levels[i];
            return true;
        }
    }
    return false;
}

}  // namespace

HRESULT WINAPI D3D11CreateDevice(IDXGIAdapter* pAdapter, D3D_DRIVER_TYPE DriverType,
                                 HMODULE Software, UINT Flags,
                                 const D3D_FEATURE_LEVEL* pFeatureLevels, UINT FeatureLevels,
                                 UINT SDKVersion, ID3D11Device** ppDevice,
                                 D3D_FEATURE_LEVEL* pFeatureLevel,
                                 ID3D11DeviceContext** ppImmediateContext) {
    // The null description and null swap chain pointer select the path without a swap chain, so
    // both entry points share one set of checks.
    return D3D11CreateDeviceAndSwapChain(pAdapter, DriverType, Software, Flags, pFeatureLevels,
                                         FeatureLevels, SDKVersion, nullptr, nullptr, ppDevice,
                                         pFeatureLevel, ppImmediateContext);
}

HRESULT WINAPI D3D11CreateDeviceAndSwapChain(IDXGIAdapter* pAdapter, D3D_DRIVER_TYPE DriverType,
                                             HMODULE Software, UINT Flags,
                                             const D3D_FEATURE_LEVEL* pFeatureLevels,
                                             UINT FeatureLevels, UINT SDKVersion,
                                             const DXGI_SWAP_CHAIN_DESC* pSwapChainDesc,
                                             IDXGISwapChain** ppSwapChain, ID3D11Device** ppDevice,
                                             D3D_FEATURE_LEVEL* pFeatureLevel,
                                             ID3D11DeviceContext** ppImmediateContext) {
    using gw::d3d11::ComPtr;
    if (ppSwapChain) *ppSwapChain = nullptr;
    if (ppDevice) *ppDevice = nullptr;
    if (ppImmediateContext) *ppImmediateContext = nullptr;
    if (SDKVersion != D3D11_SDK_VERSION || pAdapter || Software) return E_INVALIDARG;
    if (DriverType != D3D_DRIVER_TYPE_HARDWARE && DriverType != D3D_DRIVER_TYPE_UNKNOWN &&
        DriverType != D3D_DRIVER_TYPE_WARP && DriverType != D3D_DRIVER_TYPE_REFERENCE)
        return E_INVALIDARG;
    if (pSwapChainDesc && !ppSwapChain) return E_INVALIDARG;
    D3D_FEATURE_LEVEL level;
    if (!ChooseFeatureLevel(pFeatureLevels, FeatureLevels, &level)) return E_INVALIDARG;

    if (GlintworkStartCompileServer) GlintworkStartCompileServer();
    gw::d3d11::Device* raw = nullptr;
    const bool debug = (Flags & D3D11_CREATE_DEVICE_DEBUG) != 0;  // validation layer on
    if (HRESULT hr = gw::d3d11::Device::Create(level, debug, &raw); FAILED(hr)) return hr;
    // The device starts with one reference; the context with one too.
    ComPtr<ID3D11Device> device = ComPtr<ID3D11Device>::Adopt(raw);
    ComPtr<ID3D11DeviceContext> context = ComPtr<ID3D11DeviceContext>::Adopt(&raw->context());
    // Asked for neither device nor context: the caller only wants to know the level (and that
    // a device can be made at all). The device made to find out goes again.
    if (!ppDevice && !ppImmediateContext && !pSwapChainDesc) {
        if (pFeatureLevel) *pFeatureLevel = level;
        return S_FALSE;
    }

    ComPtr<IDXGISwapChain> swapChain;
    if (pSwapChainDesc) {
        IDXGISwapChain* made = nullptr;
        if (HRESULT hr = gw::d3d11::SwapChain::Create(raw, *pSwapChainDesc, &made); FAILED(hr))
            return hr;
        swapChain = ComPtr<IDXGISwapChain>::Adopt(made);
    }
    if (pFeatureLevel) *pFeatureLevel = level;
    if (ppSwapChain) *ppSwapChain = swapChain.detach();
    if (ppDevice) *ppDevice = device.detach();
    if (ppImmediateContext) *ppImmediateContext = context.detach();
    return S_OK;
}
