// Direct3D 11 as the program uses it: descriptions, the device, the immediate context.
// Declarations follow the documented names and signatures; only the calls we use exist.
#pragma once

#include <windows.h>
#include <d3dcommon.h>
#include <dxgi.h>

// Declares the part of Direct3D 11 that callers compile against: plain description structs, bit
// flags and pure virtual COM interfaces, with no behaviour beyond one index calculation.
// D3D11CreateDevice hands out an ID3D11Device and its immediate context. The device turns
// descriptions into resources, then views over those resources, plus shaders and state objects;
// the context binds them to numbered slots and issues clears, draws, dispatches and copies against
// whatever is bound at that moment. A resource must exist before its views, and the bind flags
// given at its creation limit which views can be made later. Objects are reference counted through
// IUnknown.
#define D3D11_SDK_VERSION 7

// Creation flags.
#define D3D11_CREATE_DEVICE_SINGLETHREADED 0x1
#define D3D11_CREATE_DEVICE_DEBUG 0x2

// These are consecutive numbers, not bits, so a usage is compared with == and never OR-ed with
// another. Zero is D3D11_USAGE_DEFAULT, which is what a zeroed description asks for.
typedef enum D3D11_USAGE : int {
    D3D11_USAGE_DEFAULT = 0,
    D3D11_USAGE_IMMUTABLE = 1,
    D3D11_USAGE_DYNAMIC = 2,
    D3D11_USAGE_STAGING = 3,
} D3D11_USAGE;

// Bits that are OR-ed into a BindFlags field: a texture that is drawn to and later sampled has
// 0x20 | 0x8 = 0x28. BufferDesc and ImageDesc in gpu/resources.h take the same bits, so these
// values are shared with the back end and cannot be renumbered on one side alone.
typedef enum D3D11_BIND_FLAG : int {
    D3D11_BIND_VERTEX_BUFFER = 0x1,
    D3D11_BIND_INDEX_BUFFER = 0x2,
    D3D11_BIND_CONSTANT_BUFFER = 0x4,
    D3D11_BIND_SHADER_RESOURCE = 0x8,
    D3D11_BIND_STREAM_OUTPUT = 0x10,
    D3D11_BIND_RENDER_TARGET = 0x20,
    D3D11_BIND_DEPTH_STENCIL = 0x40,
    D3D11_BIND_UNORDERED_ACCESS = 0x80,
} D3D11_BIND_FLAG;

// A separate bit set from the bind flags, held in CPUAccessFlags. It has to agree with the usage:
// in Direct3D a dynamic resource takes write access only, and a default one takes none.
typedef enum D3D11_CPU_ACCESS_FLAG : int {
    D3D11_CPU_ACCESS_WRITE = 0x10000,
    D3D11_CPU_ACCESS_READ = 0x20000,
} D3D11_CPU_ACCESS_FLAG;

// Bits for MiscFlags; the values skip 0x8. Structured and raw-view buffers are alternatives in
// Direct3D, so 0x40 and 0x20 do not go together on one buffer.
typedef enum D3D11_RESOURCE_MISC_FLAG : int {
    D3D11_RESOURCE_MISC_GENERATE_MIPS = 0x1,
    D3D11_RESOURCE_MISC_SHARED = 0x2,
    D3D11_RESOURCE_MISC_TEXTURECUBE = 0x4,
    D3D11_RESOURCE_MISC_DRAWINDIRECT_ARGS = 0x10,
    D3D11_RESOURCE_MISC_BUFFER_ALLOW_RAW_VIEWS = 0x20,
    D3D11_RESOURCE_MISC_BUFFER_STRUCTURED = 0x40,
    D3D11_RESOURCE_MISC_RESOURCE_CLAMP = 0x80,
} D3D11_RESOURCE_MISC_FLAG;

// Numbers, not a mask, although READ_WRITE (3) happens to equal READ | WRITE. Testing with &
// misleads: WRITE_NO_OVERWRITE is 5, which has the READ bit set even though it gives no read
// access.
typedef enum D3D11_MAP : int {
    D3D11_MAP_READ = 1,
    D3D11_MAP_WRITE = 2,
    D3D11_MAP_READ_WRITE = 3,
    D3D11_MAP_WRITE_DISCARD = 4,
    D3D11_MAP_WRITE_NO_OVERWRITE = 5,
} D3D11_MAP;

// Goes in Map's MapFlags, not in its MapType. With it Map may fail because the GPU still uses the
// resource, so the caller must check the HRESULT before touching pData.
#define D3D11_MAP_FLAG_DO_NOT_WAIT 0x100000L

// The answer of ID3D11Resource::GetType, which tells which derived interface a resource has. Only
// buffers and 2D textures have an interface in this header.
typedef enum D3D11_RESOURCE_DIMENSION : int {
    D3D11_RESOURCE_DIMENSION_UNKNOWN = 0,
    D3D11_RESOURCE_DIMENSION_BUFFER = 1,
    D3D11_RESOURCE_DIMENSION_TEXTURE1D = 2,
    D3D11_RESOURCE_DIMENSION_TEXTURE2D = 3,
    D3D11_RESOURCE_DIMENSION_TEXTURE3D = 4,
} D3D11_RESOURCE_DIMENSION;

// ByteWidth counts bytes, while views of the buffer count elements. StructureByteStride links the
// two for structured buffers: 4096 bytes with a stride of 16 give 256 elements.
typedef struct D3D11_BUFFER_DESC {
    UINT ByteWidth;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
    UINT StructureByteStride;
} D3D11_BUFFER_DESC;

// In Direct3D a MipLevels of 0 requests the full chain down to 1x1, so 256x128 gets 9 levels.
// Subresource arithmetic needs that real count, not the 0 from the request. ArraySize and
// SampleDesc.Count have to be at least 1, so a zeroed description is not yet usable.
typedef struct D3D11_TEXTURE2D_DESC {
    UINT Width;
    UINT Height;
    UINT MipLevels;
    UINT ArraySize;
    DXGI_FORMAT Format;
    DXGI_SAMPLE_DESC SampleDesc;
    D3D11_USAGE Usage;
    UINT BindFlags;
    UINT CPUAccessFlags;
    UINT MiscFlags;
} D3D11_TEXTURE2D_DESC;

// Row y starts at pSysMem + y * SysMemPitch, so the pitch is in bytes and may exceed the width of
// a row. For block-compressed formats a row is a row of blocks, not of pixels. The struct only
// points at the caller's memory, which must stay valid during the create call.
typedef struct D3D11_SUBRESOURCE_DATA {
    const void* pSysMem;
    UINT SysMemPitch;
    UINT SysMemSlicePitch;
} D3D11_SUBRESOURCE_DATA;

// RowPitch is chosen by the implementation and can be larger than the pixel data, so copy row by
// row. With 100 pixels of 4 bytes and a RowPitch of 512, row 3 starts at byte 1536, not 1200.
typedef struct D3D11_MAPPED_SUBRESOURCE {
    void* pData;
    UINT RowPitch;
    UINT DepthPitch;
} D3D11_MAPPED_SUBRESOURCE;

// The far edges are exclusive: {16, 0, 0, 48, 8, 1} covers 32 by 8 texels in one depth slice. For
// a 2D texture front is 0 and back is 1; leaving back at 0 makes the box empty. For buffers left
// and right are byte offsets. All three near edges come first, which matters for brace
// initialisation.
typedef struct D3D11_BOX {
    UINT left, top, front, right, bottom, back;
} D3D11_BOX;

// A subresource's index: every level of the first array slice, then of the next.
inline UINT D3D11CalcSubresource(UINT MipSlice, UINT ArraySlice, UINT MipLevels) {
    // With 5 levels, level 2 of slice 3 is 2 + 3 * 5 = 17. MipLevels must be the texture's real
    // level count: passing 0 would give every slice the same indices. Nothing is range checked, so
    // a level of 5 here would silently name level 0 of the next slice.
    return MipSlice + ArraySlice * MipLevels;
}

// ---- Views ----
typedef enum D3D11_SRV_DIMENSION : int {
    D3D11_SRV_DIMENSION_UNKNOWN = 0,
    // These values do not match those of D3D11_RESOURCE_DIMENSION or D3D11_DSV_DIMENSION (a 2D
    // texture is 4 here but 3 in both of those), so none can be cast to another.
    D3D11_SRV_DIMENSION_BUFFER = 1,
    D3D11_SRV_DIMENSION_TEXTURE1D = 2,
    D3D11_SRV_DIMENSION_TEXTURE2D = 4,
    D3D11_SRV_DIMENSION_TEXTURE2DARRAY = 5,
    D3D11_SRV_DIMENSION_BUFFEREX = 11,
} D3D11_SRV_DIMENSION;

// Each union gives one UINT two names, so writing ElementOffset also changes FirstElement. Units
// are elements, not bytes: on a structured buffer with stride 16, first element 4 and 8 elements
// cover bytes 64 to 191.
typedef struct D3D11_BUFFER_SRV {
    union {
        UINT FirstElement;
        UINT ElementOffset;
    };
    union {
        UINT NumElements;
        UINT ElementWidth;
    };
} D3D11_BUFFER_SRV;

typedef enum D3D11_BUFFEREX_SRV_FLAG : int {
    D3D11_BUFFEREX_SRV_FLAG_RAW = 0x1,
} D3D11_BUFFEREX_SRV_FLAG;

// Has the first two fields of D3D11_BUFFER_SRV plus Flags. With the RAW flag an element is one
// 32-bit word, so NumElements = 64 spans 256 bytes.
typedef struct D3D11_BUFFEREX_SRV {
    UINT FirstElement;
    UINT NumElements;
    UINT Flags;
} D3D11_BUFFEREX_SRV;

// MipLevels counts from MostDetailedMip, not from level 0. In Direct3D the value -1, stored as
// 0xffffffff, means all remaining levels: 7 when the texture has 10 and MostDetailedMip is 3.
// Arithmetic on the field must handle that value first, or it wraps.
typedef struct D3D11_TEX2D_SRV {
    UINT MostDetailedMip;
    UINT MipLevels;
} D3D11_TEX2D_SRV;

// FirstArraySlice 2 with ArraySize 3 sees slices 2 to 4, and the shader numbers them from 0. The
// level fields apply to each of these slices.
typedef struct D3D11_TEX2D_ARRAY_SRV {
    UINT MostDetailedMip;
    UINT MipLevels;
    UINT FirstArraySlice;
    UINT ArraySize;
} D3D11_TEX2D_ARRAY_SRV;

// ViewDimension says which union member is in use; the members overlap, so reading another one
// yields misread fields. Set ViewDimension and the matching member together, and clear the struct
// first, since a smaller member leaves the rest of the union untouched.
typedef struct D3D11_SHADER_RESOURCE_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_SRV_DIMENSION ViewDimension;
    union {
        D3D11_BUFFER_SRV Buffer;
        D3D11_TEX2D_SRV Texture2D;
        D3D11_TEX2D_ARRAY_SRV Texture2DArray;
        D3D11_BUFFEREX_SRV BufferEx;
    };
} D3D11_SHADER_RESOURCE_VIEW_DESC;

typedef enum D3D11_UAV_DIMENSION : int {
    D3D11_UAV_DIMENSION_UNKNOWN = 0,
    D3D11_UAV_DIMENSION_BUFFER = 1,
    D3D11_UAV_DIMENSION_TEXTURE2D = 4,
    D3D11_UAV_DIMENSION_TEXTURE2DARRAY = 5,
} D3D11_UAV_DIMENSION;

// RAW changes the element unit to 32-bit words. APPEND and COUNTER each attach a hidden counter to
// a structured buffer view and are alternatives to each other.
typedef enum D3D11_BUFFER_UAV_FLAG : int {
    D3D11_BUFFER_UAV_FLAG_RAW = 0x1,
    D3D11_BUFFER_UAV_FLAG_APPEND = 0x2,
    D3D11_BUFFER_UAV_FLAG_COUNTER = 0x4,
} D3D11_BUFFER_UAV_FLAG;

typedef struct D3D11_BUFFER_UAV {
    UINT FirstElement;
    UINT NumElements;
    UINT Flags;
} D3D11_BUFFER_UAV;

// Unlike a shader resource view, a writable view names exactly one level, so there is no level
// count. Writing a whole mip chain takes one view per level.
typedef struct D3D11_TEX2D_UAV {
    UINT MipSlice;
} D3D11_TEX2D_UAV;

typedef struct D3D11_TEX2D_ARRAY_UAV {
    UINT MipSlice;
    UINT FirstArraySlice;
    UINT ArraySize;
} D3D11_TEX2D_ARRAY_UAV;

typedef struct D3D11_UNORDERED_ACCESS_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_UAV_DIMENSION ViewDimension;
    union {
        D3D11_BUFFER_UAV Buffer;
        D3D11_TEX2D_UAV Texture2D;
        D3D11_TEX2D_ARRAY_UAV Texture2DArray;
    };
} D3D11_UNORDERED_ACCESS_VIEW_DESC;

typedef enum D3D11_RTV_DIMENSION : int {
    D3D11_RTV_DIMENSION_UNKNOWN = 0,
    D3D11_RTV_DIMENSION_TEXTURE2D = 4,
    D3D11_RTV_DIMENSION_TEXTURE2DARRAY = 5,
} D3D11_RTV_DIMENSION;

typedef struct D3D11_TEX2D_RTV {
    UINT MipSlice;
} D3D11_TEX2D_RTV;

typedef struct D3D11_TEX2D_ARRAY_RTV {
    UINT MipSlice;
    UINT FirstArraySlice;
    UINT ArraySize;
} D3D11_TEX2D_ARRAY_RTV;

typedef struct D3D11_RENDER_TARGET_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_RTV_DIMENSION ViewDimension;
    union {
        D3D11_TEX2D_RTV Texture2D;
        D3D11_TEX2D_ARRAY_RTV Texture2DArray;
    };
} D3D11_RENDER_TARGET_VIEW_DESC;

// A 2D texture is 3 here but 4 in the render target, shader resource and unordered access enums; a
// value taken from one of those would not match.
typedef enum D3D11_DSV_DIMENSION : int {
    D3D11_DSV_DIMENSION_UNKNOWN = 0,
    D3D11_DSV_DIMENSION_TEXTURE2D = 3,
} D3D11_DSV_DIMENSION;

typedef struct D3D11_TEX2D_DSV {
    UINT MipSlice;
} D3D11_TEX2D_DSV;

// Flags sits between ViewDimension and the union, unlike in the other view descriptions, so
// positional initialisers cannot be carried over from them. Zero requests an ordinary writable
// view.
typedef struct D3D11_DEPTH_STENCIL_VIEW_DESC {
    DXGI_FORMAT Format;
    D3D11_DSV_DIMENSION ViewDimension;
    UINT Flags;
    union {
        D3D11_TEX2D_DSV Texture2D;
    };
} D3D11_DEPTH_STENCIL_VIEW_DESC;

// ---- Fixed-function state ----
typedef enum D3D11_FILTER : int {
    D3D11_FILTER_MIN_MAG_MIP_POINT = 0,
    D3D11_FILTER_MIN_MAG_MIP_LINEAR = 0x15,
    D3D11_FILTER_COMPARISON_MIN_MAG_MIP_POINT = 0x80,
    D3D11_FILTER_COMPARISON_MIN_MAG_MIP_LINEAR = 0x95,
} D3D11_FILTER;

// No mode has the value 0, so a zeroed sampler description has no valid address modes until all
// three are set.
typedef enum D3D11_TEXTURE_ADDRESS_MODE : int {
    D3D11_TEXTURE_ADDRESS_WRAP = 1,
    D3D11_TEXTURE_ADDRESS_MIRROR = 2,
    D3D11_TEXTURE_ADDRESS_CLAMP = 3,
    D3D11_TEXTURE_ADDRESS_BORDER = 4,
} D3D11_TEXTURE_ADDRESS_MODE;

// Starts at 1, leaving 0 as no valid function. The new value is the left operand: LESS passes when
// the incoming or reference value is less than the stored or sampled one.
typedef enum D3D11_COMPARISON_FUNC : int {
    D3D11_COMPARISON_NEVER = 1,
    D3D11_COMPARISON_LESS = 2,
    D3D11_COMPARISON_EQUAL = 3,
    D3D11_COMPARISON_LESS_EQUAL = 4,
    D3D11_COMPARISON_GREATER = 5,
    D3D11_COMPARISON_NOT_EQUAL = 6,
    D3D11_COMPARISON_GREATER_EQUAL = 7,
    D3D11_COMPARISON_ALWAYS = 8,
} D3D11_COMPARISON_FUNC;

// Zeroing this struct is not a neutral start. MinLOD and MaxLOD of 0 clamp sampling to the view's
// most detailed level, so mipmapping needs a larger MaxLOD. ComparisonFunc matters only for
// comparison filters, and BorderColor only for the BORDER address mode.
typedef struct D3D11_SAMPLER_DESC {
    D3D11_FILTER Filter;
    D3D11_TEXTURE_ADDRESS_MODE AddressU;
    D3D11_TEXTURE_ADDRESS_MODE AddressV;
    D3D11_TEXTURE_ADDRESS_MODE AddressW;
    FLOAT MipLODBias;
    UINT MaxAnisotropy;
    D3D11_COMPARISON_FUNC ComparisonFunc;
    FLOAT BorderColor[4];
    FLOAT MinLOD;
    FLOAT MaxLOD;
} D3D11_SAMPLER_DESC;

typedef enum D3D11_FILL_MODE : int {
    D3D11_FILL_WIREFRAME = 2,
    D3D11_FILL_SOLID = 3,
} D3D11_FILL_MODE;

typedef enum D3D11_CULL_MODE : int {
    D3D11_CULL_NONE = 1,
    D3D11_CULL_FRONT = 2,
    D3D11_CULL_BACK = 3,
} D3D11_CULL_MODE;

// Fill and cull modes have no enumerator for 0, so both must be set. A zeroed DepthClipEnable
// turns depth clipping off, the opposite of Direct3D's default state. DepthBias is an integer in
// depth-buffer steps, while SlopeScaledDepthBias multiplies the polygon's slope.
typedef struct D3D11_RASTERIZER_DESC {
    D3D11_FILL_MODE FillMode;
    D3D11_CULL_MODE CullMode;
    BOOL FrontCounterClockwise;
    INT DepthBias;
    FLOAT DepthBiasClamp;
    FLOAT SlopeScaledDepthBias;
    BOOL DepthClipEnable;
    BOOL ScissorEnable;
    BOOL MultisampleEnable;
    BOOL AntialiasedLineEnable;
} D3D11_RASTERIZER_DESC;

// Clip-space x from -1 to 1 maps to TopLeftX through TopLeftX + Width: with 100 and 200, x = 0
// lands at 200. y points down from the top edge. Depth is scaled into MinDepth..MaxDepth, so
// forgetting MaxDepth = 1 flattens every depth to 0.
typedef struct D3D11_VIEWPORT {
    FLOAT TopLeftX;
    FLOAT TopLeftY;
    FLOAT Width;
    FLOAT Height;
    FLOAT MinDepth;
    FLOAT MaxDepth;
} D3D11_VIEWPORT;

// Bits that can be combined; 0x3 clears both parts. ClearDepthStencilView leaves a part whose bit
// is missing unchanged, whatever value was passed for it.
typedef enum D3D11_CLEAR_FLAG : int {
    D3D11_CLEAR_DEPTH = 0x1,
    D3D11_CLEAR_STENCIL = 0x2,
} D3D11_CLEAR_FLAG;

typedef enum D3D11_INPUT_CLASSIFICATION : int {
    D3D11_INPUT_PER_VERTEX_DATA = 0,
    D3D11_INPUT_PER_INSTANCE_DATA = 1,
} D3D11_INPUT_CLASSIFICATION;

// Used in AlignedByteOffset to place an element right after the previous one in the same input
// slot. After a three-float position at offset 0, the next element lands at 12.
#define D3D11_APPEND_ALIGNED_ELEMENT 0xffffffff

// SemanticName is only a pointer, so the string must outlive the CreateInputLayout call.
// InstanceDataStepRate is 0 for per-vertex data; for per-instance data it is how many instances
// share one element, so with a rate of 2, instance 5 reads element 2.
typedef struct D3D11_INPUT_ELEMENT_DESC {
    LPCSTR SemanticName;
    UINT SemanticIndex;
    DXGI_FORMAT Format;
    UINT InputSlot;
    UINT AlignedByteOffset;
    D3D11_INPUT_CLASSIFICATION InputSlotClass;
    UINT InstanceDataStepRate;
} D3D11_INPUT_ELEMENT_DESC;

// ---- Interfaces ----
GW_DEFINE_IID(ID3D11DeviceChild, 0x1841e5c8, 0x16b0, 0x489b, 0xbc, 0xc8, 0x44, 0xcf, 0xb0, 0xd5, 0xde, 0xae);
// Each id has to stay the documented 16 bytes, because COM callers identify an interface by its id
// and not by its C++ type. A new interface needs its own line here.
GW_DEFINE_IID(ID3D11Resource, 0xdc8e63f3, 0xd12b, 0x4952, 0xb4, 0x7b, 0x5e, 0x45, 0x02, 0x6a, 0x86, 0x2d);
GW_DEFINE_IID(ID3D11Buffer, 0x48570b85, 0xd1ee, 0x4fcd, 0xa2, 0x50, 0xeb, 0x35, 0x07, 0x22, 0xb0, 0x37);
GW_DEFINE_IID(ID3D11Texture2D, 0x6f15aaf2, 0xd208, 0x4e89, 0x9a, 0xb4, 0x48, 0x95, 0x35, 0xd3, 0x4f, 0x9c);
GW_DEFINE_IID(ID3D11View, 0x839d1216, 0xbb2e, 0x412b, 0xb7, 0xf4, 0xa9, 0xdb, 0xeb, 0xe0, 0x8e, 0xd1);
GW_DEFINE_IID(ID3D11ShaderResourceView, 0xb0e06fe0, 0x8192, 0x4e1a, 0xb1, 0xca, 0x36, 0xd7, 0x41, 0x47, 0x10, 0xb2);
GW_DEFINE_IID(ID3D11UnorderedAccessView, 0x28acf509, 0x7f5c, 0x48f6, 0x86, 0x11, 0xf3, 0x16, 0x01, 0x0a, 0x63, 0x80);
GW_DEFINE_IID(ID3D11RenderTargetView, 0xdfdba067, 0x0b8d, 0x4865, 0x87, 0x5b, 0xd7, 0xb4, 0x51, 0x6c, 0xc1, 0x64);
GW_DEFINE_IID(ID3D11DepthStencilView, 0x9fdac92a, 0x1876, 0x48c3, 0xaf, 0xad, 0x25, 0xb9, 0x4f, 0x84, 0xa9, 0xb6);
GW_DEFINE_IID(ID3D11SamplerState, 0xda6fea51, 0x564c, 0x4487, 0x98, 0x10, 0xf0, 0xd0, 0xf9, 0xb4, 0xe3, 0xa5);
GW_DEFINE_IID(ID3D11ClassLinkage, 0xddf57cba, 0x9543, 0x46e4, 0xa1, 0x2b, 0xf2, 0x07, 0xa0, 0xfe, 0x7f, 0xed);
GW_DEFINE_IID(ID3D11ClassInstance, 0xa6cd7faa, 0xb0b7, 0x4a2f, 0x94, 0x36, 0x86, 0x62, 0xa6, 0x57, 0x97, 0xcb);
GW_DEFINE_IID(ID3D11RasterizerState, 0x9bb4ab81, 0xab1a, 0x4d8f, 0xb5, 0x06, 0xfc, 0x04, 0x20, 0x0b, 0x6e, 0xe7);
GW_DEFINE_IID(ID3D11InputLayout, 0xe4819ddc, 0x4cf0, 0x4025, 0xbd, 0x26, 0x5d, 0xe8, 0x2a, 0x3e, 0x07, 0xb7);
GW_DEFINE_IID(ID3D11VertexShader, 0x3b301d64, 0xd678, 0x4289, 0x88, 0x97, 0x22, 0xf8, 0x92, 0x8b, 0x72, 0xf3);
GW_DEFINE_IID(ID3D11PixelShader, 0xea82e40d, 0x51dc, 0x4f33, 0x93, 0xd4, 0xdb, 0x7c, 0x91, 0x25, 0xae, 0x8c);
GW_DEFINE_IID(ID3D11ComputeShader, 0x4f5b196e, 0xc2bd, 0x495e, 0xbd, 0x01, 0x1f, 0xde, 0xd3, 0x8e, 0x49, 0x69);
GW_DEFINE_IID(ID3D11DeviceContext, 0xc0bfa96c, 0xe089, 0x44fb, 0x8e, 0xaf, 0x26, 0xf8, 0x79, 0x61, 0x90, 0xda);
GW_DEFINE_IID(ID3D11Device, 0xdb6f6ddb, 0xac77, 0x4e88, 0x82, 0x53, 0x81, 0x9d, 0xf9, 0xbb, 0xf1, 0x40);

// Declared ahead because ID3D11DeviceChild::GetDevice takes a pointer to it, while the full
// definition comes last, after the interfaces it creates.
struct ID3D11Device;

// ---- Device features ----
typedef enum D3D11_FEATURE : int {
    D3D11_FEATURE_THREADING = 0,
    D3D11_FEATURE_DOUBLES = 1,
    D3D11_FEATURE_FORMAT_SUPPORT = 2,
    D3D11_FEATURE_FORMAT_SUPPORT2 = 3,
    D3D11_FEATURE_D3D10_X_HARDWARE_OPTIONS = 4,
} D3D11_FEATURE;

typedef struct D3D11_FEATURE_DATA_THREADING {
    BOOL DriverConcurrentCreates;
    BOOL DriverCommandLists;
} D3D11_FEATURE_DATA_THREADING;

typedef struct D3D11_FEATURE_DATA_DOUBLES {
    BOOL DoublePrecisionFloatShaderOps;
} D3D11_FEATURE_DATA_DOUBLES;

typedef struct D3D11_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS {
    BOOL ComputeShaders_Plus_RawAndStructuredBuffers_Via_Shader_4_x;
} D3D11_FEATURE_DATA_D3D10_X_HARDWARE_OPTIONS;
struct ID3D11ClassLinkage;
struct ID3D11ClassInstance;

// Only GetDevice follows IUnknown's methods, so virtual slots in all derived interfaces are
// counted from this declaration. Adding or reordering a method here shifts them, and
// implementations and callers must then be rebuilt together. By COM convention the returned device
// carries a reference that the caller releases.
struct ID3D11DeviceChild : IUnknown {
    virtual void STDMETHODCALLTYPE GetDevice(ID3D11Device** ppDevice) = 0;
};

typedef struct D3D11_CLASS_INSTANCE_DESC {
    UINT InstanceId;
    UINT InstanceIndex;
    UINT TypeId;
    UINT ConstantBuffer;
    UINT BaseConstantBufferOffset;
    UINT BaseTexture;
    UINT BaseSampler;
    BOOL Created;
} D3D11_CLASS_INSTANCE_DESC;

struct ID3D11ClassInstance : ID3D11DeviceChild {
    virtual void STDMETHODCALLTYPE GetClassLinkage(ID3D11ClassLinkage** ppLinkage) = 0;
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_CLASS_INSTANCE_DESC* pDesc) = 0;
    // By Direct3D convention pBufferLength is both input and output: the buffer's size going in,
    // the length of the name coming out. It must therefore be set before the call.
    virtual void STDMETHODCALLTYPE GetInstanceName(LPSTR pInstanceName, SIZE_T* pBufferLength) = 0;
    virtual void STDMETHODCALLTYPE GetTypeName(LPSTR pTypeName, SIZE_T* pBufferLength) = 0;
};

// Class instances for shaders whose interface variables are chosen at run time. The layer's
// compiler refuses such shaders, so a linkage never knows a class: both calls answer
// E_INVALIDARG.
struct ID3D11ClassLinkage : ID3D11DeviceChild {
    virtual HRESULT STDMETHODCALLTYPE GetClassInstance(LPCSTR pClassInstanceName,
                                                       UINT InstanceIndex,
                                                       ID3D11ClassInstance** ppInstance) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateClassInstance(LPCSTR pClassTypeName,
                                                          UINT ConstantBufferOffset,
                                                          UINT ConstantVectorOffset,
                                                          UINT TextureOffset, UINT SamplerOffset,
                                                          ID3D11ClassInstance** ppInstance) = 0;
};

// The common base that lets copies, Map and view creation accept buffers and textures alike. Code
// that holds only this type uses GetType to decide whether to treat it as an ID3D11Buffer or an
// ID3D11Texture2D.
struct ID3D11Resource : ID3D11DeviceChild {
    virtual void STDMETHODCALLTYPE GetType(D3D11_RESOURCE_DIMENSION* pResourceDimension) = 0;
};

struct ID3D11Buffer : ID3D11Resource {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_BUFFER_DESC* pDesc) = 0;
};

struct ID3D11Texture2D : ID3D11Resource {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_TEXTURE2D_DESC* pDesc) = 0;
};

// A view gives back the resource it was made on, with a reference added by COM convention. Its
// GetDesc in the derived interfaces describes the view's range, not the resource.
struct ID3D11View : ID3D11DeviceChild {
    virtual void STDMETHODCALLTYPE GetResource(ID3D11Resource** ppResource) = 0;
};

struct ID3D11ShaderResourceView : ID3D11View {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc) = 0;
};

struct ID3D11UnorderedAccessView : ID3D11View {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_UNORDERED_ACCESS_VIEW_DESC* pDesc) = 0;
};

struct ID3D11RenderTargetView : ID3D11View {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_RENDER_TARGET_VIEW_DESC* pDesc) = 0;
};

struct ID3D11DepthStencilView : ID3D11View {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_DEPTH_STENCIL_VIEW_DESC* pDesc) = 0;
};

struct ID3D11SamplerState : ID3D11DeviceChild {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_SAMPLER_DESC* pDesc) = 0;
};

struct ID3D11RasterizerState : ID3D11DeviceChild {
    virtual void STDMETHODCALLTYPE GetDesc(D3D11_RASTERIZER_DESC* pDesc) = 0;
};

// These four add no methods but remain distinct types, so passing a pixel shader to VSSetShader
// fails to compile.
struct ID3D11InputLayout : ID3D11DeviceChild {};
struct ID3D11VertexShader : ID3D11DeviceChild {};
struct ID3D11PixelShader : ID3D11DeviceChild {};
struct ID3D11ComputeShader : ID3D11DeviceChild {};

// Holds the binding state that draws and dispatches read. Ranged setters such as
// PSSetShaderResources change only slots StartSlot to StartSlot + count - 1, and a null entry
// unbinds its slot; other slots keep their bindings. Calls take effect in the order made, so state
// must be set before the work that depends on it.
struct ID3D11DeviceContext : ID3D11DeviceChild {
    // Input assembler.
    virtual void STDMETHODCALLTYPE IASetInputLayout(ID3D11InputLayout* pInputLayout) = 0;
    // The three arrays run in parallel, one entry per buffer. Vertex v of a slot is read at offset
    // + v * stride, both in bytes.
    virtual void STDMETHODCALLTYPE IASetVertexBuffers(UINT StartSlot, UINT NumBuffers,
                                                      ID3D11Buffer* const* ppVertexBuffers,
                                                      const UINT* pStrides, const UINT* pOffsets) = 0;
    // Offset is in bytes, but DrawIndexed's StartIndexLocation is in indices of this Format. With
    // 16-bit indices, offset 64 and start 10, reading begins at byte 84.
    virtual void STDMETHODCALLTYPE IASetIndexBuffer(ID3D11Buffer* pIndexBuffer, DXGI_FORMAT Format,
                                                    UINT Offset) = 0;
    virtual void STDMETHODCALLTYPE IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY Topology) = 0;

    // Shader stages.
    virtual void STDMETHODCALLTYPE VSSetShader(ID3D11VertexShader* pVertexShader,
                                               ID3D11ClassInstance* const* ppClassInstances,
                                               UINT NumClassInstances) = 0;
    virtual void STDMETHODCALLTYPE VSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                        ID3D11Buffer* const* ppConstantBuffers) = 0;
    virtual void STDMETHODCALLTYPE PSSetShader(ID3D11PixelShader* pPixelShader,
                                               ID3D11ClassInstance* const* ppClassInstances,
                                               UINT NumClassInstances) = 0;
    virtual void STDMETHODCALLTYPE PSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                        ID3D11Buffer* const* ppConstantBuffers) = 0;
    virtual void STDMETHODCALLTYPE PSSetShaderResources(
        UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView* const* ppShaderResourceViews) = 0;
    virtual void STDMETHODCALLTYPE PSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                                 ID3D11SamplerState* const* ppSamplers) = 0;
    virtual void STDMETHODCALLTYPE CSSetShader(ID3D11ComputeShader* pComputeShader,
                                               ID3D11ClassInstance* const* ppClassInstances,
                                               UINT NumClassInstances) = 0;
    virtual void STDMETHODCALLTYPE CSSetConstantBuffers(UINT StartSlot, UINT NumBuffers,
                                                        ID3D11Buffer* const* ppConstantBuffers) = 0;
    virtual void STDMETHODCALLTYPE CSSetShaderResources(
        UINT StartSlot, UINT NumViews, ID3D11ShaderResourceView* const* ppShaderResourceViews) = 0;
    // pUAVInitialCounts sets the hidden counters of append and counter views; an entry of -1 keeps
    // the current count. It has one entry per view, in step with ppUnorderedAccessViews.
    virtual void STDMETHODCALLTYPE CSSetUnorderedAccessViews(
        UINT StartSlot, UINT NumUAVs, ID3D11UnorderedAccessView* const* ppUnorderedAccessViews,
        const UINT* pUAVInitialCounts) = 0;
    virtual void STDMETHODCALLTYPE CSSetSamplers(UINT StartSlot, UINT NumSamplers,
                                                 ID3D11SamplerState* const* ppSamplers) = 0;
    // Each slot's sampler with a reference added, or null where none is bound.
    virtual void STDMETHODCALLTYPE CSGetSamplers(UINT StartSlot, UINT NumSamplers,
                                                 ID3D11SamplerState** ppSamplers) = 0;

    // Rasterizer and output merger.
    virtual void STDMETHODCALLTYPE RSSetState(ID3D11RasterizerState* pRasterizerState) = 0;
    virtual void STDMETHODCALLTYPE RSSetViewports(UINT NumViewports,
                                                  const D3D11_VIEWPORT* pViewports) = 0;
    // Replaces the whole set, unlike the ranged slot setters: targets from NumViews upward are
    // unbound, and a null depth view removes depth. A texture has to leave the outputs this way
    // before a shader can read it.
    virtual void STDMETHODCALLTYPE OMSetRenderTargets(
        UINT NumViews, ID3D11RenderTargetView* const* ppRenderTargetViews,
        ID3D11DepthStencilView* pDepthStencilView) = 0;

    // Work.
    virtual void STDMETHODCALLTYPE ClearRenderTargetView(ID3D11RenderTargetView* pRenderTargetView,
                                                         const FLOAT ColorRGBA[4]) = 0;
    virtual void STDMETHODCALLTYPE ClearDepthStencilView(ID3D11DepthStencilView* pDepthStencilView,
                                                         UINT ClearFlags, FLOAT Depth,
                                                         UINT8 Stencil) = 0;
    virtual void STDMETHODCALLTYPE Draw(UINT VertexCount, UINT StartVertexLocation) = 0;
    // BaseVertexLocation is signed and added to each index after it is read: index 5 with base 100
    // fetches vertex 105. Meshes can thus share one vertex buffer without rewriting their indices.
    virtual void STDMETHODCALLTYPE DrawIndexed(UINT IndexCount, UINT StartIndexLocation,
                                               INT BaseVertexLocation) = 0;
    // Counts are thread groups, not threads; the group size is fixed in the shader. Any count of 0
    // runs nothing.
    virtual void STDMETHODCALLTYPE Dispatch(UINT ThreadGroupCountX, UINT ThreadGroupCountY,
                                            UINT ThreadGroupCountZ) = 0;
    virtual void STDMETHODCALLTYPE CopyResource(ID3D11Resource* pDstResource,
                                                ID3D11Resource* pSrcResource) = 0;
    // The destination comes first. Subresource numbers are those of D3D11CalcSubresource, each
    // computed with its own texture's level count. A null pSrcBox copies the whole source
    // subresource.
    virtual void STDMETHODCALLTYPE CopySubresourceRegion(ID3D11Resource* pDstResource,
                                                         UINT DstSubresource, UINT DstX, UINT DstY,
                                                         UINT DstZ, ID3D11Resource* pSrcResource,
                                                         UINT SrcSubresource,
                                                         const D3D11_BOX* pSrcBox) = 0;
    // Here the box selects the destination region, while pSrcData points at the first byte to
    // copy, not at the origin of a full image. SrcRowPitch is in bytes, as in
    // D3D11_SUBRESOURCE_DATA.
    virtual void STDMETHODCALLTYPE UpdateSubresource(ID3D11Resource* pDstResource,
                                                     UINT DstSubresource, const D3D11_BOX* pDstBox,
                                                     const void* pSrcData, UINT SrcRowPitch,
                                                     UINT SrcDepthPitch) = 0;
    // Pair each success with Unmap on the same subresource, and do not keep pData past it: a
    // discard can move a buffer to fresh memory (Buffer::Rename in gpu/resources.h), so an older
    // pointer may name memory the GPU is still reading.
    virtual HRESULT STDMETHODCALLTYPE Map(ID3D11Resource* pResource, UINT Subresource,
                                          D3D11_MAP MapType, UINT MapFlags,
                                          D3D11_MAPPED_SUBRESOURCE* pMappedResource) = 0;
    virtual void STDMETHODCALLTYPE Unmap(ID3D11Resource* pResource, UINT Subresource) = 0;
    virtual void STDMETHODCALLTYPE ClearState() = 0;
    // Submits the recorded work without waiting for it to finish.
    virtual void STDMETHODCALLTYPE Flush() = 0;
};

struct ID3D11Device : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* pDesc,
                                                   const D3D11_SUBRESOURCE_DATA* pInitialData,
                                                   ID3D11Buffer** ppBuffer) = 0;
    // pInitialData is an array with one entry per subresource, in D3D11CalcSubresource order: 2
    // slices of 3 levels need 6 entries, all levels of slice 0 first. Passing a single entry for
    // such a texture reads past it.
    virtual HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* pDesc,
                                                      const D3D11_SUBRESOURCE_DATA* pInitialData,
                                                      ID3D11Texture2D** ppTexture2D) = 0;
    // A null pDesc asks for a view of the whole resource in its own format, which cannot work for
    // a typeless format or a structured range; those need an explicit description.
    virtual HRESULT STDMETHODCALLTYPE CreateShaderResourceView(
        ID3D11Resource* pResource, const D3D11_SHADER_RESOURCE_VIEW_DESC* pDesc,
        ID3D11ShaderResourceView** ppSRView) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateUnorderedAccessView(
        ID3D11Resource* pResource, const D3D11_UNORDERED_ACCESS_VIEW_DESC* pDesc,
        ID3D11UnorderedAccessView** ppUAView) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateRenderTargetView(
        ID3D11Resource* pResource, const D3D11_RENDER_TARGET_VIEW_DESC* pDesc,
        ID3D11RenderTargetView** ppRTView) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateDepthStencilView(
        ID3D11Resource* pResource, const D3D11_DEPTH_STENCIL_VIEW_DESC* pDesc,
        ID3D11DepthStencilView** ppDepthStencilView) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateInputLayout(
        const D3D11_INPUT_ELEMENT_DESC* pInputElementDescs, UINT NumElements,
        const void* pShaderBytecodeWithInputSignature, SIZE_T BytecodeLength,
        ID3D11InputLayout** ppInputLayout) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* pShaderBytecode,
                                                         SIZE_T BytecodeLength,
                                                         ID3D11ClassLinkage* pClassLinkage,
                                                         ID3D11VertexShader** ppVertexShader) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* pShaderBytecode,
                                                        SIZE_T BytecodeLength,
                                                        ID3D11ClassLinkage* pClassLinkage,
                                                        ID3D11PixelShader** ppPixelShader) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateComputeShader(const void* pShaderBytecode,
                                                          SIZE_T BytecodeLength,
                                                          ID3D11ClassLinkage* pClassLinkage,
                                                          ID3D11ComputeShader** ppComputeShader) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateClassLinkage(ID3D11ClassLinkage** ppLinkage) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D11_SAMPLER_DESC* pSamplerDesc,
                                                         ID3D11SamplerState** ppSamplerState) = 0;
    virtual HRESULT STDMETHODCALLTYPE CreateRasterizerState(
        const D3D11_RASTERIZER_DESC* pRasterizerDesc, ID3D11RasterizerState** ppRasterizerState) = 0;
    virtual void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** ppImmediateContext) = 0;
    virtual D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() = 0;
    virtual HRESULT STDMETHODCALLTYPE CheckFeatureSupport(D3D11_FEATURE Feature,
                                                          void* pFeatureSupportData,
                                                          UINT FeatureSupportDataSize) = 0;
    // S_OK while the device works; once removed, why: DXGI_ERROR_DEVICE_HUNG for work that
    // ran past the time bound, DXGI_ERROR_DEVICE_RESET when the driver lost the device.
    virtual HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() = 0;
};

HRESULT WINAPI D3D11CreateDevice(IDXGIAdapter* pAdapter, D3D_DRIVER_TYPE DriverType,
                                 HMODULE Software, UINT Flags,
                                 const D3D_FEATURE_LEVEL* pFeatureLevels, UINT FeatureLevels,
                                 UINT SDKVersion, ID3D11Device** ppDevice,
                                 D3D_FEATURE_LEVEL* pFeatureLevel,
                                 ID3D11DeviceContext** ppImmediateContext);

HRESULT WINAPI D3D11CreateDeviceAndSwapChain(
    IDXGIAdapter* pAdapter, D3D_DRIVER_TYPE DriverType, HMODULE Software, UINT Flags,
    const D3D_FEATURE_LEVEL* pFeatureLevels, UINT FeatureLevels, UINT SDKVersion,
    const DXGI_SWAP_CHAIN_DESC* pSwapChainDesc, IDXGISwapChain** ppSwapChain,
    ID3D11Device** ppDevice, D3D_FEATURE_LEVEL* pFeatureLevel,
    ID3D11DeviceContext** ppImmediateContext);
