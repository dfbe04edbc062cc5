// A program that compiles each named file once (CS under cs_5_0, the standard include handler)
// and prints, per file, its result and where the answer came from, for the shader cache's
// tests of several processes (a failed compile's text goes to stderr):
//   hr=0x00000000 memo=0 cache=1 compiled=0
#include <d3dcompiler.h>

#include <cstdio>
#include <string>

#include "d3dx/compile_cache.h"

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        const std::wstring wide(name.begin(), name.end());
        ID3DBlob* code = nullptr;
        ID3DBlob* errors = nullptr;
        const gw::d3dx::CompileCounts before = gw::d3dx::CompileCountsNow();
        const HRESULT hr = D3DCompileFromFile(wide.c_str(), nullptr,
                                              D3D_COMPILE_STANDARD_FILE_INCLUDE, "CS", "cs_5_0", 0,
                                              0, &code, &errors);
        const gw::d3dx::CompileCounts after = gw::d3dx::CompileCountsNow();
        std::printf("hr=0x%08x memo=%llu cache=%llu compiled=%llu\n", static_cast<unsigned>(hr),
                    static_cast<unsigned long long>(after.memo - before.memo),
                    static_cast<unsigned long long>(after.cache - before.cache),
                    static_cast<unsigned long long>(after.compiled - before.compiled));
        if (code) code->Release();
        if (errors) {
            if (FAILED(hr)) std::fprintf(stderr, "%s", static_cast<const char*>(errors->GetBufferPointer()));
            errors->Release();
        }
    }
    return 0;
}
