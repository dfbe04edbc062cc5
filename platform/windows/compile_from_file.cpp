// D3DX11CompileFromFileW for Windows, over the platform's HLSL compiler (D3DCompile of
// d3dcompiler_47). The file is read here, as in the Linux build, so that a file that cannot be
// opened gives the same status and text; the compiler's own text, errors or the warnings of a
// successful compile, comes back unchanged as the error blob. D3DX11CompileFromFileA and
// D3DX11CompileFromMemory go the same way.
#include <windows.h>

#include <d3dx11.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "d3dx/shader_source_file.h"

namespace {

// The name as the compiler's messages and ours print it.
std::string Utf8FromWide(const wchar_t* text) {
    const int size = WideCharToMultiByte(CP_UTF8, 0, text, -1, nullptr, 0, nullptr, nullptr);
    if (size <= 1) return {};
    std::string utf8(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8.data(), size, nullptr, nullptr);
    utf8.pop_back();  // the terminator WideCharToMultiByte counted
    return utf8;
}

void ReturnText(const std::string& text, ID3D10Blob** errors) {
    if (!errors || text.empty()) return;
    // With the terminating zero, as the compiler's own blobs have it.
    if (FAILED(D3DCreateBlob(text.size() + 1, errors))) return;
    std::memcpy((*errors)->GetBufferPointer(), text.c_str(), text.size() + 1);
}

HRESULT Finish(HRESULT hr, HRESULT* result) {
    if (result) *result = hr;
    return hr;
}

}  // namespace

HRESULT WINAPI D3DX11CompileFromFileW(LPCWSTR pSrcFile, const D3D10_SHADER_MACRO* pDefines,
                                      LPD3D10INCLUDE pInclude, LPCSTR pFunctionName,
                                      LPCSTR pProfile, UINT Flags1, UINT Flags2,
                                      ID3DX11ThreadPump* pPump, ID3D10Blob** ppShader,
                                      ID3D10Blob** ppErrorMsgs, HRESULT* pHResult) {
    if (ppShader) *ppShader = nullptr;
    if (ppErrorMsgs) *ppErrorMsgs = nullptr;
    if (!pSrcFile || !pFunctionName || !pProfile || !ppShader)
        return Finish(E_INVALIDARG, pHResult);
    const std::string fileName = Utf8FromWide(pSrcFile);
    // Compiling on another thread is not offered; an include handler goes to the compiler.
    if (pPump) {
        ReturnText(fileName + ": thread pumps are not supported\n", ppErrorMsgs);
        return Finish(E_NOTIMPL, pHResult);
    }

    std::string source;
    if (!gw::d3dx::ReadShaderSourceFile(std::filesystem::path(pSrcFile), &source)) {
        ReturnText(gw::d3dx::CannotOpenText(fileName), ppErrorMsgs);
        return Finish(D3D11_ERROR_FILE_NOT_FOUND, pHResult);
    }
    const HRESULT hr =
        D3DCompile(source.data(), source.size(), fileName.c_str(), pDefines, pInclude,
                   pFunctionName, pProfile, Flags1, Flags2, ppShader, ppErrorMsgs);
    if (FAILED(hr) && *ppShader) {
        (*ppShader)->Release();
        *ppShader = nullptr;
    }
    return Finish(hr, pHResult);
}

HRESULT WINAPI D3DX11CompileFromFileA(LPCSTR pSrcFile, const D3D10_SHADER_MACRO* pDefines,
                                      LPD3D10INCLUDE pInclude, LPCSTR pFunctionName,
                                      LPCSTR pProfile, UINT Flags1, UINT Flags2,
                                      ID3DX11ThreadPump* pPump, ID3D10Blob** ppShader,
                                      ID3D10Blob** ppErrorMsgs, HRESULT* pHResult) {
    if (ppShader) *ppShader = nullptr;
    if (ppErrorMsgs) *ppErrorMsgs = nullptr;
    if (!pSrcFile) return Finish(E_INVALIDARG, pHResult);
    // The name is in the ANSI code page, as the A functions of Windows take it.
    const int size = MultiByteToWideChar(CP_ACP, 0, pSrcFile, -1, nullptr, 0);
    if (size <= 0) return Finish(E_INVALIDARG, pHResult);
    std::wstring wide(static_cast<size_t>(size), L'\0');
    MultiByteToWideChar(CP_ACP, 0, pSrcFile, -1, wide.data(), size);
    return D3DX11CompileFromFileW(wide.c_str(), pDefines, pInclude, pFunctionName, pProfile, Flags1,
                                  Flags2, pPump, ppShader, ppErrorMsgs, pHResult);
}

HRESULT WINAPI D3DX11CompileFromMemory(LPCSTR pSrcData, SIZE_T SrcDataLen, LPCSTR pFileName,
                                       const D3D10_SHADER_MACRO* pDefines,
                                       LPD3D10INCLUDE pInclude, LPCSTR pFunctionName,
                                       LPCSTR pProfile, UINT Flags1, UINT Flags2,
                                       ID3DX11ThreadPump* pPump, ID3D10Blob** ppShader,
                                       ID3D10Blob** ppErrorMsgs, HRESULT* pHResult) {
    if (ppShader) *ppShader = nullptr;
    if (ppErrorMsgs) *ppErrorMsgs = nullptr;
    if (!pFunctionName || !pProfile || !ppShader) return Finish(E_INVALIDARG, pHResult);
    if (pPump) {
        ReturnText(std::string(pFileName ? pFileName : "") + ": thread pumps are not supported\n",
                   ppErrorMsgs);
        return Finish(E_NOTIMPL, pHResult);
    }
    const HRESULT hr = D3DCompile(pSrcData, SrcDataLen, pFileName, pDefines, pInclude,
                                  pFunctionName, pProfile, Flags1, Flags2, ppShader, ppErrorMsgs);
    if (FAILED(hr) && *ppShader) {
        (*ppShader)->Release();
        *ppShader = nullptr;
    }
    return Finish(hr, pHResult);
}
