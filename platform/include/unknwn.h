// COM basics of the stand-in: GUIDs, IUnknown and __uuidof.
#pragma once

#include <cstring>
#include <windef.h>
#include <winerror.h>

// Interfaces are identified by 16-byte GUID values, and IUnknown gives them a common way to query
// for another interface and to count references.
typedef struct _GUID {
    uint32_t Data1;
    uint16_t Data2;
    uint16_t Data3;
    uint8_t Data4[8];
} GUID;
typedef GUID IID;
typedef const IID& REFIID;
typedef const GUID& REFGUID;

// 4 + 2 + 2 + 8 bytes leave no padding, so comparing raw memory equals comparing the fields.
inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool operator!=(const GUID& a, const GUID& b) { return !(a == b); }
inline BOOL IsEqualGUID(REFGUID a, REFGUID b) { return a == b; }
#define IsEqualIID(a, b) IsEqualGUID(a, b)

// Every interface type T has an inline constant IID_T; __uuidof(T) names it.
#define __uuidof(T) IID_##T
// The forward declaration lets the constant come before the interface body, and inline gives it
// one definition across translation units.
#define GW_DEFINE_IID(T, d1, d2, d3, b0, b1, b2, b3, b4, b5, b6, b7) \
    struct T;                                                           \
    inline constexpr IID IID_##T = {d1, d2, d3, {b0, b1, b2, b3, b4, b5, b6, b7}}

GW_DEFINE_IID(IUnknown, 0x00000000, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);

struct IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** ppvObject) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    // Protected, so deleting through an interface pointer does not compile; references are given
    // up through Release.
    virtual ~IUnknown() = default;
};
