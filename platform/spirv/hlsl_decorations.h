// HLSL semantics and user types ride in decorations of their own (UserSemantic,
// UserTypeGOOGLE, HlslCounterBufferGOOGLE). Reflection reads them; the driver has no use for
// them.
#pragma once

#include "spirv/module.h"

namespace gw::spirv {

// Removes the HLSL-only decorations (semantics, counter buffers, user types) and their
// extensions: once reflected they are no use to the driver, and the validation layer objects
// to them unless an extra device extension is enabled.
void StripHlslDecorations(Module* module);

}  // namespace gw::spirv
