// Matrix arguments of another element type. The platform's compiler converts a matrix argument
// to its parameter's element type as it converts a vector (a uint2x2 passed to an int2x2
// parameter needs no cast); glslang's parser finds no function for such a call. The source
// pass gives each function with int, uint or bool matrix parameters overloads that take those
// parameters in the other element types (int, uint, float, bool), each casting its arguments
// and calling the function: a call then finds the overload of its arguments' own types, and
// the casts convert as the platform does.
#pragma once

#include <string>

namespace gw::d3dx {

// In a text that names an int, uint or bool matrix type (RxC or matrix<T, R, C>): after the
// closing brace of each function defined at file scope with one or two such parameters, on
// the same line (no line moves), "RET F(uint2x2 m, T x) { return F((int2x2)m, x); }" for each
// other choice of element types in those parameters that the text does not define already.
// Parameters that are out or inout, arrays or have a semantic leave the function alone.
std::string AddMatrixParameterOverloads(const std::string& text);

}  // namespace gw::d3dx
