// The stand-in's lines on stderr, each written with one call so that lines from the
// validation layer's threads do not interleave with ours.
#include "d3d11/report.h"

#include "gpu/reports.h"

#include <cstdio>

namespace gw::d3d11 {

void Report(const std::string& what) { std::fprintf(stderr, "glintwork: %s\n", what.c_str()); }

void ReportFailure(const char* call, const std::string& error) {
    std::fprintf(stderr, "glintwork: %s: %s\n", call, error.c_str());
}

void RepeatedReport::operator()(const std::string& what) {
    if (what == last_) return;
    last_ = what;
    Report(what);
}

namespace {
void WriteBackEndLine(gpu::ReportKind kind, const std::string& line) {
    if (kind == gpu::ReportKind::Validation)
        std::fprintf(stderr, "glintwork vulkan validation: %s\n", line.c_str());
    else
        Report(line);
}
}  // namespace

void ListenToBackEnd() { gpu::SetReportSink(WriteBackEndLine); }

}  // namespace gw::d3d11
