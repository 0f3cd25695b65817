#pragma once
// The bridge from the engine's threads to App: the three engine callbacks copy what they get into
// two pumps (newest waveform position per device and channel; every Ogg page in order) or, for an
// error, hop to the main queue at once. The handler's 16 ms tick drains the pumps on the main
// queue. Engine threads only ever hold a pump's lock for one small update.

#include "native/host/handler/capture_errors.h"
#include "native/host/handler/dispatch_queue.h"
#include "native/host/handler/locked_state.h"
#include "platform/toolkit/codec.h"

#include <array>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lintra {

class MediaEngineHandler;

// Written by the engine's processing threads for every finished bucket, so it never allocates, locks
// or blocks there: device ids sit in a fixed table of slots claimed once, and each channel's newest
// position is one atomic word. The host's tick drains it on the main queue.
class WaveformNotificationPump {
public:
    static constexpr int kChannels = 64;
    static constexpr int kDevices = 16;
    static constexpr std::size_t kIdBytes = 256;
    struct Note {
        std::string deviceId;
        std::int64_t channel = 0;
        std::int64_t writeIdx = 0;
        std::int64_t total = 0;
        bool operator==(const Note&) const = default;
    };

    // Processing threads. A note that finds no slot (more devices than kDevices at once, an id longer
    // than kIdBytes - 1, a position out of range) is counted in lostNotes.
    void record(const char* deviceId, std::int32_t channel, std::int64_t writeIdx, std::int64_t total);
    // Main queue: the pending notes, by device id then channel.
    std::vector<Note> drainPending();
    // Once the device's processing has stopped: frees its slot.
    void removeDevice(const std::string& deviceId);
    void reset();
    std::uint64_t lostNotes() const { return lostNotes_.load(std::memory_order_relaxed); }

private:
    static constexpr std::size_t kIdWords = kIdBytes / sizeof(std::uint64_t);
    using IdWords = std::array<std::uint64_t, kIdWords>;
    struct Slot {
        std::atomic<int> state{0};  // 0 free, 1 being claimed, 2 in use
        std::atomic<std::size_t> idLength{0};
        std::array<std::atomic<std::uint64_t>, kIdWords> id{};
        // 0 when nothing is pending, else kPending | total << 16 | writeIdx.
        std::array<std::atomic<std::uint64_t>, kChannels> pending{};
    };
    static bool holds(const Slot& slot, const IdWords& words, std::size_t length);
    static std::string idOf(const Slot& slot);

    std::array<Slot, kDevices> slots_{};
    std::atomic<std::uint64_t> lostNotes_{0};
};

class PageReadyPump {
public:
    struct Page {
        std::string deviceId;
        std::int64_t channel = 0;
        Bytes data;
    };

    void record(std::string deviceId, std::int64_t channel, Bytes data);
    std::vector<Page> drainPending();
    void clear();

private:
    LockedState<std::vector<Page>> state_;
};

// The context of the three engine callbacks; lives as long as its handler.
class EngineCallbackSink : public std::enable_shared_from_this<EngineCallbackSink> {
public:
    explicit EngineCallbackSink(std::shared_ptr<MainQueue> mainQueue) : mainQueue_(std::move(mainQueue)) {}

    WaveformNotificationPump waveform;
    PageReadyPump pages;

    void setHandler(std::weak_ptr<MediaEngineHandler> handler);
    std::shared_ptr<MediaEngineHandler> handler() const;

    // Whether the 16 ms tick runs; without it a page arriving asks the main queue for a drain of
    // its own, so no page is held back until a later capture.
    void setDrainRunning(bool running) { drainRunning_.store(running, std::memory_order_release); }
    bool drainRunning() const { return drainRunning_.load(std::memory_order_acquire); }
    void pageIdleDrainDone() { idleDrainPosted_.store(false, std::memory_order_release); }

    // The engine's callbacks; the context is the sink.
    static void waveformCallback(void* context, const char* deviceId, int channel, int writeIndex,
                                 std::int64_t totalBuckets);
    static void pageReadyCallback(void* context, const char* deviceId, int channel, const std::uint8_t* page,
                                  std::size_t length);
    static void errorCallback(void* context, const char* deviceId, int code, int osCode, const char* osText,
                              const char* origin, const char* captureId, const char* sessionId);

private:
    void requestIdlePageDrain();

    std::shared_ptr<MainQueue> mainQueue_;
    LockedState<std::weak_ptr<MediaEngineHandler>> handler_;
    std::atomic<bool> drainRunning_{false};
    std::atomic<bool> idleDrainPosted_{false};
};

}  // namespace lintra
