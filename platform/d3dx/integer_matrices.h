// Integer and bool matrices. glslang parses intRxC, uintRxC and boolRxC but turns them into
// SPIR-V matrices of integer vectors, which SPIR-V does not have, and cannot generate most
// operations on them. These run in the front end's child, between linking and SPIR-V
// generation: the tree's integer matrices become arrays of row vectors, and every operation on
// them becomes the same operation row by row.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace glslang {
class TIntermediate;
}

namespace gw::d3dx {

// Rewrites the integer and bool matrices of a linked tree. Members of constant and structured
// buffers keep the memory of a float matrix of the same shape (the platform packs both alike)
// and are reinterpreted where they are read or written. Returns false after appending an error
// in glslang's form ("ERROR: file:line: 'construct' : ...") for an operation it cannot lower.
// heldMembers gets one mark per such member (kIntegerMatrixMark, then "struct member type").
bool LowerIntegerMatrices(glslang::TIntermediate& tree, const std::string& fileName,
                          std::string* log, std::vector<std::string>* heldMembers);

// The marks go into the module as OpModuleProcessed strings, which drivers ignore, so that
// reflection reports those members as the integer matrices they hold.
constexpr const char* kIntegerMatrixMark = "integer matrix held as float: ";
void AddIntegerMatrixMarks(std::vector<uint32_t>* spirv, const std::vector<std::string>& marks);

// HLSL functions put before a source that names integer matrix types: mul() for those shapes,
// which glslang's own mul() takes only in float. "" when the source names none.
std::string IntegerMatrixFunctions(const std::string& text);

}  // namespace gw::d3dx
