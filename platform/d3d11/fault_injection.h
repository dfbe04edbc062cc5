// Internal side of gw::hooks::InjectFailure: every Create*, Map and Present asks here first.
#pragma once

namespace gw::d3d11 {

// True when a failure was injected for `operation` (on `target`, or on any object) and
// consumes one count of it.
bool ShouldInjectFailure(const char* operation, const void* target = nullptr);

}  // namespace gw::d3d11
