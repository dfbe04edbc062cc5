// Matrix forms that glslang's parser refuses before the integer matrix lowering sees its tree:
// a cast of a comparison of matrices written in place. The source pass turns such a cast into
// a call of a function whose name is as long as the cast, and the preamble defines those
// functions, so that no line or column of a message moves.
#pragma once

#include <string>

namespace gw::d3dx {

// In a text that names an int, uint or bool matrix type (written RxC): "(uint2x2)(m >= 1)"
// becomes "_uint2x2_(m >= 1)", for int, uint, bool and float matrix types, when the
// parenthesised expression holds a comparison at its own level.
std::string RewriteMatrixForms(const std::string& text);

// The functions the rewritten forms call. Empty when the text calls none.
std::string MatrixFormFunctions(const std::string& text);

}  // namespace gw::d3dx
