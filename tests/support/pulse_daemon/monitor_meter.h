#pragma once
// Records a sound server's source on a thread and keeps the loudest RMS of any 50 ms block, so a
// test can tell whether sound reached it.

#include <atomic>
#include <string>
#include <thread>

namespace lintra::test {

class MonitorMeter {
public:
    MonitorMeter(const std::string& server, const std::string& source);
    ~MonitorMeter();
    // Waits at most timeoutMs for the recording to start.
    bool waitReady(int timeoutMs) const;
    double loudest() const { return loudest_; }

private:
    std::atomic<bool> stop_{false}, ready_{false};
    std::atomic<double> loudest_{0};
    std::thread thread_;
};

}  // namespace lintra::test
