// bench/compile: how long the program's shader compiles take. The first compile in a process
// pays for starting the compile server and glslang's built-in symbol tables; later ones show
// the per-shader cost, for the ray kernel at the default level and at optimisation level 3 (the
// SPIR-V optimiser), what running glslang in the compile server costs against running it in
// this one, a compile found in the memo or read from the shader cache against one compiled,
// and the dialect's source pass on each shipped shader. Compiles are timed with the memo
// emptied and the cache off, except where the figure is the cache's. Prints medians in
// milliseconds and ratios.
//   compile [SHADER_DIR] [REPEATS]    (default: the source tree's shaders/, 25 repeats)
#include <d3dx11.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <fstream>
#include <sstream>
#include <vector>

#include "d3dx/compile_cache.h"
#include "d3dx/glslang_front_end.h"
#include "d3dx/hlsl_dialect.h"

namespace {

// One row of the table of compiles to time. The pointers refer to string literals, and `file` is
// relative, so it resolves only after main has made the shader directory current.
struct Job {
    const char* label;
    const wchar_t* file;
    const char* entry;
    const char* profile;
    UINT flags;
};

// One compile, in milliseconds; exits when it fails, since a figure for a failure means nothing.
double CompileOnce(const Job& job, size_t* codeBytes = nullptr, bool forget = true) {
    if (forget) gw::d3dx::ForgetMemo();
    ID3D10Blob* code = nullptr;
    ID3D10Blob* errors = nullptr;
    const auto start = std::chrono::steady_clock::now();
    const HRESULT hr = D3DX11CompileFromFileW(job.file, nullptr, nullptr, job.entry, job.profile,
                                              job.flags, 0, nullptr, &code, &errors, nullptr);
    const auto stop = std::chrono::steady_clock::now();
    if (FAILED(hr)) {
        std::fprintf(stderr, "%s failed: %s\n", job.label,
                     errors ? static_cast<const char*>(errors->GetBufferPointer()) : "");
        std::exit(1);
    }
    if (codeBytes) *codeBytes = code->GetBufferSize();
    code->Release();
    if (errors) errors->Release();
    return std::chrono::duration<double, std::milli>(stop - start).count();
}

// Takes a copy, so the caller's samples keep their order. The list must not be empty. An even
// count yields the upper of the two middle values: 25 samples give index 12, 4 samples give index
// 2.
double Median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    std::filesystem::path dir = argc > 1 ? argv[1] : GLINTWORK_SHADER_DIR;
    const int repeats = argc > 2 ? std::max(1, std::atoi(argv[2])) : 25;
    std::filesystem::current_path(dir);
    setenv("GLINTWORK_SHADER_CACHE", "0", 1);

    const Job kernel{"ComputeRay.hlsl CS cs_5_0, OPTIMIZATION_LEVEL3", L"ComputeRay.hlsl", "CS",
                     "cs_5_0", D3DCOMPILE_OPTIMIZATION_LEVEL3};
    const Job kernelPlain{"ComputeRay.hlsl CS cs_5_0, flags 0 (as shipped)", L"ComputeRay.hlsl",
                          "CS", "cs_5_0", 0};
    const Job others[] = {
        {"SimpleTex.hlsl VS vs_5_0, flags 5", L"SimpleTex.hlsl", "VS", "vs_5_0", 5},
        {"SimpleTex.hlsl PS ps_5_0, flags 5", L"SimpleTex.hlsl", "PS", "ps_5_0", 5},
        {"MESH.hlsl VS vs_4_0, flags 0", L"MESH.hlsl", "VS", "vs_4_0", 0},
        {"MESH.hlsl PS ps_4_0, flags 0", L"MESH.hlsl", "PS", "ps_4_0", 0},
    };

    size_t optimisedBytes = 0, plainBytes = 0;
    const double first = CompileOnce(kernelPlain, &plainBytes);
    std::printf("first compile in the process (%s): %.2f ms\n", kernelPlain.label, first);

    std::vector<double> optimised, plain;
    for (int i = 0; i < repeats; ++i) {
        optimised.push_back(CompileOnce(kernel, &optimisedBytes));
        plain.push_back(CompileOnce(kernelPlain, &plainBytes));
    }
    const double optimisedMs = Median(optimised), plainMs = Median(plain);
    std::printf("later compiles, median of %d:\n", repeats);
    std::printf("  %-48s %8.2f ms  %7zu bytes\n", kernel.label, optimisedMs, optimisedBytes);
    std::printf("  %-48s %8.2f ms  %7zu bytes\n", kernelPlain.label, plainMs, plainBytes);
    std::printf("  level 3 against flags 0: x%.2f the time, x%.2f the size\n", optimisedMs / plainMs,
                static_cast<double>(optimisedBytes) / static_cast<double>(plainBytes));
    double startup = first;
    for (const Job& job : others) {
        std::vector<double> times;
        for (int i = 0; i < repeats; ++i) times.push_back(CompileOnce(job));
        std::printf("  %-48s %8.2f ms\n", job.label, Median(times));
        startup += Median(times);  // each model asks for MESH.hlsl; the memo compiles it once
    }
    gw::d3dx::HlslSource source;
    source.fileName = "ComputeRay.hlsl";
    source.entryPoint = "CS";
    source.profile = "cs_5_0";
    std::ostringstream text;
    text << std::ifstream("ComputeRay.hlsl").rdbuf();
    source.text = text.str();
    std::vector<double> inProcess, isolated;
    for (int i = 0; i < repeats; ++i) {
        auto t0 = std::chrono::steady_clock::now();
        gw::d3dx::RunGlslang(source, gw::shader::Stage::Compute);
        auto t1 = std::chrono::steady_clock::now();
        gw::d3dx::RunGlslangIsolated(source, gw::shader::Stage::Compute);
        auto t2 = std::chrono::steady_clock::now();
        inProcess.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        isolated.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
    }
    std::printf(
        "glslang front end for the kernel: %.2f ms in this process, %.2f ms in the compile server "
        "(x%.2f)\n",
        Median(inProcess), Median(isolated), Median(isolated) / Median(inProcess));
    // The same compile again: from the memo, and from a shader cache in a scratch folder.
    char folder[] = "/tmp/glintwork-compile-bench-XXXXXX";
    if (mkdtemp(folder)) {
        setenv("GLINTWORK_SHADER_CACHE", folder, 1);
        CompileOnce(kernelPlain);  // written
        std::vector<double> memo, cache, compiled;
        for (int i = 0; i < repeats; ++i) {
            memo.push_back(CompileOnce(kernelPlain, nullptr, false));
            cache.push_back(CompileOnce(kernelPlain));
        }
        setenv("GLINTWORK_SHADER_CACHE", "0", 1);
        for (int i = 0; i < repeats; ++i) compiled.push_back(CompileOnce(kernelPlain));
        std::printf("the kernel again: %.3f ms from the memo, %.2f ms from the shader cache, "
                    "%.2f ms compiled (cache x%.3f of a compile)\n",
                    Median(memo), Median(cache), Median(compiled), Median(cache) / Median(compiled));
        std::filesystem::remove_all(folder);
    }
    // The dialect's source pass, which every compile runs before the front end.
    for (const char* file : {"ComputeRay.hlsl", "SimpleTex.hlsl", "MESH.hlsl"}) {
        std::ostringstream fileText;
        fileText << std::ifstream(file).rdbuf();
        const std::string original = fileText.str();
        std::vector<double> times;
        size_t changed = 0;
        for (int i = 0; i < repeats * 4; ++i) {
            std::string warnings;
            const auto t0 = std::chrono::steady_clock::now();
            const std::string rewritten = gw::d3dx::RewriteHlslDialect(original, file, &warnings);
            const auto t1 = std::chrono::steady_clock::now();
            changed += rewritten != original;
            times.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
        }
        std::printf("dialect source pass on %-16s %7.3f ms (%zu bytes, %s)\n", file, Median(times),
                    original.size(), changed ? "rewritten" : "left as it is");
    }
    std::printf("all start-up compiles with an empty shader cache (kernel first, MESH.hlsl once): "
                "about %.1f ms\n", startup);
    return 0;
}
