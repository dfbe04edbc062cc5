// glintwork-compile-text: compiles one entry of an HLSL file with the Windows build's
// D3DX11CompileFromFileW and writes the compiler's text to standard output unchanged; exit code
// 0 when it compiled, 1 when not. Run under Wine, it tells the Wine tests what the platform's
// compiler says, so that they expect exactly that in the program's message box.
//   glintwork-compile-text FILE ENTRY PROFILE FLAGS
#include <windows.h>

#include <d3dx11.h>

#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    if (argc != 5) {
        std::fprintf(stderr, "usage: glintwork-compile-text FILE ENTRY PROFILE FLAGS\n");
        return 2;
    }
    const std::string narrow = argv[1];
    const std::wstring file(narrow.begin(), narrow.end());  // the tests' names are ASCII
    const UINT flags = static_cast<UINT>(std::strtoul(argv[4], nullptr, 0));
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    const HRESULT hr = D3DX11CompileFromFileW(file.c_str(), nullptr, nullptr, argv[2], argv[3],
                                              flags, 0, nullptr, &code, &errors, nullptr);
    _setmode(_fileno(stdout), _O_BINARY);  // the text's line ends as the compiler wrote them
    if (errors != nullptr) {
        const char* text = static_cast<const char*>(errors->GetBufferPointer());
        std::fwrite(text, 1, strnlen(text, errors->GetBufferSize()), stdout);
        errors->Release();
    }
    if (code != nullptr) code->Release();
    return SUCCEEDED(hr) ? 0 : 1;
}
