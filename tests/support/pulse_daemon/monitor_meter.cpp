/*
 * Measures sound on its own thread, which connects, reads block after block and publishes the
 * loudest RMS through atomics that the caller's thread polls.
 */
#include "tests/support/pulse_daemon/monitor_meter.h"

#include <pulse/simple.h>

#include <chrono>
#include <cstdint>
#include <cmath>
#include <vector>

namespace lintra::test {

MonitorMeter::MonitorMeter(const std::string& server, const std::string& source) {
    thread_ = std::thread([this, server, source] {
        pa_sample_spec format{PA_SAMPLE_FLOAT32NE, 48000, 1};
        int error = 0;
        // Fragments of one block, so the recording follows the sound closely instead of in the
        // server's default fragments of seconds.
        pa_buffer_attr attr{};
        attr.maxlength = std::uint32_t(-1);
        // 2400 mono samples at 48000 Hz last 50 ms, which is 9600 bytes; the read buffer below has
        // the same length.
        attr.fragsize = std::uint32_t(2400 * sizeof(float));
        pa_simple* s = pa_simple_new(server.c_str(), "lintra-test", PA_STREAM_RECORD, source.c_str(), "meter", &format,
                                     nullptr, &attr, &error);
        // Without a connection ready_ stays false, so waitReady() uses up its timeout and returns
        // false.
        if (!s) return;
        ready_ = true;
        std::vector<float> block(2400);
        while (!stop_ && pa_simple_read(s, block.data(), block.size() * sizeof(float), &error) >= 0) {
            double e = 0;
            for (float x : block) e += double(x) * x;
            const double rms = std::sqrt(e / block.size());
            double seen = loudest_.load();
            // A failed exchange reloads `seen`, so the loop ends once the stored value is at least
            // `rms`.
            while (rms > seen && !loudest_.compare_exchange_weak(seen, rms)) {
            }
        }
        pa_simple_free(s);
    });
}

MonitorMeter::~MonitorMeter() {
    // The flag is checked between reads, so the join also waits for the read in progress.
    stop_ = true;
    thread_.join();
}

bool MonitorMeter::waitReady(int timeoutMs) const {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (!ready_ && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    return ready_;
}

}  // namespace lintra::test
