// Matrix forms that glslang's parser refuses before the integer matrix lowering sees its tree:
// a cast of a comparison of matrices written in place, and all()/any() of one. The source pass
// turns them into calls of functions the preamble defines, with names as long as what they
// replace (or blanks taken to make up), so that no line or column of a message moves.
#pragma once

#include <string>

namespace gw::d3dx {

// In a text that names an int, uint or bool matrix type (written RxC): "(uint2x2)(m >= 1)"
// becomes "_uint2x2_(m >= 1)", for int, uint, bool and float matrix types, when the
// parenthesised expression holds a comparison at its own level; "all(m >= 1)" becomes
// "_al22(m>=1)" ("_an" for any) when a side of the comparison is a name declared as a 2x2
// matrix.
std::string RewriteMatrixForms(const std::string& text);

// The functions the rewritten forms call. Empty when the text calls none.
std::string MatrixFormFunctions(const std::string& text);

}  // namespace gw::d3dx
