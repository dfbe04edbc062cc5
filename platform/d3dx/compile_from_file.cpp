// D3DX11CompileFromFileW: reads an HLSL file relative to the working directory, compiles one
// entry point and hands back the compiled-shader container as a code blob; the compiler's text
// (errors, or warnings of a successful compile) comes back as a zero-terminated error blob.
#include <d3dx11.h>

#include <string>

#include "d3dx/blob.h"
#include "d3dx/hlsl_compiler.h"
#include "d3dx/shader_source_file.h"
#include "shader/shader_blob.h"
#include "text/utf8.h"

namespace {

void ReturnText(const std::string& text, ID3D10Blob** errors) {
    if (!errors || text.empty()) return;
    gw::CreateBlob(text.c_str(), text.size() + 1, errors);  // with the terminating zero
}

HRESULT Finish(HRESULT hr, HRESULT* result) {
    if (result) *result = hr;
    return hr;
}

}  // namespace

HRESULT WINAPI D3DX11CompileFromFileW(LPCWSTR pSrcFile, const D3D10_SHADER_MACRO* pDefines,
                                      LPD3D10INCLUDE pInclude, LPCSTR pFunctionName,
                                      LPCSTR pProfile, UINT Flags1, UINT /*Flags2*/,
                                      ID3DX11ThreadPump* pPump, ID3D10Blob** ppShader,
                                      ID3D10Blob** ppErrorMsgs, HRESULT* pHResult) {
    if (ppShader) *ppShader = nullptr;
    if (ppErrorMsgs) *ppErrorMsgs = nullptr;
    if (!pSrcFile || !pFunctionName || !pProfile || !ppShader)
        return Finish(E_INVALIDARG, pHResult);
    const std::string fileName = gw::text::Utf8FromWide(pSrcFile);  // file names are UTF-8 bytes
    if (pInclude || pPump) {
        ReturnText(fileName + ": include handlers and thread pumps are not supported\n",
                   ppErrorMsgs);
        return Finish(E_NOTIMPL, pHResult);
    }

    gw::d3dx::HlslSource source;
    source.fileName = fileName;
    source.entryPoint = pFunctionName;
    source.profile = pProfile;
    source.flags = Flags1;
    for (const D3D10_SHADER_MACRO* macro = pDefines; macro && macro->Name; ++macro) {
        source.defines += std::string("#define ") + macro->Name + " " +
                          (macro->Definition ? macro->Definition : "") + "\n";
    }
    // The UTF-8 name as the path: file names are bytes here.
    if (!gw::d3dx::ReadShaderSourceFile(fileName, &source.text)) {
        ReturnText(gw::d3dx::CannotOpenText(fileName), ppErrorMsgs);
        return Finish(D3D11_ERROR_FILE_NOT_FOUND, pHResult);
    }

    gw::d3dx::HlslResult compiled = gw::d3dx::CompileHlsl(source);
    ReturnText(compiled.messages, ppErrorMsgs);
    if (!compiled.succeeded) return Finish(E_FAIL, pHResult);
    const std::vector<uint8_t> bytes = gw::shader::SerializeShaderBlob(compiled.info);
    const HRESULT hr = gw::CreateBlob(bytes.data(), bytes.size(), ppShader);
    return Finish(FAILED(hr) ? hr : S_OK, pHResult);
}
