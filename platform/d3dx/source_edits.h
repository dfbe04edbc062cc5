// Edits of a source text by byte offsets, made all at once: what the source passes write
// their rewrites as, so that each reads the text it was given and not its own changes.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace gw::d3dx {

// text[begin, end) becomes replacement.
struct SourceEdit {
    size_t begin;
    size_t end;
    std::string replacement;
};

// The text with the edits made, in the order of their beginnings (those at one place in the
// order given). An edit that begins inside an earlier one is left out.
std::string ApplyEdits(const std::string& text, std::vector<SourceEdit> edits);

// Only the line ends of text[begin, end): what stays where a declaration is taken away, so
// that the lines after it keep their numbers.
std::string NewlinesOf(const std::string& text, size_t begin, size_t end);

}  // namespace gw::d3dx
