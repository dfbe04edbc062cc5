// The one sink for the back end's lines; an atomic, since the validation layer may call from
// a driver thread.
#include "vulkan/vk_reports.h"

#include <atomic>

namespace gw {
namespace {
std::atomic<gpu::ReportSink> sink{nullptr};
}  // namespace

void gpu::SetReportSink(ReportSink s) { sink.store(s); }

void vk::Report(gpu::ReportKind kind, const std::string& line) {
    if (gpu::ReportSink s = sink.load()) s(kind, line);
}

}  // namespace gw
