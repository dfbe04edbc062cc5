// D3DCompile and D3DCompileFromFile: the compiler's own entry points, over the same compile
// as the D3DX11 calls.
#include <d3dcompiler.h>

#include <cstring>
#include <string>

#include "d3dx/compile_call.h"
#include "d3dx/shader_source_file.h"
#include "text/utf8.h"

// Offers the same compile from memory or from a file: each call clears its outputs, checks its
// arguments, gets the source into a string and ends in gw::d3dx::CompileText. The HRESULT is the
// only status returned, and Flags2 is ignored.
HRESULT WINAPI D3DCompile(LPCVOID pSrcData, SIZE_T SrcDataSize, LPCSTR pSourceName,
                          const D3D_SHADER_MACRO* pDefines, ID3DInclude* pInclude,
                          LPCSTR pEntrypoint, LPCSTR pTarget, UINT Flags1, UINT /*Flags2*/,
                          ID3DBlob** ppCode, ID3DBlob** ppErrorMsgs) {
    // Done before the argument check: later failures may write neither pointer, and the caller
    // must not find an old one there.
    if (ppCode) *ppCode = nullptr;
    if (ppErrorMsgs) *ppErrorMsgs = nullptr;
    if ((!pSrcData && SrcDataSize > 0) || !pEntrypoint || !pTarget || !ppCode) return E_INVALIDARG;
    // The copy is needed because CompileText takes ownership of the text and may strip its first
    // bytes; the caller's buffer stays unchanged.
    std::string text(static_cast<const char*>(pSrcData), SrcDataSize);
    // Text handed over with its terminator ends there.
    if (const size_t zero = text.find('\0'); zero != std::string::npos) text.resize(zero);
    return gw::d3dx::CompileText(std::move(text), pSourceName ? pSourceName : "", pDefines,
                                 pInclude, pEntrypoint, pTarget, Flags1, ppCode, ppErrorMsgs);
}

HRESULT WINAPI D3DCompileFromFile(LPCWSTR pFileName, const D3D_SHADER_MACRO* pDefines,
                                  ID3DInclude* pInclude, LPCSTR pEntrypoint, LPCSTR pTarget,
                                  UINT Flags1, UINT /*Flags2*/, ID3DBlob** ppCode,
                                  ID3DBlob** ppErrorMsgs) {
    if (ppCode) *ppCode = nullptr;
    if (ppErrorMsgs) *ppErrorMsgs = nullptr;
    if (!pFileName || !pEntrypoint || !pTarget || !ppCode) return E_INVALIDARG;
    const std::string fileName = gw::text::Utf8FromWide(pFileName);  // file names are UTF-8 bytes
    std::string text;
    // A file that cannot be read never reaches the compiler, so its error text is made here, and
    // *ppCode stays null.
    if (!gw::d3dx::ReadShaderSourceFile(fileName, &text)) {
        gw::d3dx::ReturnText(gw::d3dx::CannotOpenText(fileName), ppErrorMsgs);
        return D3D11_ERROR_FILE_NOT_FOUND;
    }
    return gw::d3dx::CompileText(std::move(text), fileName, pDefines, pInclude, pEntrypoint,
                                 pTarget, Flags1, ppCode, ppErrorMsgs);
}
