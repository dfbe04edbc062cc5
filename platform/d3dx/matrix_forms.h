// Matrix forms that glslang's parser refuses before the integer matrix lowering sees its tree:
// a cast of a comparison of matrices written in place, all()/any() of one, && and || on bool
// matrices, ?: with a bool matrix condition, and countbits, reversebits and firstbit* of an
// integer matrix. The source pass turns them into operators or calls of functions the preamble
// defines, as long as what they replace where it can (blanks taken to make up), so that no
// line of a message moves, nor its column where it can.
#pragma once

#include <string>

namespace gw::d3dx {

// In a text that names an int, uint or bool matrix type (written RxC): "(uint2x2)(m >= 1)"
// becomes "_uint2x2_(m >= 1)", for int, uint, bool and float matrix types, when the
// parenthesised expression holds a comparison at its own level; "all(m >= 1)" becomes
// "_al22(m>=1)" ("_an" for any) when a side of the comparison is a name declared as a 2x2
// matrix; "b && c" becomes "b &  c" (and || "| ") when an operand is a bool matrix; and
// "= b ? x : y" becomes "= _s22(b,x,y)" when b is declared a bool2x2; "countbits(m)" becomes
// "_cb22    (m)" when m is declared an int or uint 2x2.
std::string RewriteMatrixForms(const std::string& text);

// The functions the rewritten forms call. Empty when the text calls none.
std::string MatrixFormFunctions(const std::string& text);

}  // namespace gw::d3dx
