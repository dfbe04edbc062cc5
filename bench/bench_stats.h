// Timing for the benches: one warm-up run, then `runs` timed runs of a body, reported as the
// median and the 10th and 90th percentiles in milliseconds; differences of medians said to be.
#pragma once

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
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

}  // namespace gw::bench
