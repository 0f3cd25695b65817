#pragma once

#include <time.h>

#include <QString>

#include <algorithm>
#include <chrono>
#include <functional>

namespace lintra::test {

// How much longer `work` takes on an input of `large` characters than on one of `small`: the
// best of a few runs each, so a busy machine slows both sides alike. Linear work gives about
// large / small; quadratic work its square.
inline double threadCpuSeconds() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) + double(ts.tv_nsec) * 1e-9;
}

inline double growthRatio(const std::function<void(const QString&)>& work, const std::function<QString(qsizetype)>& make,
                          qsizetype small, qsizetype large, int runs = 7) {
    const auto best = [&](const QString& input) {
        double fastest = 1e300;
        for (int i = 0; i < runs; ++i) {
            // The thread's own CPU time: time spent waiting for a core on a loaded machine does
            // not count, so the ratio measures the work alone.
            const double start = threadCpuSeconds();
            work(input);
            fastest = std::min(fastest, threadCpuSeconds() - start);
        }
        return std::max(fastest, 1e-7);
    };
    const QString a = make(small);
    const QString b = make(large);
    work(a);  // compile and warm up
    return best(b) / best(a);
}

}  // namespace lintra::test
