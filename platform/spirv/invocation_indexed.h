// Which buffers a kernel reads at an index made from the ids that range over the whole dispatch
// (the dispatch thread id and the group id): data with an element per invocation or per group,
// as large as the dispatch. A guess at the first dispatch's uniform-buffer
// variant, made before anything is bound, leaves those buffers as storage buffers.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

namespace gw::spirv {

// The Binding numbers of buffer variables with an access chain whose index derives from one of
// those ids: through arithmetic, composites, function-local variables and function
// parameters, but not through values read from buffers, comparisons or the conditions of
// selections and branches. Empty for words that do not parse.
std::set<uint32_t> BindingsIndexedByInvocation(const std::vector<uint32_t>& spirv);

}  // namespace gw::spirv
