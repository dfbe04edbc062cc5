// Injected failures for tests and tools: a count per (operation, target) that the Create*,
// Map and Present calls consume before doing their work.
#include "d3d11/fault_injection.h"

#include <glintwork_hooks.h>

#include <mutex>
#include <string>
#include <vector>

namespace gw::d3d11 {
namespace {

struct Injection {
    std::string operation;
    const void* target;
    int count;
};

std::mutex& Lock() {
    static std::mutex m;
    return m;
}
std::vector<Injection>& Injections() {
    static std::vector<Injection> list;
    return list;
}

}  // namespace

bool ShouldInjectFailure(const char* operation, const void* target) {
    std::lock_guard<std::mutex> guard(Lock());
    auto& list = Injections();
    for (auto it = list.begin(); it != list.end(); ++it) {
        if (it->operation != operation) continue;
        if (it->target && it->target != target) continue;
        if (--it->count <= 0) list.erase(it);
        return true;
    }
    return false;
}

}  // namespace gw::d3d11

namespace gw::hooks {

void InjectFailure(const std::string& operation, const void* target, int count) {
    if (count <= 0) return;
    std::lock_guard<std::mutex> guard(d3d11::Lock());
    d3d11::Injections().push_back({operation, target, count});
}

void ClearInjectedFailures() {
    std::lock_guard<std::mutex> guard(d3d11::Lock());
    d3d11::Injections().clear();
}

}  // namespace gw::hooks
