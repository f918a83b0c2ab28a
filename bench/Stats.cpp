#include "bench/Stats.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace quorvina::bench {

Summary summarize(std::vector<double> &samples)
{
    Summary s;
    s.count = samples.size();
    if (samples.empty())
        return s;
    std::sort(samples.begin(), samples.end());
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

} // namespace quorvina::bench
