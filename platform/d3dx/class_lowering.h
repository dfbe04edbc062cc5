// Interfaces and classes, lowered to what glslang's HLSL front end takes: structs with member
// functions. Every line stays where it was (text that moves is put back at its own line
// number with #line), so messages point at the user's lines.
#pragma once

#include <string>

namespace gw::d3dx {

// The rewritten source; the text itself when it declares no class or interface.
//  - "interface I { ... };" is removed, its methods kept as what a class must define;
//  - "class C : Base, I { ... };" becomes "struct C { ... };" holding the base class's members
//    and methods first (those it overrides left out), then its own;
//  - a method defined out of its class ("float3 C::M(...) { ... }") moves into the class, in
//    place of its declaration there;
//  - a function with a parameter of interface type is written once for each class that
//    implements it, so that a call binds to the class of its argument;
//  - a local variable of interface type takes the class of what it is given.
// What cannot be known at compile time (an interface variable at file scope, in a cbuffer or
// a struct: dynamic linkage) and a class that lacks a method of its interface are refused,
// one line each in the platform's form appended to *messages, naming fileName.
std::string LowerClasses(const std::string& text, const std::string& fileName,
                         std::string* messages);

// True when messages (as LowerClasses or the rest of the dialect pass wrote them) hold an
// error: the compile stops there.
bool HasDialectError(const std::string& messages);

}  // namespace gw::d3dx
