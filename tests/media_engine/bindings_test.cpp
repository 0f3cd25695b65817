// The engine's exported functions found in this process: fallbacks without a process image,
// missing optional and required names, device-id checks and calls into the real engine.

#include "tests/media_engine/media_test_support.h"

#include "media_engine/bindings/vexa_engine_bindings.h"
#include "native/engine/vexa_engine_api.h"

#include <gtest/gtest.h>

#include <thread>

namespace lintra::media::test {
namespace {

// Replaces the symbol lookup for one scope and puts the default back on every way out, including
// an early return from a failed ASSERT. The tests create it before they ask for the instance, so
// that the bindings are built from the replaced lookup.
struct LookupGuard {
    explicit LookupGuard(SymbolLookup lookup) { VexaEngineBindings::setSymbolLookup(std::move(lookup)); }
    ~LookupGuard() { VexaEngineBindings::resetSymbolLookup(); }
};

TEST(Bindings, WithoutAProcessImageEveryOperationFallsBack) {
    ConsoleCapture console;
    LookupGuard guard(SymbolLookup::unreachable("no loader"));
    VexaEngineBindings& b = VexaEngineBindings::instance();
    EXPECT_FALSE(b.isAvailable());
    EXPECT_TRUE(console.has(
        "[VexaEngineBindings] engine unavailable on this platform (all engine calls will be no-ops): no loader"));
    // The blank id gives the fallback here but is an error in the test against the real engine, so
    // availability has to be checked before the id.
    EXPECT_EQ(b.getLoudness(1, " ", 0), -60.0);
    EXPECT_EQ(b.getLoudnessByPtr(1, nullptr, 0), -60.0);
    EXPECT_EQ(b.getPeakLevel(1, "", 0), 0.0);
    EXPECT_EQ(b.getChannelGain(1, "", 0), 0.0);
    EXPECT_EQ(b.getMasterRate(1), -1);
    EXPECT_EQ(b.getWaveformBufferSize(), 0);
    EXPECT_EQ(b.getOscilloscopeBufferSize(), 0);
    EXPECT_EQ(b.getWaveformMinBuffer(1, "", 0), nullptr);
    EXPECT_EQ(b.getOscilloscopeBuffer(1, "", 0), nullptr);
    EXPECT_EQ(b.getOscilloscopeStateByPtr(1, nullptr, 0), -1);
    EXPECT_EQ(b.deviceReport(1, ""), std::nullopt);
    EXPECT_EQ(b.openOpusTap(1, "", 0, 3, 16000), -1);
    EXPECT_EQ(b.getTapBytesWritten(1, "", 0), -1);
    // It has no result to compare: the check is that the call returns at all without an engine.
    b.configureWaveform(1, 480);
}

TEST(Bindings, AMissingOptionalNameDegradesAndIsLoggedOnce) {
    ConsoleCapture console;
    LookupGuard guard(SymbolLookup::hiding({"vexa_tap_pause", "vexa_get_oscilloscope_buffer_size"}));
    VexaEngineBindings& b = VexaEngineBindings::instance();
    EXPECT_TRUE(b.isAvailable());
    EXPECT_EQ(b.getOscilloscopeBufferSize(), 0);
    (void)VexaEngineBindings::instance();
    // The second instance() call above must not log again, hence one line. The names appear in
    // another order than the one they are hidden in.
    EXPECT_EQ(console.count("[VexaEngineBindings] 2 symbol(s) not found in the loaded engine library: "
                            "vexa_get_oscilloscope_buffer_size, vexa_tap_pause"),
              1);
}

TEST(Bindings, MissingRequiredNamesFailEveryRequest) {
    ConsoleCapture console;
    LookupGuard guard(SymbolLookup::hiding({"vexa_tap_close_aac", "vexa_get_loudness"}));
    const std::string expected = "Missing required VEXA-ME symbols: vexa_get_loudness, vexa_tap_close_aac";
    // Two rounds show that a failed build is not remembered as done: each request tries again,
    // throws the same text and logs it, which makes the count below 2.
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            (void)VexaEngineBindings::instance();
            FAIL() << "bindings were built";
        } catch (const StateError& e) {
            EXPECT_EQ(std::string(e.what()), expected);
        }
    }
    EXPECT_EQ(console.count("[VexaEngineBindings] Core functions not available: " + expected), 2);
}

TEST(Bindings, AMissingCoreNameFailsTheBindings) {
    ConsoleCapture console;
    LookupGuard guard(SymbolLookup::hiding({"vexa_channel_get_state"}));
    EXPECT_THROW((void)VexaEngineBindings::instance(), StateError);
    EXPECT_TRUE(console.has("Core functions not available"));
}

TEST(Bindings, EveryThreadBindsForItself) {
    VexaEngineBindings* mine = &VexaEngineBindings::instance();
    EXPECT_EQ(&VexaEngineBindings::instance(), mine);
    VexaEngineBindings* theirs = nullptr;
    bool theirsAvailable = false;
    std::thread worker([&] {
        // Availability is read inside the worker; after the join only the pointer's value is
        // compared and the object is not touched.
        theirs = &VexaEngineBindings::instance();
        theirsAvailable = theirs->isAvailable();
    });
    worker.join();
    EXPECT_NE(theirs, mine);
    EXPECT_TRUE(theirsAvailable);
}

TEST(Bindings, CallIntoTheEngineOfThisProcess) {
    VexaEngineBindings& b = VexaEngineBindings::instance();
    ASSERT_TRUE(b.isAvailable());
    void* engine = vexa_engine_create();
    // The bindings take the engine as a 64-bit integer, so the pointer goes through intptr_t
    // first.
    const auto handle = static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(engine));
    ASSERT_EQ(vexa_engine_set_master_rate(engine, 48000), 0);
    ASSERT_EQ(vexa_device_register(engine, "mic", 48000, 2, 0), 0);
    EXPECT_EQ(b.getMasterRate(handle), 48000);
    EXPECT_EQ(b.getWaveformBufferSize(), 1100);
    EXPECT_EQ(b.getOscilloscopeBufferSize(), 8192);
    EXPECT_NE(b.getOscilloscopeBuffer(handle, "mic", 0), nullptr);
    // The device was registered with 2 channels, so index 9 is out of range: null for the buffer
    // and -1 for the state, without an exception.
    EXPECT_EQ(b.getOscilloscopeBuffer(handle, "mic", 9), nullptr);
    EXPECT_EQ(b.getOscilloscopeStateByPtr(handle, "mic", 9), -1);
    // The id is passed as it is, blanks included: this one names no device.
    EXPECT_EQ(b.getOscilloscopeBuffer(handle, " mic", 0), nullptr);
    try {
        (void)b.getLoudness(handle, "   ", 0);
        FAIL();
    } catch (const InvalidArgumentError& e) {
        EXPECT_EQ(e.name(), "deviceId");
        // The exception carries the id as it was passed, blanks included.
        EXPECT_EQ(e.value(), "   ");
    }
    const auto report = b.deviceReport(handle, "mic");
    ASSERT_TRUE(report.has_value());
    EXPECT_EQ(report->front(), '{');
    // An unknown device is an ordinary answer here, nullopt or -1, unlike the blank id above,
    // which throws.
    EXPECT_EQ(b.deviceReport(handle, "nobody"), std::nullopt);
    EXPECT_EQ(b.deactivateDevice(handle, "nobody"), -1);
    vexa_engine_destroy(engine);
}

}  // namespace
}  // namespace lintra::media::test
