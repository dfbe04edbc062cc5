// Lines the back end has to say outside the answer of a call: the validation layer's messages,
// and a fallback it takes while the call itself succeeds. Failures of a call are not sent
// here: they come back as false or null plus one line in *error. The front end installs the
// one sink that writes these lines; until it does, they are dropped.
#pragma once

#include <string>

namespace gw::gpu {

enum class ReportKind {
    Notice,      // something the layer chose to do instead, e.g. a pipeline variant it skipped
    Validation,  // a message of the API's validation layer, word for word
};

using ReportSink = void (*)(ReportKind kind, const std::string& line);

// Process-wide, as the validation layer's messages are (one instance serves every device).
void SetReportSink(ReportSink sink);

}  // namespace gw::gpu
