// Compile-error display shared by the quad shaders and the ray kernel.
#include "present/compile_error_box.h"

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
