/*
 * Turns latency samples into nearest-rank percentiles, formats microseconds for the reports, and
 * reads this process's resident memory from /proc and getrusage. summarize sorts the caller's
 * vector in place, while percentile sorts its own copy and picks its index by truncation, so for
 * the same p the two can return different samples.
 */
#include "bench/Stats.h"

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <fstream>

namespace quorvina::bench {

Summary summarize(std::vector<double> &samples)
{
    Summary s;
    s.count = samples.size();
    if (samples.empty())
        return s;
    std::sort(samples.begin(), samples.end());
    // The rank is ceil(p * n), clamped to 1..n, then made zero-based. For example, with n = 10, p
    // = 0.5 gives rank 5 (samples[4]) and p = 0.99 gives rank 10 (samples[9]).
    const auto rank = [&](double p) {
        const auto n = static_cast<double>(samples.size());
        const auto i = static_cast<size_t>(std::ceil(p * n));
        return samples[std::clamp<size_t>(i, 1, samples.size()) - 1];
    };
    s.p50 = rank(0.50);
    s.p90 = rank(0.90);
    s.p99 = rank(0.99);
    s.max = samples.back();
    return s;
}

std::string formatMicros(double micros)
{
    char buffer[32];
    if (micros >= 1000)
        std::snprintf(buffer, sizeof buffer, "%.2f ms", micros / 1000);
    else
        std::snprintf(buffer, sizeof buffer, "%.0f us", micros);
    return buffer;
}

double percentile(std::vector<double> samples, double p)
{
    if (samples.empty())
        return 0;
    std::sort(samples.begin(), samples.end());
    // Truncates rather than rounding up. With 10 samples, p = 50 gives index 5, the sixth sample,
    // and p = 100 is clamped to the last.
    const size_t i
        = std::min(samples.size() - 1, size_t(p / 100.0 * static_cast<double>(samples.size())));
    return samples[i];
}

double residentMiB()
{
    std::ifstream statm("/proc/self/statm");
    long long size = 0, resident = 0;
    // The first two fields of statm are the total size and the resident size, both counted in
    // pages. If either cannot be read, the result is 0.
    if (!(statm >> size >> resident))
        return 0;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE))
        / (1024.0 * 1024.0);
}

double peakResidentMiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0; // KiB on Linux
}

} // namespace quorvina::bench
