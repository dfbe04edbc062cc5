// bench/class_lowering: what lowering interfaces and classes adds to the dialect's source pass
// that every compile runs. For each shipped shader and for a source with interfaces and
// classes (as the compiler tests write them), the whole pass and the class lowering alone are
// timed in alternation, round after round, in one process; medians with their 10th and 90th
// percentiles, and the lowering's share of the pass. It reads files and writes nothing.
//   class_lowering [SHADER_DIR] [ROUNDS]    (default: the source tree's shaders/, 400 rounds)
#include "d3dx/class_lowering.h"
#include "d3dx/hlsl_dialect.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

constexpr const char* kClasses = R"(
interface ILight { float3 Shade(float3 n); };
interface IScaled : ILight { float Strength(); };
class Ambient : ILight { float3 colour; float3 Shade(float3 n) { return colour; } };
class Sun : IScaled {
    float3 dir;
    float power;
    float Strength();
    float3 Shade(float3 n);
    float3 Raw(float3 n) { return max(dot(n, this.dir), 0).xxx; }
};
float Sun::Strength() { return power; }
float3 Sun::Shade(float3 n) { return Raw(n) * Strength(); }
class Dimmed : Sun { float dim; float3 Shade(float3 n) { return Raw(n) * power * dim; } };
class Tinted : Ambient { float3 tint; float3 Shade(float3 n) { return colour * tint; } };
float3 Light(ILight l, float3 n) { return l.Shade(n); }
float3 Both(ILight a, IScaled b, float3 n) { ILight s = b; return a.Shade(n) + s.Shade(n); }
RWStructuredBuffer<float3> o : register(u0);
[numthreads(16, 1, 1)]
void CS(uint3 id : SV_DispatchThreadID) {
    Sun sun; sun.dir = 1; sun.power = 2;
    Dimmed dimmed; dimmed.dir = 1; dimmed.power = 3; dimmed.dim = 0.5;
    Tinted tinted; tinted.colour = 1; tinted.tint = 2;
    ILight chosen = dimmed;
    o[id.x] = Light(sun, 1) + Both(tinted, dimmed, 1) + chosen.Shade(1);
}
)";

struct Spread {
    double median, low, high;
};

Spread Of(std::vector<double> ms) {
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() / 10], ms[ms.size() * 9 / 10]};
}

}  // namespace

int main(int argc, char** argv) {
    const std::string folder = argc > 1 ? argv[1] : GLINTWORK_SHADER_DIR;
    const int rounds = argc > 2 ? std::max(10, std::atoi(argv[2])) : 400;
    std::vector<std::pair<std::string, std::string>> sources;
    for (const char* file : {"ComputeRay.hlsl", "SimpleTex.hlsl", "MESH.hlsl"}) {
        std::ostringstream text;
        text << std::ifstream(folder + "/" + file).rdbuf();
        sources.emplace_back(file, text.str());
    }
    sources.emplace_back("classes (in the bench)", kClasses);
    using Clock = std::chrono::steady_clock;
    for (const auto& [name, text] : sources) {
        std::vector<double> whole, lowering;
        bool changed = false;
        for (int r = 0; r <= rounds; ++r) {  // round 0 warms up
            std::string warnings;
            const auto t0 = Clock::now();
            const std::string pass = gw::d3dx::RewriteHlslDialect(text, name, &warnings);
            const auto t1 = Clock::now();
            std::string messages;
            const std::string lowered = gw::d3dx::LowerClasses(text, name, &messages);
            const auto t2 = Clock::now();
            changed = lowered != text;
            if (r == 0) continue;
            whole.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
            lowering.push_back(std::chrono::duration<double, std::milli>(t2 - t1).count());
        }
        const Spread a = Of(whole), b = Of(lowering);
        std::printf("%-24s %6zu bytes  dialect pass %.4f ms (p10 %.4f, p90 %.4f)  class lowering "
                    "%.4f ms (p10 %.4f, p90 %.4f), %.0f%% of the pass, %s\n",
                    name.c_str(), text.size(), a.median, a.low, a.high, b.median, b.low, b.high,
                    100.0 * b.median / a.median, changed ? "rewritten" : "left as it is");
    }
    return 0;
}
