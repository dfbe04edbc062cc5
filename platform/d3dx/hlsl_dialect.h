// The platform's HLSL spellings that glslang's HLSL front end lacks, rewritten into ones it
// takes before it sees the source. Every line stays where it was (a moved declaration is put
// back at its own line number with #line), so messages point at the user's lines.
#pragma once

#include <string>

namespace gw::d3dx {

// The rewritten source. What the rewrite says, as the platform's compiler says it (the
// loop-variable warning), is appended to *warnings, one line each, naming fileName.
//  - "unsigned int" (and unsigned intN, intNxM) becomes uint...
//  - a static declaration inside a cbuffer or tbuffer moves to just after the buffer, where
//    it may read the buffer's members;
//  - a cast to an array of one to four scalars, "(uint[4])uint4(...)", becomes a call of a
//    function made for it, defined before the declaration that holds the first such cast;
//  - "#pragma once" puts the file between a guard named for fileName;
//  - the value arguments of a byte-address buffer's Interlocked* methods become uint(...), and
//    InterlockedCompareStore becomes InterlockedCompareExchange into a static of the file's;
//  - a variable declared in a for header and used after the loop is declared before the loop
//    instead, as the platform keeps it in the enclosing scope; a later loop of that block that
//    declares it again reuses it, with the platform's warning X3078.
std::string RewriteHlslDialect(const std::string& text, const std::string& fileName,
                               std::string* warnings);

}  // namespace gw::d3dx
