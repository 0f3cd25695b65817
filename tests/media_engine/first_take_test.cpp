// The first take of a start on a busy machine, through the coordinator against the real host on the
// simulated audio system: the device delivers at its real rate while every core is kept busy, and the
// take opens (record folder, file, encoder, tap) while the input keeps arriving. No frame may be
// lost at the input ring and the take must hold every sample of the channel from its pre-roll on.

#include "tests/media_engine/capture_rig.h"

#include "native/engine/vexa_engine.h"

#include <gtest/gtest.h>

#include <linux/capability.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <thread>
#include <vector>

namespace lintra::media::test {
namespace {

// Every core spinning, some of the time in the allocator, as a machine building beside the
// application is: the processing thread has to win its turns against them.
class BusyCores {
public:
    BusyCores() {
        const unsigned n = 2 * std::max(2u, std::thread::hardware_concurrency());
        for (unsigned i = 0; i < n; ++i) {
            threads_.emplace_back([this, i] {
                std::uint64_t x = i + 1;
                while (!stop_.load(std::memory_order_relaxed)) {
                    for (int k = 0; k < 100000; ++k) x = x * 6364136223846793005ULL + 1442695040888963407ULL;
                    void* p = std::malloc(static_cast<std::size_t>(x % (1 << 20)) + 1);
                    static_cast<volatile char*>(p)[0] = static_cast<char>(x);
                    std::free(p);
                }
                sink_.fetch_add(x, std::memory_order_relaxed);
            });
        }
    }
    ~BusyCores() {
        stop_.store(true);
        for (auto& t : threads_) t.join();
    }

private:
    std::atomic<bool> stop_{false};
    std::atomic<std::uint64_t> sink_{0};
    std::vector<std::thread> threads_;
};

InputRingBuffer* ringOf(HostedCoordinator& h, const std::string& id) {
    VEXAEngine* engine = h.host.ffi->engine();
    VexaDeviceContext* d = engine ? engine->device(id.c_str()) : nullptr;
    return d ? d->ring.load() : nullptr;
}

// As a desktop user runs it: without the right to real-time scheduling, so the processing thread
// competes with the busy cores at normal priority (this test's process only; it has no other test).
void withoutRealtimeScheduling() {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_RTPRIO, &none);
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2] = {};
    if (::syscall(SYS_capget, &header, data) != 0) return;
    const unsigned bit = CAP_SYS_NICE;
    data[bit / 32].effective &= ~(1u << (bit % 32));
    data[bit / 32].permitted &= ~(1u << (bit % 32));
    data[bit / 32].inheritable &= ~(1u << (bit % 32));
    ::syscall(SYS_capset, &header, data);
}

std::uint64_t ringDrops(HostedCoordinator& h, const std::string& id) {
    InputRingBuffer* ring = ringOf(h, id);
    return ring ? ring->droppedFrames() : 0;
}

TEST(FirstTake, OnABusyMachineTheFirstTakeLosesNoInputAndHoldsEverySampleFromItsPreRoll) {
    withoutRealtimeScheduling();
    QTemporaryDir wavDir;
    const std::string wav = writeSpeechWav(wavDir.path().toStdString());
    HostedCoordinator h(simWith({{"desk", 1}}, wav));
    ASSERT_EQ(h.run(h.coordinator->refreshDevices())->value->size(), 1u);
    auto added = h.run(h.coordinator->addDevice(h.device("desk"), std::set<int>{0}));
    ASSERT_TRUE(added->ok()) << added->errorText();
    const std::string id = deviceIdOf("desk");
    ASSERT_TRUE(h.framesUntil([&] {
        const DeviceSession* s = h.coordinator->session(id);
        const auto* ready = s ? std::get_if<ReadyState>(&s->state()) : nullptr;
        return ready && ready->channels.size() == 1;
    }));

    const std::int64_t preRoll = std::int64_t{48000} * kTakePreRollMs / 1000;
    const std::int64_t block = 48000 / 100;
    std::int64_t beforeOpen = 0, afterOpen = 0, fedAfterOpen = 0, fedEnd = 0;
    std::vector<std::string> takes;
    {
        BusyCores busy;
        ASSERT_TRUE(h.framesUntil([&] { return h.framesPulled(id) > preRoll + block; }));
        beforeOpen = h.framesPulled(id);
        auto started = h.run(h.coordinator->session(id)->engine->startCapture({}));
        ASSERT_TRUE(started->ok()) << started->errorText();
        afterOpen = h.framesPulled(id);
        fedAfterOpen = h.host.ffi->ingestedFrames[2].load();
        // Three seconds of input into the take, counted by what the engine processed (the
        // device's own clock, not this test's).
        ASSERT_TRUE(h.framesUntil([&] { return h.framesPulled(id) > afterOpen + 3 * 48000; }, 60000));
        // The device stops delivering; the take ends once everything delivered is processed.
        h.host.hal->stall("desk", 600000);
        // A callback in flight at the stall still lands: the ring is drained once the fed count
        // has held still over a few frames.
        std::int64_t fed = -1;
        int still = 0;
        ASSERT_TRUE(h.framesUntil([&] {
            const std::int64_t now = h.host.ffi->ingestedFrames[2].load();
            still = now == fed ? still + 1 : 0;
            fed = now;
            InputRingBuffer* ring = ringOf(h, id);
            return still >= 5 && ring != nullptr && ring->available() < static_cast<std::size_t>(block);
        }, 60000));
        fedEnd = fed;
    }
    EXPECT_EQ(ringDrops(h, id), 0u) << "frames dropped at the input ring during the first take";
    const std::int64_t processed = h.framesPulled(id);
    auto stopped = h.run(h.coordinator->session(id)->engine->stopCapture({}));
    ASSERT_TRUE(stopped->ok()) << stopped->errorText();
    takes = *stopped->value;
    ASSERT_EQ(takes.size(), 1u);
    // The take is its pre-roll and everything processed after its tap opened, to the last sample
    // delivered: the open's bracket and a block in flight at it, and the encoder's rounding.
    const std::int64_t samples = decodedSamples(takes[0]);
    EXPECT_GE(samples, preRoll + processed - afterOpen - block) << takes[0];
    EXPECT_LE(samples, preRoll + processed - beforeOpen + block) << takes[0];
    // And every frame the device delivered after the take opened is in it.
    EXPECT_GE(samples, preRoll + fedEnd - fedAfterOpen - 2 * block) << takes[0];
}

}  // namespace
}  // namespace lintra::media::test
