// Reading an HLSL source file for D3DX11CompileFromFileW, shared by both builds.
#include "d3dx/shader_source_file.h"

#include <fstream>
#include <sstream>

namespace gw::d3dx {

bool ReadShaderSourceFile(const std::filesystem::path& path, std::string* text) {
    std::ifstream file(path, std::ios::binary);
    if (!file) return false;
    std::ostringstream contents;
    contents << file.rdbuf();
    if (file.bad()) return false;
    *text = contents.str();
    if (text->compare(0, 3, "\xEF\xBB\xBF") == 0) text->erase(0, 3);
    return true;
}

std::string CannotOpenText(const std::string& fileName) {
    return fileName + ": cannot open file\n";
}

}  // namespace gw::d3dx
