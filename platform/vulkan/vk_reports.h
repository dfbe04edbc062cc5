// The back end's side of gpu/reports.h: hands a line to the sink the front end installed.
#pragma once

#include "gpu/reports.h"

namespace gw::vk {

void Report(gpu::ReportKind kind, const std::string& line);

}  // namespace gw::vk
