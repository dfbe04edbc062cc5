// Shader compilation with its error box, shared by the quad shaders and the ray kernel.
#include "app/compile_error_box.h"

#include <d3dx11.h>

#include <string>

void ShowCompileError(ID3D10Blob* errors, const char* fileName) {
    std::string text;
    if (errors != nullptr && errors->GetBufferSize() > 0) {
        const char* begin = static_cast<const char*>(errors->GetBufferPointer());
        // The blob holds a zero-terminated text; stop at the terminator or the blob's end.
        const size_t size = errors->GetBufferSize();
        size_t length = 0;
        while (length < size && begin[length] != '\0') ++length;
        text.assign(begin, length);
    }
    if (text.empty())
        text = std::string(fileName) + ": could not be compiled (no compiler message)";
    MessageBoxA(nullptr, text.c_str(), nullptr, MB_OK);
}

ID3D10Blob* CompileShowingErrors(const wchar_t* wideFileName, const char* fileName,
                                 const char* entry, const char* profile, UINT flags) {
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    const HRESULT hr = D3DX11CompileFromFileW(wideFileName, nullptr, nullptr, entry, profile, flags,
                                              0, nullptr, &code, &errors, nullptr);
    if (FAILED(hr)) {
        if (code != nullptr) code->Release();
        ShowCompileError(errors, fileName);
        if (errors != nullptr) errors->Release();
        return nullptr;
    }
    if (errors != nullptr) errors->Release();
    return code;
}
