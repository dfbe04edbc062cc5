// D3DX11CompileFromFileW/A and D3DX11CompileFromMemory: read an HLSL file relative to the
// working directory (or take the text given), compile one entry point and hand back the
// compiled-shader container as a code blob; the compiler's text (errors, or warnings of a
// successful compile) comes back as a zero-terminated error blob. Compiling on another thread
// (a thread pump) is not offered.
#include <d3dx11.h>

#include <string>

#include "d3dx/compile_call.h"
#include "d3dx/shader_source_file.h"
#include "text/utf8.h"

namespace {

// Checks the arguments of three exported calls and funnels them into gw::d3dx::CompileText: the
// two file calls through CompileNamedFile, which loads the source first, the memory call directly
// with its own copy of the text. Each return goes through Finish, so the optional pHResult holds
// the same code as the return value. Flags2 is accepted and ignored.
HRESULT Finish(HRESULT hr, HRESULT* result) {
    if (result) *result = hr;
    return hr;
}

// Expects the exported caller to have checked the required pointers and cleared both outputs.
// ppErrorMsgs and pHResult may still be null, since ReturnText and Finish both test for that.
HRESULT CompileNamedFile(const std::string& fileName, const D3D10_SHADER_MACRO* pDefines,
                         LPD3D10INCLUDE pInclude, LPCSTR pFunctionName, LPCSTR pProfile,
                         UINT Flags1, ID3DX11ThreadPump* pPump, ID3D10Blob** ppShader,
                         ID3D10Blob** ppErrorMsgs, HRESULT* pHResult) {
    // Tested before the file is touched, so a pump together with a missing file gives E_NOTIMPL,
    // not the file error.
    if (pPump) {
        gw::d3dx::ReturnText(fileName + ": thread pumps are not supported\n", ppErrorMsgs);
        return Finish(E_NOTIMPL, pHResult);
    }
    std::string text;
    // The UTF-8 name as the path: file names are bytes here.
    if (!gw::d3dx::ReadShaderSourceFile(fileName, &text)) {
        gw::d3dx::ReturnText(gw::d3dx::CannotOpenText(fileName), ppErrorMsgs);
        return Finish(D3D11_ERROR_FILE_NOT_FOUND, pHResult);
    }
    // fileName is passed on as the source's name, which is how compiler messages can point back to
    // the file.
    return Finish(gw::d3dx::CompileText(std::move(text), fileName, pDefines, pInclude,
                                        pFunctionName, pProfile, Flags1, ppShader, ppErrorMsgs),
                  pHResult);
}

}  // namespace

HRESULT WINAPI D3DX11CompileFromFileW(LPCWSTR pSrcFile, const D3D10_SHADER_MACRO* pDefines,
                                      LPD3D10INCLUDE pInclude, LPCSTR pFunctionName,
                                      LPCSTR pProfile, UINT Flags1, UINT /*Flags2*/,
                                      ID3DX11ThreadPump* pPump, ID3D10Blob** ppShader,
                                      ID3D10Blob** ppErrorMsgs, HRESULT* pHResult) {
    // Cleared before the argument check, so that even an E_INVALIDARG return leaves no stale
    // pointer for the caller to release.
    if (ppShader) *ppShader = nullptr;
    if (ppErrorMsgs) *ppErrorMsgs = nullptr;
    if (!pSrcFile || !pFunctionName || !pProfile || !ppShader)
        return Finish(E_INVALIDARG, pHResult);
    // The wide name becomes UTF-8 here, so both file calls share one path from this point.
    return CompileNamedFile(gw::text::Utf8FromWide(pSrcFile), pDefines, pInclude, pFunctionName,
                            pProfile, Flags1, pPump, ppShader, ppErrorMsgs, pHResult);
}

HRESULT WINAPI D3DX11CompileFromFileA(LPCSTR pSrcFile, const D3D10_SHADER_MACRO* pDefines,
                                      LPD3D10INCLUDE pInclude, LPCSTR pFunctionName,
                                      LPCSTR pProfile, UINT Flags1, UINT /*Flags2*/,
                                      ID3DX11ThreadPump* pPump, ID3D10Blob** ppShader,
                                      ID3D10Blob** ppErrorMsgs, HRESULT* pHResult) {
    if (ppShader) *ppShader = nullptr;
    if (ppErrorMsgs) *ppErrorMsgs = nullptr;
    if (!pSrcFile || !pFunctionName || !pProfile || !ppShader)
        return Finish(E_INVALIDARG, pHResult);
    // The narrow name is used byte for byte, with no code page conversion, so it has to be in the
    // encoding the file system uses.
    return CompileNamedFile(pSrcFile, pDefines, pInclude, pFunctionName, pProfile, Flags1, pPump,
                            ppShader, ppErrorMsgs, pHResult);
}

HRESULT WINAPI D3DX11CompileFromMemory(LPCSTR pSrcData, SIZE_T SrcDataLen, LPCSTR pFileName,
                                       const D3D10_SHADER_MACRO* pDefines, LPD3D10INCLUDE pInclude,
                                       LPCSTR pFunctionName, LPCSTR pProfile, UINT Flags1,
                                       UINT /*Flags2*/, ID3DX11ThreadPump* pPump,
                                       ID3D10Blob** ppShader, ID3D10Blob** ppErrorMsgs,
                                       HRESULT* pHResult) {
    if (ppShader) *ppShader = nullptr;
    if (ppErrorMsgs) *ppErrorMsgs = nullptr;
    // Null data is accepted only with length 0, which compiles as empty text; a null pointer with
    // a length would be read from below.
    if ((!pSrcData && SrcDataLen > 0) || !pFunctionName || !pProfile || !ppShader)
        return Finish(E_INVALIDARG, pHResult);
    // Without a name, messages carry an empty one; a std::string cannot be built from null.
    const std::string name = pFileName ? pFileName : "";
    if (pPump) {
        gw::d3dx::ReturnText(name + ": thread pumps are not supported\n", ppErrorMsgs);
        return Finish(E_NOTIMPL, pHResult);
    }
    // The "" stands in only when SrcDataLen is 0, as the check above guarantees, so its length is
    // never overrun.
    std::string text(pSrcData ? pSrcData : "", SrcDataLen);
    // A caller may count the terminator in the length: "abc" passed with length 4 is cut back to 3
    // characters. The search runs from the front, so the text ends at the first zero even if more
    // bytes follow.
    if (const size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    return Finish(gw::d3dx::CompileText(std::move(text), name, pDefines, pInclude, pFunctionName,
                                        pProfile, Flags1, ppShader, ppErrorMsgs),
                  pHResult);
}
