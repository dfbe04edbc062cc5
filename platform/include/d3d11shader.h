// Shader reflection: what a compiled shader declares, as D3DReflect hands it out. The
// constant-buffer, variable and type objects belong to the ID3D11ShaderReflection that gave
// them out and live as long as it does; a lookup that finds nothing gives an object whose
// GetDesc fails, never null.
#pragma once

#include <d3dcommon.h>

// Declares the interfaces and plain structs through which a caller walks what a compiled shader
// declares. The walk starts at ID3D11ShaderReflection, whose GetDesc supplies the counts that
// bound its lookups by index. A constant buffer leads to its variables, a variable to its type,
// and a type to its member types, with a GetDesc at each step that fills a struct of the caller's.
// Bound resources and signature parameters have no object of their own and go straight into such a
// struct.
typedef enum D3D11_SHADER_VERSION_TYPE : int {
    D3D11_SHVER_PIXEL_SHADER = 0,
    D3D11_SHVER_VERTEX_SHADER = 1,
    D3D11_SHVER_GEOMETRY_SHADER = 2,
    D3D11_SHVER_HULL_SHADER = 3,
    D3D11_SHVER_DOMAIN_SHADER = 4,
    D3D11_SHVER_COMPUTE_SHADER = 5,
} D3D11_SHADER_VERSION_TYPE;

// The three macros split one packed word. For 0x00050050 the type is 5, a compute shader, the
// major version is 5 and the minor version 0; the 0xf masks keep the type and the neighbouring
// nibble out of the result.
#define D3D11_SHVER_GET_TYPE(_Version) (((_Version) >> 16) & 0xffff)
#define D3D11_SHVER_GET_MAJOR(_Version) (((_Version) >> 4) & 0xf)
#define D3D11_SHVER_GET_MINOR(_Version) (((_Version) >> 0) & 0xf)

typedef struct _D3D11_SHADER_DESC {
    UINT Version;  // D3D11_SHVER type in the high word, then major and minor nibbles
    LPCSTR Creator;
    UINT Flags;  // the D3DCOMPILE flags of the compile
    // Bounds GetConstantBufferByIndex: with 2 here, the valid indices are 0 and 1. BoundResources,
    // the input and output parameter counts and PatchConstantParameters do the same for their own
    // lookups by index.
    UINT ConstantBuffers;
    UINT BoundResources;
    UINT InputParameters;
    UINT OutputParameters;
    UINT InstructionCount;
    UINT TempRegisterCount;
    UINT TempArrayCount;
    UINT DefCount;
    UINT DclCount;
    UINT TextureNormalInstructions;
    UINT TextureLoadInstructions;
    UINT TextureCompInstructions;
    UINT TextureBiasInstructions;
    UINT TextureGradientInstructions;
    UINT FloatInstructionCount;
    UINT IntInstructionCount;
    UINT UintInstructionCount;
    UINT StaticFlowControlCount;
    UINT DynamicFlowControlCount;
    UINT MacroInstructionCount;
    UINT ArrayInstructionCount;
    UINT CutInstructionCount;
    UINT EmitInstructionCount;
    D3D_PRIMITIVE_TOPOLOGY GSOutputTopology;
    UINT GSMaxOutputVertexCount;
    D3D_PRIMITIVE InputPrimitive;
    UINT PatchConstantParameters;
    UINT cGSInstanceCount;
    UINT cControlPoints;
    D3D_TESSELLATOR_OUTPUT_PRIMITIVE HSOutputPrimitive;
    D3D_TESSELLATOR_PARTITIONING HSPartitioning;
    D3D_TESSELLATOR_DOMAIN TessellatorDomain;
    UINT cBarrierInstructions;
    UINT cInterlockedInstructions;
    UINT cTextureStoreInstructions;
} D3D11_SHADER_DESC;

typedef struct _D3D11_SHADER_BUFFER_DESC {
    LPCSTR Name;
    D3D_CBUFFER_TYPE Type;
    UINT Variables;
    // A float3 followed by a float2 ends at byte 24, because the float2 may not straddle a
    // register and so starts at 16; the size reported for that buffer is 32.
    UINT Size;  // bytes, a whole number of 16-byte registers
    UINT uFlags;  // D3D_SHADER_CBUFFER_FLAGS
} D3D11_SHADER_BUFFER_DESC;

typedef struct _D3D11_SHADER_VARIABLE_DESC {
    LPCSTR Name;
    UINT StartOffset;  // bytes from the start of the constant buffer
    // Padding after the last element is not counted, so this is not the element count times the
    // stride: float a[3] places its elements 16 bytes apart and covers 2 * 16 + 4 = 36 bytes, not
    // 48.
    UINT Size;  // bytes the variable covers, to the end of its last component
    UINT uFlags;  // D3D_SHADER_VARIABLE_FLAGS
    LPVOID DefaultValue;
    UINT StartTexture;
    UINT TextureSize;
    UINT StartSampler;
    UINT SamplerSize;
} D3D11_SHADER_VARIABLE_DESC;

typedef struct _D3D11_SHADER_TYPE_DESC {
    D3D_SHADER_VARIABLE_CLASS Class;
    D3D_SHADER_VARIABLE_TYPE Type;
    UINT Rows;
    UINT Columns;
    UINT Elements;  // array length, 0 for a variable that is not an array
    UINT Members;  // struct members
    // Relative, so a member's place in the buffer is the variable's StartOffset plus the Offset at
    // each level of nesting: a member at 16 in a variable that starts at 32 lies at byte 48.
    UINT Offset;  // a member's offset in its struct
    LPCSTR Name;
} D3D11_SHADER_TYPE_DESC;

typedef struct _D3D11_SHADER_INPUT_BIND_DESC {
    LPCSTR Name;
    D3D_SHADER_INPUT_TYPE Type;
    // First register of a range: a texture array of 4 bound at t2 has BindPoint 2 and BindCount 4,
    // and takes t2 to t5.
    UINT BindPoint;  // register number
    UINT BindCount;
    UINT uFlags;  // D3D_SHADER_INPUT_FLAGS
    D3D_RESOURCE_RETURN_TYPE ReturnType;
    D3D_SRV_DIMENSION Dimension;
    UINT NumSamples;  // structured buffers: the element stride; textures: 0xFFFFFFFF
} D3D11_SHADER_INPUT_BIND_DESC;

typedef struct _D3D11_SIGNATURE_PARAMETER_DESC {
    LPCSTR SemanticName;
    UINT SemanticIndex;
    UINT Register;
    D3D_NAME SystemValueType;
    D3D_REGISTER_COMPONENT_TYPE ComponentType;
    // One bit for each component, x in the lowest: a float3 that starts at x has mask 7.
    BYTE Mask;
    BYTE ReadWriteMask;
    UINT Stream;
    D3D_MIN_PRECISION MinPrecision;
} D3D11_SIGNATURE_PARAMETER_DESC;

// Declared ahead because a variable's GetBuffer names the constant buffer before that interface is
// defined, while the constant buffer in turn hands out variables.
struct ID3D11ShaderReflectionConstantBuffer;
struct ID3D11ShaderReflectionVariable;

// The three kinds below are not COM objects: no reference counts, owned by the reflection.
struct ID3D11ShaderReflectionType {
    // Callers reach these methods by their position in the virtual table, so inserting or
    // reordering one shifts the later slots and breaks code built against the old order. The same
    // holds for the other interfaces here.
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3D11_SHADER_TYPE_DESC* pDesc) = 0;
    virtual ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetMemberTypeByIndex(UINT Index) = 0;
    virtual ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetMemberTypeByName(LPCSTR Name) = 0;
    // A member is described by a type alone and has no variable desc, so its name is fetched here,
    // with the same index that GetMemberTypeByIndex takes.
    virtual LPCSTR STDMETHODCALLTYPE GetMemberTypeName(UINT Index) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsEqual(ID3D11ShaderReflectionType* pType) = 0;
    virtual ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetSubType() = 0;
    virtual ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetBaseClass() = 0;
    virtual UINT STDMETHODCALLTYPE GetNumInterfaces() = 0;
    virtual ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetInterfaceByIndex(UINT uIndex) = 0;
    virtual HRESULT STDMETHODCALLTYPE IsOfType(ID3D11ShaderReflectionType* pType) = 0;
    virtual HRESULT STDMETHODCALLTYPE ImplementsInterface(ID3D11ShaderReflectionType* pBase) = 0;

protected:
    // Protected, so a caller cannot delete an object it was only lent, and not virtual, so it adds
    // no slot to the table.
    ~ID3D11ShaderReflectionType() = default;
};

struct ID3D11ShaderReflectionVariable {
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3D11_SHADER_VARIABLE_DESC* pDesc) = 0;
    virtual ID3D11ShaderReflectionType* STDMETHODCALLTYPE GetType() = 0;
    virtual ID3D11ShaderReflectionConstantBuffer* STDMETHODCALLTYPE GetBuffer() = 0;
    virtual UINT STDMETHODCALLTYPE GetInterfaceSlot(UINT uArrayIndex) = 0;

protected:
    ~ID3D11ShaderReflectionVariable() = default;
};

struct ID3D11ShaderReflectionConstantBuffer {
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3D11_SHADER_BUFFER_DESC* pDesc) = 0;
    virtual ID3D11ShaderReflectionVariable* STDMETHODCALLTYPE GetVariableByIndex(UINT Index) = 0;
    virtual ID3D11ShaderReflectionVariable* STDMETHODCALLTYPE GetVariableByName(LPCSTR Name) = 0;

protected:
    ~ID3D11ShaderReflectionConstantBuffer() = default;
};

GW_DEFINE_IID(ID3D11ShaderReflection, 0x8d536ca1, 0x0cca, 0x4956, 0xa8, 0x37, 0x78, 0x69, 0x63,
              0x75, 0x55, 0x84);

// The one reference-counted interface of the four. Anything needed from its buffers, variables or
// types has to be copied out before the last Release.
struct ID3D11ShaderReflection : IUnknown {
    virtual HRESULT STDMETHODCALLTYPE GetDesc(D3D11_SHADER_DESC* pDesc) = 0;
    virtual ID3D11ShaderReflectionConstantBuffer* STDMETHODCALLTYPE
    GetConstantBufferByIndex(UINT Index) = 0;
    virtual ID3D11ShaderReflectionConstantBuffer* STDMETHODCALLTYPE
    GetConstantBufferByName(LPCSTR Name) = 0;
    virtual HRESULT STDMETHODCALLTYPE GetResourceBindingDesc(UINT ResourceIndex,
                                                             D3D11_SHADER_INPUT_BIND_DESC* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    GetInputParameterDesc(UINT ParameterIndex, D3D11_SIGNATURE_PARAMETER_DESC* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    GetOutputParameterDesc(UINT ParameterIndex, D3D11_SIGNATURE_PARAMETER_DESC* pDesc) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    GetPatchConstantParameterDesc(UINT ParameterIndex, D3D11_SIGNATURE_PARAMETER_DESC* pDesc) = 0;
    // Looks through the shader's constant buffers without the caller naming one; the variable's
    // GetBuffer then tells which buffer it was found in.
    virtual ID3D11ShaderReflectionVariable* STDMETHODCALLTYPE GetVariableByName(LPCSTR Name) = 0;
    virtual HRESULT STDMETHODCALLTYPE
    GetResourceBindingDescByName(LPCSTR Name, D3D11_SHADER_INPUT_BIND_DESC* pDesc) = 0;
    virtual UINT STDMETHODCALLTYPE GetMovInstructionCount() = 0;
    virtual UINT STDMETHODCALLTYPE GetMovcInstructionCount() = 0;
    virtual UINT STDMETHODCALLTYPE GetConversionInstructionCount() = 0;
    virtual UINT STDMETHODCALLTYPE GetBitwiseInstructionCount() = 0;
    virtual D3D_PRIMITIVE STDMETHODCALLTYPE GetGSInputPrimitive() = 0;
    virtual BOOL STDMETHODCALLTYPE IsSampleFrequencyShader() = 0;
    virtual UINT STDMETHODCALLTYPE GetNumInterfaceSlots() = 0;
    virtual HRESULT STDMETHODCALLTYPE GetMinFeatureLevel(D3D_FEATURE_LEVEL* pLevel) = 0;
    // Returns the product of the three sizes as well as storing each: for 8, 8 and 1 the result is
    // 64.
    virtual UINT STDMETHODCALLTYPE GetThreadGroupSize(UINT* pSizeX, UINT* pSizeY,
                                                      UINT* pSizeZ) = 0;
    virtual UINT64 STDMETHODCALLTYPE GetRequiresFlags() = 0;
};
typedef ID3D11ShaderReflection* LPD3D11SHADERREFLECTION;
