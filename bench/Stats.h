#pragma once

// Percentiles of latency samples, and the few formatting helpers the report needs.

#include <chrono>
#include <cstddef>
#include <string>
#include <vector>

namespace quorvina::bench {

using Clock = std::chrono::steady_clock;

inline double microsSince(Clock::time_point start, Clock::time_point end)
{
    return std::chrono::duration<double, std::micro>(end - start).count();
}

struct Summary {
    size_t count = 0;
    double p50 = 0, p90 = 0, p99 = 0, max = 0; // microseconds
};

// Nearest-rank percentiles; sorts `samples`.
Summary summarize(std::vector<double> &samples);

// "1.23 ms" or "456 us".
std::string formatMicros(double micros);

} // namespace quorvina::bench
