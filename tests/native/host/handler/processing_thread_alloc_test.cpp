// The engine's processing thread during a capture through the host: with waveform callbacks forwarded
// to App and a take recorded, also one whose file write fails so that the thread raises an engine
// error, it never allocates. The allocator of this program counts every
// allocation made on a thread once that thread has delivered a waveform bucket.

#include "tests/native/host/support/host_test_support.h"

#include "native/engine/vexa_tap_api.h"
#include "native/host/handler/capture_errors.h"

#include <gtest/gtest.h>

#include <stdlib.h>
#include <fcntl.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <new>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LINTRA_COUNTS_ALLOCATIONS 0
#else
#define LINTRA_COUNTS_ALLOCATIONS 1
#endif

namespace {

thread_local bool tCounting = false;
std::atomic<std::uint64_t> gCounted{0};

}  // namespace

#if LINTRA_COUNTS_ALLOCATIONS
void* operator new(std::size_t size) {
    if (tCounting) gCounted.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size ? size : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
    if (tCounting) gCounted.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(size ? size : 1);
}
void* operator new[](std::size_t size, const std::nothrow_t& tag) noexcept { return ::operator new(size, tag); }
void* operator new(std::size_t size, std::align_val_t align) {
    if (tCounting) gCounted.fetch_add(1, std::memory_order_relaxed);
    const std::size_t a = static_cast<std::size_t>(align);
    if (void* p = std::aligned_alloc(a, (size + a - 1) / a * a)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t size, std::align_val_t align) { return ::operator new(size, align); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::align_val_t) noexcept { std::free(p); }
void operator delete(void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t, std::align_val_t) noexcept { std::free(p); }
#endif

namespace lintra::test {
namespace {

struct Forward {
    VexaWaveformCallback fn = nullptr;
    void* context = nullptr;
    std::atomic<std::uint64_t> buckets{0};
};

void countingWaveform(void* context, const char* deviceId, int channel, int writeIndex, std::int64_t total) {
    tCounting = true;
    auto* forward = static_cast<Forward*>(context);
    forward->buckets.fetch_add(1, std::memory_order_relaxed);
    forward->fn(forward->context, deviceId, channel, writeIndex, total);
}

// Captures 2 s into a take written to `fd`, counting what the processing thread allocates.
void captureIntoATake(int fd, bool failingFile) {
    auto sim = std::make_shared<hal::SimAudioHal>();
    // A name as long as the sound server's, past any short-string storage.
    const std::string uid = "alsa_input.usb-Generic_USB_Microphone_0001-00.analog-stereo";
    sim->addDevice(hal::SimDeviceSpec::microphone(uid, "Mic", 2, 48000, 480));
    HostFixture f(sim);
    const std::string id = deviceIdOf(uid);
    ASSERT_TRUE(f.startCapture(id, 48000, 480).ok);
    void* engine = engineHandlePointer(f.engineHandle());
    Forward forward{f.ffi->waveformFn(), f.ffi->callbackContext()};
    ASSERT_NE(forward.fn, nullptr);
    f.ffi->engine()->setWaveformCallback(&countingWaveform, &forward);

    gCounted.store(0);
    ASSERT_EQ(vexa_tap_open_opus(engine, id.c_str(), 0, fd, 16000), 0);
    const std::int64_t start = vexa_get_total_samples(engine, id.c_str(), 1);
    ASSERT_TRUE(f.pumpUntil([&] {
        f.advance(16);
        return vexa_get_total_samples(engine, id.c_str(), 1) > start + 96000;
    }, 10000));
    if (failingFile) {
        // The write error was raised on the processing thread; App still hears of it.
        ASSERT_TRUE(f.waitForEvent("onCaptureError", 1, 5000));
        const auto e = f.app.events("onCaptureError")[0].message[0].asCustom<AudioError>();
        EXPECT_EQ(e.resultCode, -502);
        EXPECT_EQ(e.origin, "VEXAMediaEngine#processDeviceAudio");
    }
    EXPECT_EQ(gCounted.load(), 0u) << "allocations on the processing thread";
    EXPECT_EQ(vexa_tap_close_opus(engine, id.c_str(), 0), 0);
    EXPECT_TRUE(f.call("stopCapture").ok);

    EXPECT_GT(forward.buckets.load(), 300u);
    EXPECT_FALSE(f.app.events("onWaveformBucketReady").empty()) << "the positions still reach App";
}

TEST(ProcessingThread, NeverAllocatesDuringACaptureWithWaveformsAndATake) {
    if (!LINTRA_COUNTS_ALLOCATIONS) GTEST_SKIP() << "the sanitizer owns the allocator";
    char name[] = "/tmp/lintra-take-XXXXXX";
    const int fd = ::mkstemp(name);
    ASSERT_GE(fd, 0);
    captureIntoATake(fd, false);
    ::close(fd);
    ::unlink(name);
}

TEST(ProcessingThread, NeverAllocatesWhenItRaisesAnErrorDuringCapture) {
    if (!LINTRA_COUNTS_ALLOCATIONS) GTEST_SKIP() << "the sanitizer owns the allocator";
    const int fd = ::open("/dev/full", O_WRONLY);
    ASSERT_GE(fd, 0);
    captureIntoATake(fd, true);
    ::close(fd);
}

}  // namespace
}  // namespace lintra::test
