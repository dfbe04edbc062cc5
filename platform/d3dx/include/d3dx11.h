// D3DX 11: shader compilation from a file and texture loading from an image file. The same
// header serves the Linux build and the Windows build over the platform's own headers.
#pragma once

#include <d3d11.h>
#include <d3dcompiler.h>

// A file that could be opened but not read as what it should be.
#define D3DX11_ERR_INVALID_DATA ((HRESULT)0x88760B59L)

struct ID3DX11ThreadPump;

typedef struct D3DX11_IMAGE_LOAD_INFO D3DX11_IMAGE_LOAD_INFO;

// Compiles one entry point of an HLSL file (a name relative to the working directory).
// On failure, and on success with warnings, *ppErrorMsgs receives the compiler's text.
HRESULT WINAPI D3DX11CompileFromFileW(LPCWSTR pSrcFile, const D3D10_SHADER_MACRO* pDefines,
                                      LPD3D10INCLUDE pInclude, LPCSTR pFunctionName,
                                      LPCSTR pProfile, UINT Flags1, UINT Flags2,
                                      ID3DX11ThreadPump* pPump, ID3D10Blob** ppShader,
                                      ID3D10Blob** ppErrorMsgs, HRESULT* pHResult);

// The same, the file named in the local code page (UTF-8 here).
HRESULT WINAPI D3DX11CompileFromFileA(LPCSTR pSrcFile, const D3D10_SHADER_MACRO* pDefines,
                                      LPD3D10INCLUDE pInclude, LPCSTR pFunctionName,
                                      LPCSTR pProfile, UINT Flags1, UINT Flags2,
                                      ID3DX11ThreadPump* pPump, ID3D10Blob** ppShader,
                                      ID3D10Blob** ppErrorMsgs, HRESULT* pHResult);

// Compiles one entry point of HLSL held in memory; pFileName names it in messages.
HRESULT WINAPI D3DX11CompileFromMemory(LPCSTR pSrcData, SIZE_T SrcDataLen, LPCSTR pFileName,
                                       const D3D10_SHADER_MACRO* pDefines,
                                       LPD3D10INCLUDE pInclude, LPCSTR pFunctionName,
                                       LPCSTR pProfile, UINT Flags1, UINT Flags2,
                                       ID3DX11ThreadPump* pPump, ID3D10Blob** ppShader,
                                       ID3D10Blob** ppErrorMsgs, HRESULT* pHResult);

// Loads an image file (PNG, JPEG, BMP, TGA) into an RGBA8 texture and returns its view.
HRESULT WINAPI D3DX11CreateShaderResourceViewFromFileA(ID3D11Device* pDevice, LPCSTR pSrcFile,
                                                       D3DX11_IMAGE_LOAD_INFO* pLoadInfo,
                                                       ID3DX11ThreadPump* pPump,
                                                       ID3D11ShaderResourceView** ppShaderResourceView,
                                                       HRESULT* pHResult);
