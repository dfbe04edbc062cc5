// Timing for the benches: one warm-up run, then `runs` timed runs of a body, reported as the
// median and the 10th and 90th percentiles in milliseconds; differences of medians said to be.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

namespace gw::bench {

struct Stats {
    double median, low, high;  // milliseconds; low/high are the 10th and 90th percentiles
};

// `prepare` runs before each timed `body` (and before the warm-up) and is not timed.
inline Stats Measure(
    int runs, const std::function<void()>& body, const std::function<void()>& prepare = [] {}) {
    prepare();
    body();  // warm-up: pipelines, pools
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        prepare();
        auto t0 = std::chrono::steady_clock::now();
        body();
        auto t1 = std::chrono::steady_clock::now();
        ms.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
    }
    std::sort(ms.begin(), ms.end());
    return {ms[ms.size() / 2], ms[ms.size() / 10], ms[ms.size() * 9 / 10]};
}

inline void Print(const char* what, const Stats& s) {
    std::printf("%-58s median %9.4f ms   (p10 %.4f, p90 %.4f)\n", what, s.median, s.low, s.high);
}

// What `a` costs beyond `b`: a difference of two medians, printed as one and never as a
// negative time. When a's median is not above b's, no cost shows, and the line says so.
inline void PrintDifference(const char* what, const Stats& a, const Stats& b) {
    const double difference = a.median - b.median;
    if (difference > 0.0)
        std::printf("%-58s differs %8.4f ms   (difference of the medians)\n", what, difference);
    else
        std::printf("%-58s no difference seen (the medians are %.4f ms the other way)\n", what,
                    -difference);
}

// The median of `v` (0 for none).
inline double Median(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n % 2 == 1 ? v[n / 2] : 0.5 * (v[n / 2 - 1] + v[n / 2]);
}

// "median (min-max)" of `v`, 20 characters wide; "-" for none.
inline std::string Spread(const std::vector<double>& v) {
    char text[64];
    if (v.empty()) {
        std::snprintf(text, sizeof text, "%-20s", "-");
    } else {
        const auto [low, high] = std::minmax_element(v.begin(), v.end());
        std::snprintf(text, sizeof text, "%6.1f (%5.1f-%5.1f)", Median(v), *low, *high);
    }
    return text;
}

}  // namespace gw::bench
