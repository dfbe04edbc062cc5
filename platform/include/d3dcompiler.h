// The HLSL compiler's entry points and flags (values as documented). Flags marked "ignored"
// are accepted and change nothing here: they steer code generation or checks of the
// platform's own bytecode, which this compiler does not produce.
#pragma once

#include <d3dcommon.h>

// Flags1.
#define D3DCOMPILE_DEBUG (1 << 0)              // line information in the module
#define D3DCOMPILE_SKIP_VALIDATION (1 << 1)    // ignored: the module is always validated
#define D3DCOMPILE_SKIP_OPTIMIZATION (1 << 2)  // no SPIR-V optimiser at any level
#define D3DCOMPILE_PACK_MATRIX_ROW_MAJOR (1 << 3)
#define D3DCOMPILE_PACK_MATRIX_COLUMN_MAJOR (1 << 4)  // the default
#define D3DCOMPILE_PARTIAL_PRECISION (1 << 5)         // ignored
#define D3DCOMPILE_FORCE_VS_SOFTWARE_NO_OPT (1 << 6)  // ignored
#define D3DCOMPILE_FORCE_PS_SOFTWARE_NO_OPT (1 << 7)  // ignored
#define D3DCOMPILE_NO_PRESHADER (1 << 8)              // ignored
#define D3DCOMPILE_AVOID_FLOW_CONTROL (1 << 9)        // ignored
#define D3DCOMPILE_PREFER_FLOW_CONTROL (1 << 10)      // ignored
#define D3DCOMPILE_ENABLE_STRICTNESS (1 << 11)        // ignored: the dialect is the same either way
#define D3DCOMPILE_ENABLE_BACKWARDS_COMPATIBILITY (1 << 12)  // ignored, likewise
#define D3DCOMPILE_IEEE_STRICTNESS (1 << 13)                 // ignored
#define D3DCOMPILE_OPTIMIZATION_LEVEL0 (1 << 14)  // no SPIR-V optimiser; levels 1-3 run it
#define D3DCOMPILE_OPTIMIZATION_LEVEL1 0
#define D3DCOMPILE_OPTIMIZATION_LEVEL2 ((1 << 14) | (1 << 15))
#define D3DCOMPILE_OPTIMIZATION_LEVEL3 (1 << 15)
#define D3DCOMPILE_RESERVED16 (1 << 16)
#define D3DCOMPILE_RESERVED17 (1 << 17)
#define D3DCOMPILE_WARNINGS_ARE_ERRORS (1 << 18)
#define D3DCOMPILE_RESOURCES_MAY_ALIAS (1 << 19)                 // ignored
#define D3DCOMPILE_ENABLE_UNBOUNDED_DESCRIPTOR_TABLES (1 << 20)  // ignored
#define D3DCOMPILE_ALL_RESOURCES_BOUND (1 << 21)                 // ignored
#define D3DCOMPILE_DEBUG_NAME_FOR_SOURCE (1 << 22)               // ignored
#define D3DCOMPILE_DEBUG_NAME_FOR_BINARY (1 << 23)               // ignored

// Flags2 (effects and root signatures; all ignored for the shader profiles taken here).
#define D3DCOMPILE_EFFECT_CHILD_EFFECT (1 << 0)
#define D3DCOMPILE_EFFECT_ALLOW_SLOW_OPS (1 << 1)
#define D3DCOMPILE_FLAGS2_FORCE_ROOT_SIGNATURE_LATEST 0
#define D3DCOMPILE_FLAGS2_FORCE_ROOT_SIGNATURE_1_0 (1 << 4)
#define D3DCOMPILE_FLAGS2_FORCE_ROOT_SIGNATURE_1_1 (1 << 5)

// The same flags under their older names.
#define D3D10_SHADER_DEBUG D3DCOMPILE_DEBUG
#define D3D10_SHADER_SKIP_VALIDATION D3DCOMPILE_SKIP_VALIDATION
#define D3D10_SHADER_SKIP_OPTIMIZATION D3DCOMPILE_SKIP_OPTIMIZATION
#define D3D10_SHADER_PACK_MATRIX_ROW_MAJOR D3DCOMPILE_PACK_MATRIX_ROW_MAJOR
#define D3D10_SHADER_PACK_MATRIX_COLUMN_MAJOR D3DCOMPILE_PACK_MATRIX_COLUMN_MAJOR
#define D3D10_SHADER_PARTIAL_PRECISION D3DCOMPILE_PARTIAL_PRECISION
#define D3D10_SHADER_FORCE_VS_SOFTWARE_NO_OPT D3DCOMPILE_FORCE_VS_SOFTWARE_NO_OPT
#define D3D10_SHADER_FORCE_PS_SOFTWARE_NO_OPT D3DCOMPILE_FORCE_PS_SOFTWARE_NO_OPT
#define D3D10_SHADER_NO_PRESHADER D3DCOMPILE_NO_PRESHADER
#define D3D10_SHADER_AVOID_FLOW_CONTROL D3DCOMPILE_AVOID_FLOW_CONTROL
#define D3D10_SHADER_PREFER_FLOW_CONTROL D3DCOMPILE_PREFER_FLOW_CONTROL
#define D3D10_SHADER_ENABLE_STRICTNESS D3DCOMPILE_ENABLE_STRICTNESS
#define D3D10_SHADER_ENABLE_BACKWARDS_COMPATIBILITY D3DCOMPILE_ENABLE_BACKWARDS_COMPATIBILITY
#define D3D10_SHADER_IEEE_STRICTNESS D3DCOMPILE_IEEE_STRICTNESS
#define D3D10_SHADER_WARNINGS_ARE_ERRORS D3DCOMPILE_WARNINGS_ARE_ERRORS
#define D3D10_SHADER_OPTIMIZATION_LEVEL0 D3DCOMPILE_OPTIMIZATION_LEVEL0
#define D3D10_SHADER_OPTIMIZATION_LEVEL1 D3DCOMPILE_OPTIMIZATION_LEVEL1
#define D3D10_SHADER_OPTIMIZATION_LEVEL2 D3DCOMPILE_OPTIMIZATION_LEVEL2
#define D3D10_SHADER_OPTIMIZATION_LEVEL3 D3DCOMPILE_OPTIMIZATION_LEVEL3

// The include handler that reads files: a "..." or <...> name relative to the including
// file's folder first, then to the working folder.
#define D3D_COMPILE_STANDARD_FILE_INCLUDE ((ID3DInclude*)(UINT_PTR)1)

// Compiles one entry point of HLSL held in memory; pSourceName names it in messages (and
// gives the standard include handler its folder).
HRESULT WINAPI D3DCompile(LPCVOID pSrcData, SIZE_T SrcDataSize, LPCSTR pSourceName,
                          const D3D_SHADER_MACRO* pDefines, ID3DInclude* pInclude,
                          LPCSTR pEntrypoint, LPCSTR pTarget, UINT Flags1, UINT Flags2,
                          ID3DBlob** ppCode, ID3DBlob** ppErrorMsgs);

// Compiles one entry point of an HLSL file.
HRESULT WINAPI D3DCompileFromFile(LPCWSTR pFileName, const D3D_SHADER_MACRO* pDefines,
                                  ID3DInclude* pInclude, LPCSTR pEntrypoint, LPCSTR pTarget,
                                  UINT Flags1, UINT Flags2, ID3DBlob** ppCode,
                                  ID3DBlob** ppErrorMsgs);

// Reflection and the parts of a compiled shader.
#include <d3d11shader.h>

typedef enum D3D_BLOB_PART : int {
    D3D_BLOB_INPUT_SIGNATURE_BLOB = 0,
    D3D_BLOB_OUTPUT_SIGNATURE_BLOB = 1,
    D3D_BLOB_INPUT_AND_OUTPUT_SIGNATURE_BLOB = 2,
    D3D_BLOB_PATCH_CONSTANT_SIGNATURE_BLOB = 3,
    D3D_BLOB_ALL_SIGNATURE_BLOB = 4,
    D3D_BLOB_DEBUG_INFO = 5,
    D3D_BLOB_LEGACY_SHADER = 6,
    D3D_BLOB_XNA_PREPASS_SHADER = 7,
    D3D_BLOB_XNA_SHADER = 8,
    D3D_BLOB_PDB = 9,
    D3D_BLOB_PRIVATE_DATA = 10,
    D3D_BLOB_ROOT_SIGNATURE = 11,
    D3D_BLOB_DEBUG_NAME = 12,
    D3D_BLOB_TEST_ALTERNATE_SHADER = 0x8000,
    D3D_BLOB_TEST_COMPILE_DETAILS = 0x8001,
    D3D_BLOB_TEST_COMPILE_PERF = 0x8002,
    D3D_BLOB_TEST_COMPILE_REPORT = 0x8003,
} D3D_BLOB_PART;

typedef enum D3DCOMPILER_STRIP_FLAGS : int {
    D3DCOMPILER_STRIP_REFLECTION_DATA = 0x1,
    D3DCOMPILER_STRIP_DEBUG_INFO = 0x2,
    D3DCOMPILER_STRIP_TEST_BLOBS = 0x4,
    D3DCOMPILER_STRIP_PRIVATE_DATA = 0x8,
    D3DCOMPILER_STRIP_ROOT_SIGNATURE = 0x10,
} D3DCOMPILER_STRIP_FLAGS;

#define D3D_DISASM_ENABLE_COLOR_CODE 0x1            // ignored
#define D3D_DISASM_ENABLE_DEFAULT_VALUE_PRINTS 0x2  // ignored
#define D3D_DISASM_ENABLE_INSTRUCTION_NUMBERING 0x4
#define D3D_DISASM_ENABLE_INSTRUCTION_CYCLE 0x8     // ignored
#define D3D_DISASM_DISABLE_DEBUG_INFO 0x10
#define D3D_DISASM_ENABLE_INSTRUCTION_OFFSET 0x20
#define D3D_DISASM_INSTRUCTION_ONLY 0x40
#define D3D_DISASM_PRINT_HEX_LITERALS 0x80          // ignored

// An interface onto what a compiled shader declares; pInterface must be
// IID_ID3D11ShaderReflection.
HRESULT WINAPI D3DReflect(LPCVOID pSrcData, SIZE_T SrcDataSize, REFIID pInterface,
                          void** ppReflector);

// One part of a compiled shader as a blob of its own. The signature parts are shaders'
// containers that hold only the signatures: CreateInputLayout takes the input signature.
HRESULT WINAPI D3DGetBlobPart(LPCVOID pSrcData, SIZE_T SrcDataSize, D3D_BLOB_PART Part,
                              UINT Flags, ID3DBlob** ppPart);
HRESULT WINAPI D3DGetInputSignatureBlob(LPCVOID pSrcData, SIZE_T SrcDataSize,
                                        ID3DBlob** ppSignatureBlob);
HRESULT WINAPI D3DGetOutputSignatureBlob(LPCVOID pSrcData, SIZE_T SrcDataSize,
                                         ID3DBlob** ppSignatureBlob);
HRESULT WINAPI D3DGetInputAndOutputSignatureBlob(LPCVOID pSrcData, SIZE_T SrcDataSize,
                                                 ID3DBlob** ppSignatureBlob);

// The same shader without the parts named by uStripFlags (D3DCOMPILER_STRIP_FLAGS).
HRESULT WINAPI D3DStripShader(LPCVOID pShaderBytecode, SIZE_T BytecodeLength, UINT uStripFlags,
                              ID3DBlob** ppStrippedBlob);

// The compiled code as text: the SPIR-V module, after a header of comments.
HRESULT WINAPI D3DDisassemble(LPCVOID pSrcData, SIZE_T SrcDataSize, UINT Flags,
                              LPCSTR szComments, ID3DBlob** ppDisassembly);
