// ID3D11ClassLinkage: a linkage that knows no class (see class_linkage.h).
#include "d3d11/class_linkage.h"

namespace gw::d3d11 {

// Makes a linkage object whose two lookups both fail, first setting the caller's instance pointer
// to null where one is given, so that nobody who overlooks the result goes on with a stale
// pointer.
HRESULT ClassLinkage::Create(Device* device, ID3D11ClassLinkage** out) {
    if (!out) return E_INVALIDARG;
    *out = new ClassLinkage(device);
    return S_OK;
}

HRESULT ClassLinkage::GetClassInstance(LPCSTR, UINT, ID3D11ClassInstance** ppInstance) {
    if (ppInstance) *ppInstance = nullptr;
    return E_INVALIDARG;
}

HRESULT ClassLinkage::CreateClassInstance(LPCSTR, UINT, UINT, UINT, UINT,
                                          ID3D11ClassInstance** ppInstance) {
    if (ppInstance) *ppInstance = nullptr;
    return E_INVALIDARG;
}

}  // namespace gw::d3d11
