// The cbuffers named before a body that says packoffset, over the shared token scan (macros
// are not expanded: a preprocessor line's words count as any others).
#include "d3dx/packoffset_scan.h"

#include "d3dx/hlsl_tokens.h"

namespace gw::d3dx {

void FindUserPackedBuffers(const std::string& text, std::set<std::string>* names) {
    enum class State { Outside, AfterKeyword, Named, Inside } state = State::Outside;
    std::string current;
    int depth = 0;
    HlslScanner scanner(text);
    for (HlslToken t; scanner.Next(&t);) {
        if (t.IsWord()) {
            if (state == State::Outside && (t.Is("cbuffer") || t.Is("tbuffer"))) {
                state = State::AfterKeyword;
            } else if (state == State::AfterKeyword) {
                current = t.text;
                state = State::Named;
            } else if (state == State::Inside && t.Is("packoffset")) {
                names->insert(current);
            }
        } else if (t.Is("{")) {
            if (state == State::Named) {
                state = State::Inside;
                depth = 0;
            }
            if (state == State::Inside) ++depth;
        } else if (t.Is("}") && state == State::Inside && --depth == 0) {
            state = State::Outside;
        } else if (t.Is(";") && state != State::Inside) {
            state = State::Outside;  // "cbuffer" used as something else
        }
    }
}

}  // namespace gw::d3dx
