// The one place the Direct3D 11 stand-in writes to stderr. Every line starts "glintwork: "
// (the validation layer's messages start "glintwork vulkan validation: "). The calls answer
// with HRESULTs as the platform's do; a line says why where the answer alone would not.
#pragma once

#include <string>

namespace gw::d3d11 {

// "glintwork: <what>"
void Report(const std::string& what);
// "glintwork: <call>: <error>", for a call whose back-end step failed.
void ReportFailure(const char* call, const std::string& error);

// A line for a call that may repeat every frame: said once until something else is said.
class RepeatedReport {
  public:
    void operator()(const std::string& what);
    void Forget() { last_.clear(); }

  private:
    std::string last_;
};

// Makes the back end's own lines (gpu/reports.h) come out here. Idempotent.
void ListenToBackEnd();

}  // namespace gw::d3d11
