#pragma once

// Percentiles of latency samples, memory figures, and the few formatting helpers the reports
// need.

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

// The sample at p percent (0 to 100) of the sorted `samples`; 0 without any.
double percentile(std::vector<double> samples, double p);

// This process's resident memory now, and at its peak, in MiB.
double residentMiB();
double peakResidentMiB();

} // namespace quorvina::bench
