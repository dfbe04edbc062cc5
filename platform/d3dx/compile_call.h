// What every compile entry point shares once it has the source text: the macros, the include
// handler, the compile itself, and the code and error blobs handed back.
#pragma once

#include <d3dcompiler.h>

#include <string>

namespace gw::d3dx {

// Compiles entry of text under profile. On failure, and on success with warnings, *errors gets
// the compiler's text (zero-terminated). Returns S_OK or E_FAIL.
HRESULT CompileText(std::string text, const std::string& name, const D3D_SHADER_MACRO* defines,
                    ID3DInclude* include, const char* entry, const char* profile, UINT flags1,
                    ID3DBlob** code, ID3DBlob** errors);

// The compiler's text as an error blob, with its terminating zero; nothing for "".
void ReturnText(const std::string& text, ID3DBlob** errors);

}  // namespace gw::d3dx
