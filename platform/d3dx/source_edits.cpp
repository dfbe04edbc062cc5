// One copy of the text, its unchanged runs and the replacements in turn.
#include "d3dx/source_edits.h"

#include <algorithm>

namespace gw::d3dx {

std::string ApplyEdits(const std::string& text, std::vector<SourceEdit> edits) {
    std::stable_sort(edits.begin(), edits.end(),
                     [](const SourceEdit& a, const SourceEdit& b) { return a.begin < b.begin; });
    std::string out;
    out.reserve(text.size() + 64);
    size_t at = 0;
    for (const SourceEdit& e : edits) {
        if (e.begin < at) continue;  // overlaps an earlier edit: left as it was
        out.append(text, at, e.begin - at);
        out += e.replacement;
        at = e.end;
    }
    out.append(text, at, std::string::npos);
    return out;
}

std::string NewlinesOf(const std::string& text, size_t begin, size_t end) {
    return std::string(
        static_cast<size_t>(std::count(text.begin() + begin, text.begin() + end, '\n')), '\n');
}

}  // namespace gw::d3dx
