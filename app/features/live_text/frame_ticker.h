#pragma once
// Per-frame tickers that take their time from frame time stamps, so a slow frame moves them
// further instead of slowing them down. A frame source asks its window for frames only while a
// ticker runs: an idle window draws nothing.

#include <cstdint>
#include <functional>
#include <vector>

namespace lintra {

class FrameTicker;

class FrameSource {
public:
    // Its tickers stop and let go of it: one may outlive it (an item whose deletion was deferred
    // past its window's).
    virtual ~FrameSource();
    // The time stamp of the current (or last) frame, in microseconds.
    virtual std::int64_t frameUs() const = 0;

protected:
    friend class FrameTicker;
    // A ticker started or stopped; the source asks for frames while any runs.
    virtual void tickerStarted() {}
    virtual void tickerStopped() {}
    // Ticks every running ticker once with the frame's time stamp; true when any still runs.
    bool tickAll(std::int64_t nowUs);
    bool anyRunning() const { return !running_.empty(); }

private:
    void add(FrameTicker* t);
    void remove(FrameTicker* t);
    std::vector<FrameTicker*> running_;
    std::vector<FrameTicker*> tickers_;  // every ticker made on it
};

class FrameTicker {
public:
    // `onTick` gets the time since the ticker last started.
    FrameTicker(FrameSource& source, std::function<void(std::int64_t elapsedUs)> onTick);
    ~FrameTicker();
    FrameTicker(const FrameTicker&) = delete;
    FrameTicker& operator=(const FrameTicker&) = delete;

    // Starting once its source is gone does nothing.
    void start();
    void stop();
    bool running() const { return running_; }
    std::int64_t elapsedUs() const { return elapsed_; }

private:
    friend class FrameSource;
    void tick(std::int64_t nowUs);

    FrameSource* source_;
    std::function<void(std::int64_t)> onTick_;
    bool running_ = false;
    std::int64_t startUs_ = 0;
    std::int64_t elapsed_ = 0;
};

// Frames driven by hand: tests and measurements step it in virtual time.
class ManualFrameSource final : public FrameSource {
public:
    std::int64_t frameUs() const override { return nowUs_; }
    // One frame, `us` after the previous one; true when a ticker ran in it.
    bool frame(std::int64_t us);
    bool idle() const { return !anyRunning(); }
    int frames() const { return frames_; }

private:
    std::int64_t nowUs_ = 0;
    int frames_ = 0;
};

}  // namespace lintra
