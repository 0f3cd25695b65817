#pragma once
// Median and 99th percentile of a run of timings, as the frame benches print them.

#include <algorithm>
#include <cstddef>
#include <vector>

namespace lintra::bench {

struct Times {
    double median = 0, p99 = 0;
};

// An empty run reads as zero.
inline Times summarise(std::vector<double> ms) {
    if (ms.empty()) return {};
    std::sort(ms.begin(), ms.end());
    Times t;
    t.median = ms[ms.size() / 2];
    t.p99 = ms[std::min(ms.size() - 1, size_t(double(ms.size()) * 0.99))];
    return t;
}

inline double median(std::vector<double> ms) { return summarise(std::move(ms)).median; }

}  // namespace lintra::bench
