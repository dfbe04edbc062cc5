// Byte-address buffers in the module. glslang makes a ByteAddressBuffer the same module as a
// StructuredBuffer<uint> and says nothing of which was written; only its tree knows. The
// front end marks such variables with the user type newer glslang writes itself
// (UserTypeGOOGLE "byteaddressbuffer" or "rwbyteaddressbuffer"), so that reflection can tell
// them from structured buffers; the compiler strips the marks with the other HLSL decorations.
#pragma once

#include <cstdint>
#include <vector>

namespace glslang {
class TIntermediate;
}

namespace gw::d3dx {

// Adds the mark to each storage-buffer variable of the module named as a byte-address buffer
// of the linked tree.
void MarkByteAddressBuffers(const glslang::TIntermediate& tree, std::vector<uint32_t>* spirv);

// The user type of a byte-address buffer, read only or read-write.
constexpr const char* kByteAddressUserType = "byteaddressbuffer";
constexpr const char* kReadWriteByteAddressUserType = "rwbyteaddressbuffer";

}  // namespace gw::d3dx
