// Which cbuffers of a source place their members with packoffset: the layout pass keeps the
// front end's offsets for those.
#pragma once

#include <set>
#include <string>

namespace gw::d3dx {

// Adds to *names the name of every cbuffer (or tbuffer) in text whose body uses packoffset.
// Comments and string literals are skipped; macros are not expanded.
void FindUserPackedBuffers(const std::string& text, std::set<std::string>* names);

}  // namespace gw::d3dx
