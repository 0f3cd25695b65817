/*
 * Drives the audio engine through its C functions and checks the codes, strings and callbacks a
 * host gets back. Where a case builds an EngineFixture, the address of its engine serves as the
 * opaque handle, so the test can also read the engine object itself to see what a C call changed.
 * The ingest cases take a device through its states in order, because audio is accepted only once
 * the device is registered, active and has its pump running. The last case uses the C functions
 * alone, from create to destroy.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine_test_support.h"

namespace {

using lintra::test::EngineFixture;

// With no engine to ask, a status call answers -1, a count or copied length 0, a buffer pointer
// null and loudness -60, the same floor the meters show for silence.
TEST(EngineExports, EveryFunctionGivesItsNeutralValueForANullHandle) {
  float buf[4];
  char text[8] = "x";
  EXPECT_EQ(vexa_engine_set_master_rate(nullptr, 48000), -1);
  EXPECT_EQ(vexa_engine_set_input_ring(nullptr, 8192, 32768), -1);
  EXPECT_EQ(vexa_engine_get_master_rate(nullptr), -1);
  EXPECT_EQ(vexa_engine_get_state(nullptr), -1);
  EXPECT_EQ(vexa_engine_get_session_id(nullptr, text, 8), 0);
  EXPECT_EQ(vexa_device_register(nullptr, "d", 48000, 1, 2), -1);
  EXPECT_EQ(vexa_device_activate(nullptr, "d"), -1);
  EXPECT_EQ(vexa_device_deactivate(nullptr, "d"), -1);
  EXPECT_EQ(vexa_device_get_state(nullptr, "d"), -1);
  EXPECT_EQ(vexa_device_get_report(nullptr, "d", text, 8), 0);
  EXPECT_EQ(vexa_get_drift_frames(nullptr, "d"), 0);
  EXPECT_EQ(vexa_channel_activate(nullptr, "d", 0), -1);
  EXPECT_EQ(vexa_channel_deactivate(nullptr, "d", 0), -1);
  EXPECT_EQ(vexa_channel_get_gain(nullptr, "d", 0), 0.0f);
  EXPECT_EQ(vexa_channel_get_state(nullptr, "d", 0), -1);
  EXPECT_EQ(vexa_channel_set_autogain_enabled(nullptr, "d", 0, 1), -1);
  EXPECT_EQ(vexa_channel_set_compressor_enabled(nullptr, "d", 0, 1), -1);
  EXPECT_EQ(vexa_ingest_audio(nullptr, "d", buf, 1, 1), -1);
  EXPECT_EQ(vexa_get_peak_level(nullptr, "d", 0), 0.0f);
  EXPECT_EQ(vexa_get_loudness(nullptr, "d", 0), -60.0f);
  EXPECT_EQ(vexa_get_total_samples(nullptr, "d", 0), 0);
  EXPECT_EQ(vexa_poll_raw_samples(nullptr, "d", 0, buf, 4), 0);
  EXPECT_EQ(vexa_get_waveform_min_buffer(nullptr, "d", 0), nullptr);
  EXPECT_EQ(vexa_get_waveform_max_buffer(nullptr, "d", 0), nullptr);
  EXPECT_EQ(vexa_get_waveform_state(nullptr, "d", 0), -1);
  EXPECT_EQ(vexa_get_waveform_write_index(nullptr, "d", 0), -1);
  EXPECT_EQ(vexa_get_waveform_total_buckets(nullptr, "d", 0), -1);
  EXPECT_EQ(vexa_get_oscilloscope_buffer(nullptr, "d", 0), nullptr);
  EXPECT_EQ(vexa_get_oscilloscope_state(nullptr, "d", 0), -1);
  EXPECT_EQ(vexa_get_oscilloscope_minmax(nullptr, "d", 0, buf, buf, 4, 4), 0);
  // Void functions simply do nothing.
  vexa_engine_destroy(nullptr);
  vexa_device_set_capture_id(nullptr, "d", "c");
  vexa_device_set_stall_watchdog(nullptr, "d", 0);
  vexa_device_set_host_info(nullptr, "d", "{}");
  vexa_device_raise_error(nullptr, "d", -301, 0, "", "");
  vexa_configure_waveform_device(nullptr, "d", 10);
  vexa_channel_set_gain(nullptr, "d", 0, 3.0f);
  vexa_channel_set_mute(nullptr, "d", 0, 1);
  vexa_channel_set_autogain_target(nullptr, "d", 0, -20.0f);
  vexa_channel_set_compressor_threshold(nullptr, "d", 0, -10.0f);
  vexa_channel_set_compressor_ratio(nullptr, "d", 0, 2.0f);
  uint64_t cursor = 0;
  EXPECT_EQ(vexa_channel_read_levels(nullptr, "d", 0, &cursor, nullptr, nullptr, 0, nullptr), -1);
  EXPECT_EQ(vexa_channel_set_take_start(nullptr, "d", 0, 0), -1);
  vexa_set_waveform_callback(nullptr, nullptr, nullptr);
  vexa_set_page_ready_callback(nullptr, nullptr, nullptr);
  vexa_set_error_callback(nullptr, nullptr, nullptr);
  vexa_configure_waveform(nullptr, 100);
  // These two take no handle, so a host can size its buffers before an engine exists. They match
  // the 1100 buckets after which the waveform wraps and the 8192 samples the oscilloscope ring
  // holds.
  EXPECT_EQ(vexa_get_waveform_buffer_size(), 1100);
  EXPECT_EQ(vexa_get_oscilloscope_buffer_size(), 8192);
}

TEST(EngineExports, UnresolvedIdsAndChannelsGiveNeutralValues) {
  EngineFixture f;
  void* e = &f.engine;
  vexa_device_register(e, "mic", 48000, 1, 2);
  float buf[4];
  // The cast gives both list elements the type const char*. A bare nullptr beside a string literal
  // would leave the initializer list without one element type, and the loop would not compile.
  for (const char* id : {static_cast<const char*>(nullptr), "other"}) {
    for (int channel : {0, 1, -1}) {
      if (id != nullptr && channel == 0) continue;
      const char* dev = id != nullptr ? id : nullptr;
      // An existing engine answers state 0 for a channel it cannot resolve, where a null handle
      // gives -1, so a host can tell the two apart. The waveform and oscilloscope states below are
      // -1 in both cases.
      EXPECT_EQ(vexa_channel_get_state(e, dev, channel), 0);
      EXPECT_EQ(vexa_channel_get_gain(e, dev, channel), 0.0f);
      EXPECT_EQ(vexa_get_peak_level(e, dev, channel), 0.0f);
      EXPECT_EQ(vexa_get_loudness(e, dev, channel), -60.0f);
      EXPECT_EQ(vexa_get_total_samples(e, dev, channel), 0);
      EXPECT_EQ(vexa_get_waveform_min_buffer(e, dev, channel), nullptr);
      EXPECT_EQ(vexa_get_waveform_state(e, dev, channel), -1);
      EXPECT_EQ(vexa_get_oscilloscope_state(e, dev, channel), -1);
      EXPECT_EQ(vexa_get_oscilloscope_minmax(e, dev, channel, buf, buf, 4, 4), 0);
      EXPECT_EQ(vexa_poll_raw_samples(e, dev, channel, buf, 4), 0);
      EXPECT_EQ(vexa_channel_activate(e, dev, channel), -1);
    }
  }
  // The strip switches separate their refusals: -2 for a null id, -4 for a channel that does not
  // resolve. Channel 1 of "mic" gives -4 because the device was registered with one channel, whose
  // index is 0.
  EXPECT_EQ(vexa_channel_set_autogain_enabled(e, nullptr, 0, 1), -2);
  EXPECT_EQ(vexa_channel_set_autogain_enabled(e, "mic", 1, 1), -4);
  EXPECT_EQ(vexa_channel_set_compressor_enabled(e, nullptr, 0, 1), -2);
  EXPECT_EQ(vexa_channel_set_compressor_enabled(e, "other", 0, 1), -4);
  // Registration is enough for this to succeed; the device was never activated.
  EXPECT_EQ(vexa_channel_set_compressor_enabled(e, "mic", 0, 1), 0);
  // State 0 means the id is not registered. Elsewhere in these tests a registered device reads 1,
  // an active one 3 and a failed one 4.
  EXPECT_EQ(vexa_device_get_state(e, "other"), 0);
  EXPECT_EQ(vexa_device_deactivate(e, "other"), -1);
  EXPECT_EQ(vexa_get_drift_frames(e, nullptr), 0);
}

TEST(EngineExports, CopiesTheSessionIdAndTheReportIntoCallerBuffers) {
  EngineFixture f;
  void* e = &f.engine;
  char small[3];
  // A short buffer gets a cut but terminated string: three bytes hold two characters and the
  // terminator, and the return value counts the characters only.
  EXPECT_EQ(vexa_engine_get_session_id(e, small, 3), 2);
  EXPECT_EQ(std::string(small), f.engine.sessionId().substr(0, 2));
  char whole[16];
  EXPECT_EQ(vexa_engine_get_session_id(e, whole, 16), 4);
  EXPECT_EQ(vexa_engine_get_session_id(e, whole, 0), 0);

  vexa_device_register(e, "mic", 48000, 1, 2);
  const std::string report = f.engine.deviceReport("mic");
  // The report is all or nothing, unlike the session id. A buffer of exactly its length lacks room
  // for the terminator, so the call returns 0 instead of handing over cut JSON.
  std::vector<char> exact(report.size());
  EXPECT_EQ(vexa_device_get_report(e, "mic", exact.data(), static_cast<int>(exact.size())), 0);
  std::vector<char> roomy(report.size() + 1);
  EXPECT_EQ(vexa_device_get_report(e, "mic", roomy.data(), static_cast<int>(roomy.size())),
            static_cast<int>(report.size()));
  EXPECT_EQ(std::string(roomy.data()), report);
  EXPECT_EQ(vexa_device_get_report(e, "other", roomy.data(), static_cast<int>(roomy.size())), 0);
}

TEST(EngineExports, StoresChannelParametersAsGiven) {
  EngineFixture f;
  void* e = &f.engine;
  vexa_device_register(e, "mic", 48000, 1, 2);
  vexa_channel_set_gain(e, "mic", 0, 42.5f);
  EXPECT_EQ(vexa_channel_get_gain(e, "mic", 0), 42.5f);
  // The ratio is the one value here that is not stored as passed: 0.5 is raised to 1. Below 1 a
  // compressor would expand the level above its threshold.
  vexa_channel_set_compressor_ratio(e, "mic", 0, 0.5f);
  EXPECT_EQ(f.engine.getChannel("mic", 0)->strip.compressor.ratio.load(), 1.0f);
  vexa_channel_set_compressor_threshold(e, "mic", 0, -30.0f);
  EXPECT_EQ(f.engine.getChannel("mic", 0)->strip.compressor.thresholdDb.load(), -30.0f);
  vexa_channel_set_autogain_target(e, "mic", 0, -12.0f);
  EXPECT_EQ(f.engine.getChannel("mic", 0)->strip.autoGain.targetDb.load(), -12.0f);
  EXPECT_EQ(vexa_device_register(e, "mic", 48000, 1, 2), 0);
}

TEST(EngineIngest, ReturnsItsCodesAndCountsRefusalsForTheNextReport) {
  EngineFixture f;
  void* e = &f.engine;
  // 960 floats, so the one block serves as 480 stereo frames, interleaved or as two planes.
  std::vector<float> block(480 * 2, 0.1f);
  EXPECT_EQ(vexa_ingest_audio(e, "ghost", block.data(), 480, 1), -1);
  EXPECT_EQ(f.engine.unknownDeviceIngests(), 1u);
  vexa_device_register(e, "mic", 48000, 2, 2);
  // The callback refused before registration is reported when a device registers. The registry
  // count of 0 shows it was taken before "mic" was added.
  EXPECT_TRUE(f.logged("[VEXAEngine ERROR] ingest[@register]: 1 callback(s) for an UNKNOWN deviceId (registry count=0)"));
  // Registered but not active gives -2. Both refusals are tallied, and the tally survives the
  // second registration below, since the line at deactivation still says 2.
  EXPECT_EQ(vexa_ingest_audio(e, "mic", block.data(), 480, 1), -2);
  EXPECT_EQ(vexa_ingest_audio(e, "mic", block.data(), 480, 1), -2);
  vexa_device_register(e, "mic", 48000, 2, 2);
  ASSERT_EQ(vexa_device_activate(e, "mic"), 0);
  EXPECT_EQ(vexa_ingest_audio(e, "mic", block.data(), 480, 3), -8);
  std::vector<int16_t> pcm(8193 * 2);
  // One frame over 8192 refuses the whole call, and exactly 8192 passes. The buffer is int16_t
  // because format 0 takes interleaved 16-bit samples, while 1 takes interleaved floats.
  EXPECT_EQ(vexa_ingest_audio(e, "mic", pcm.data(), 8193, 0), -5);
  EXPECT_EQ(vexa_ingest_audio(e, "mic", pcm.data(), 8192, 0), 0);
  EXPECT_EQ(vexa_ingest_audio(e, "mic", block.data(), 480, 1), 0);
  // Format 2 takes an array of plane pointers, one per channel, in place of a sample buffer.
  const float* planes[2] = {block.data(), block.data() + 480};
  // The test never pumps, so the accepted calls stay in the ring: 8192 + 480 + 480 = 9152 frames.
  EXPECT_EQ(vexa_ingest_audio(e, "mic", planes, 480, 2), 0);
  // The ring works at its whole reserve (32768 frames) from the start: all three calls fit.
  EXPECT_EQ(f.engine.device("mic")->ring.load()->available(), 9152u);
  EXPECT_EQ(f.engine.device("mic")->ring.load()->droppedFrames(), 0u);
  ASSERT_EQ(vexa_device_deactivate(e, "mic"), 0);
  const auto lines = f.flushedLines();
  auto has = [&](const std::string& s) {
    for (const auto& l : lines) {
      // Whole lines are compared, so a wrong count or a changed prefix fails the test too.
      if (l == s) return true;
    }
    return false;
  };
  EXPECT_TRUE(has("[VEXAEngine ERROR] ingest[mic @deactivate]: 2 callback(s) arrived while device was not ACTIVE"));
  EXPECT_TRUE(has("[VEXAEngine ERROR] ingest[mic @deactivate]: 1 callback(s) with an unsupported format value"));
  // A deactivated device stays registered, hence -2 and not the -1 of an unknown id.
  EXPECT_EQ(vexa_ingest_audio(e, "mic", block.data(), 480, 1), -2);
}

// An active state alone does not admit audio: without a running pump nothing would take the frames
// out of the ring. The code is the same -5 as for an oversized call, so the noPumpIngests counter
// is what tells the two apart.
TEST(EngineIngest, RefusesAudioWhileThePumpIsNotRunning) {
  EngineFixture f;
  f.engine.registerDevice("mic", 48000, 1, 2);
  f.engine.activateDevice("mic");
  auto* d = f.engine.device("mic");
  d->pumpRunning.store(false);  // as between a stop and the state change
  float x[8] = {};
  EXPECT_EQ(f.engine.ingestAudio("mic", x, 8, 1), -5);
  EXPECT_EQ(d->noPumpIngests.load(), 1u);
  d->pumpRunning.store(true);
}

TEST(EngineErrors, RaisedErrorsReachTheCallbackWithCaptureAndSessionIds) {
  EngineFixture f;
  // The strings are copies, so the checks after the callback do not depend on how long its
  // pointers stay valid.
  struct Seen {
    std::string device, osText, origin, capture, session;
    int code = 0, osCode = 0, calls = 0;
  } seen;
  void* e = &f.engine;
  vexa_device_register(e, "mic", 48000, 1, 2);
  vexa_device_set_capture_id(e, "mic", "cap-7");
  // Without a callback the error is logged, and the device still goes to state 4.
  vexa_device_raise_error(e, "mic", -302, 0, "gone", "here");
  EXPECT_TRUE(f.logged("[VEXAEngine WARN] raiseDeviceError(code=-302) but no error callback registered"));
  EXPECT_EQ(vexa_device_get_state(e, "mic"), 4);
  // The lambda captures nothing, so it converts to the plain function pointer a C interface needs.
  // The record reaches it through ctx and must outlive the calls that raise errors.
  vexa_set_error_callback(
      e,
      [](void* ctx, const char* device, int code, int osCode, const char* osText, const char* origin,
         const char* capture, const char* session) {
        // The new record is built in full before it is assigned, so calls + 1 still reads the old
        // count.
        auto* s = static_cast<Seen*>(ctx);
        *s = Seen{device, osText, origin, capture, session, code, osCode, s->calls + 1};
      },
      &seen);
  EXPECT_TRUE(f.logged("[VEXAEngine] Error callback registered"));
  // The null OS text has to arrive as an empty string, because the callback builds a std::string
  // from it and that does not allow a null pointer.
  vexa_device_raise_error(e, "mic", -303, 16, nullptr, "AUHAL#start");
  EXPECT_EQ(seen.calls, 1);
  EXPECT_EQ(seen.device, "mic");
  EXPECT_EQ(seen.code, -303);
  EXPECT_EQ(seen.osCode, 16);
  EXPECT_EQ(seen.osText, "");
  EXPECT_EQ(seen.origin, "AUHAL#start");
  EXPECT_EQ(seen.capture, "cap-7");
  EXPECT_EQ(seen.session, f.engine.sessionId());
  // An id without a registered device still reaches the callback, but there is no capture id to go
  // with it, so that field comes empty.
  f.engine.raiseTapError("unregistered", -504, 5, "x", "y");
  EXPECT_EQ(seen.calls, 2);
  EXPECT_EQ(seen.capture, "");
  EXPECT_EQ(vexa_device_get_state(e, "mic"), 4);  // a tap error changes no state
  vexa_device_register(e, "mic", 48000, 1, 2);    // re-registration clears the failure
  EXPECT_EQ(vexa_device_get_state(e, "mic"), 1);
}

TEST(EngineExports, CreateAndDestroyThroughTheCInterface) {
  void* e = vexa_engine_create();
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(vexa_engine_get_state(e), 0);
  EXPECT_EQ(vexa_engine_set_master_rate(e, 48000), 0);
  EXPECT_EQ(vexa_engine_get_master_rate(e), 48000);
  EXPECT_EQ(vexa_device_register(e, "mic", 48000, 1, 2), 0);
  EXPECT_EQ(vexa_device_activate(e, "mic"), 0);
  EXPECT_EQ(vexa_device_get_state(e, "mic"), 3);
  // The device is still active here; destroy is called without deactivating it first.
  vexa_engine_destroy(e);
}

}  // namespace
