// The shared end of D3DCompile, D3DCompileFromFile and the D3DX11 compile calls.
#include "d3dx/compile_call.h"

#include "d3dx/blob.h"
#include "d3dx/hlsl_compiler.h"
#include "shader/shader_blob.h"

namespace gw::d3dx {

// Turns source text and the caller's options into one HlslSource, compiles it and wraps the
// results as blobs. CompileText passes entry and profile straight on, so callers must have ruled
// out null; they also clear *code, which a failed compile leaves untouched.
void ReturnText(const std::string& text, ID3DBlob** errors) {
    if (!errors || text.empty()) return;
    gw::CreateBlob(text.c_str(), text.size() + 1, errors);
}

HRESULT CompileText(std::string text, const std::string& name, const D3D_SHADER_MACRO* defines,
                    ID3DInclude* include, const char* entry, const char* profile, UINT flags1,
                    ID3DBlob** code, ID3DBlob** errors) {
    HlslSource source;
    source.fileName = name;
    source.entryPoint = entry;
    source.profile = profile;
    source.flags = flags1;
    // The array ends at the first null Name. {"N", "4"} becomes "#define N 4"; a null Definition
    // defines N as empty.
    for (const D3D_SHADER_MACRO* macro = defines; macro && macro->Name; ++macro) {
        source.defines += std::string("#define ") + macro->Name + " " +
                          (macro->Definition ? macro->Definition : "") + "\n";
    }
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    source.text = std::move(text);

    HlslResult compiled = CompileHlsl(source, include);
    // Comes before the success check so that warnings reach the caller too.
    ReturnText(compiled.messages, errors);
    if (!compiled.succeeded) return E_FAIL;
    const std::vector<uint8_t> bytes = shader::SerializeShaderBlob(compiled.info);
    const HRESULT hr = gw::CreateBlob(bytes.data(), bytes.size(), code);
    return FAILED(hr) ? hr : S_OK;
}

}  // namespace gw::d3dx
