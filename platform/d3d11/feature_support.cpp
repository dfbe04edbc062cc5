// ID3D11Device::CheckFeatureSupport for the features a compute program asks about, answered as
// a feature level 11.0 device answers them.
#include "d3d11/device.h"

#include "gpu/format_support.h"

namespace gw::d3d11 {

namespace {

// Fills `*data` with `answer` when the caller's size is exactly the structure's.
template <typename T>
HRESULT Answer(void* data, UINT size, const T& answer) {
    if (size != sizeof(T)) return E_INVALIDARG;
    *static_cast<T*>(data) = answer;
    return S_OK;
}

}  // namespace

HRESULT Device::CheckFeatureSupport(D3D11_FEATURE Feature, void* pFeatureSupportData,
                                    UINT FeatureSupportDataSize) {
    if (!pFeatureSupportData) return E_INVALIDARG;
    switch (Feature) {
        case D3D11_FEATURE_THREADING:
            // The device is used from one thread and records one command stream: it neither
            // creates concurrently nor builds command lists itself, so the runtime's own
            // emulation is what a caller gets.
            return Answer(pFeatureSupportData, FeatureSupportDataSize,
                          D3D11_FEATURE_DATA_THREADING{FALSE, FALSE});
        case D3D11_FEATURE_DOUBLES:
            return Answer(pFeatureSupportData, FeatureSupportDataSize,
                          D3D11_FEATURE_DATA_DOUBLES{gpu::SupportsDoubles(gpu()) ? TRUE : FALSE});
        case D3D11_FEATURE_D3D10_X_HARDWARE_OPTIONS:
            // Every feature level 11.0 device runs cs_4_x with raw and structured buffers.
            return Answer(pFeatureSupportData, FeatureSupportDataSize,
                          D3D11_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS{TRUE});
        default:
            return E_INVALIDARG;
    }
}

}  // namespace gw::d3d11
