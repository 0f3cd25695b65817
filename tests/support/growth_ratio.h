#pragma once

#include <QString>

#include <algorithm>
#include <chrono>
#include <functional>

namespace lintra::test {

// How much longer `work` takes on an input of `large` characters than on one of `small`: the
// best of a few runs each, so a busy machine slows both sides alike. Linear work gives about
// large / small; quadratic work its square.
inline double growthRatio(const std::function<void(const QString&)>& work, const std::function<QString(qsizetype)>& make,
                          qsizetype small, qsizetype large, int runs = 7) {
    const auto best = [&](const QString& input) {
        double fastest = 1e300;
        for (int i = 0; i < runs; ++i) {
            const auto start = std::chrono::steady_clock::now();
            work(input);
            const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
            fastest = std::min(fastest, took.count());
        }
        return std::max(fastest, 1e-7);
    };
    const QString a = make(small);
    const QString b = make(large);
    work(a);  // compile and warm up
    return best(b) / best(a);
}

}  // namespace lintra::test
