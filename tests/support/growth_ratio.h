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
    // The thread's own CPU time: time spent waiting for a core on a loaded machine does not count,
    // so the ratio measures the work alone.
    const auto timed = [&](const QString& input) {
        const double start = threadCpuSeconds();
        work(input);
        return threadCpuSeconds() - start;
    };
    const QString a = make(small);
    const QString b = make(large);
    work(a);  // compile and warm up
    // The two sizes in turn, so that both meet the machine as it is at that moment: a burst of
    // other work that evicts the caches weighs on each alike, not on one side's runs only.
    double fastestA = 1e300, fastestB = 1e300;
    for (int i = 0; i < runs; ++i) {
        fastestA = std::min(fastestA, timed(a));
        fastestB = std::min(fastestB, timed(b));
    }
    return std::max(fastestB, 1e-7) / std::max(fastestA, 1e-7);
}

}  // namespace lintra::test
