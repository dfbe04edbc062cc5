// The HLSL file behind D3DX11CompileFromFileW, read alike by the Linux build (for glslang) and
// the Windows build (for the platform's compiler), so that a file that cannot be opened gives
// the same status and text in both.
#pragma once

#include <filesystem>
#include <string>

namespace gw::d3dx {

// The whole file as bytes, a leading UTF-8 byte-order mark dropped. False when it cannot be
// opened or read; the caller then answers D3D11_ERROR_FILE_NOT_FOUND with CannotOpenText.
bool ReadShaderSourceFile(const std::filesystem::path& path, std::string* text);

// The error text for a source file that cannot be opened, naming it as the caller did.
std::string CannotOpenText(const std::string& fileName);

}  // namespace gw::d3dx
