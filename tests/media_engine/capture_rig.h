#pragma once
// The coordinator on the real host over the simulated audio system, with record folders in a
// temporary folder, workers that post back to the host's main queue, and Ogg/Opus checks.

// The host's headers first: they use names that Qt defines as macros.
#include "tests/native/engine/tap_test_support.h"
#include "tests/native/host/support/host_test_support.h"

#include "tests/media_engine/media_test_support.h"

#include "media_engine/engine/multi_device_coordinator.h"
#include "platform/audio_hal/wav_file.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>


#include <cmath>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace lintra::media::test {

using lintra::test::HostFixture;
using lintra::test::deviceIdOf;

inline std::vector<std::uint8_t> readBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {});
}

// Samples of a mono Ogg/Opus file at 48 kHz, or -1 when it does not open.
inline std::int64_t decodedSamples(const std::string& path) {
    const lintra::test::DecodedOpus d = lintra::test::decodeOpus(readBytes(path));
    return d.opened ? static_cast<std::int64_t>(d.samples.size()) : -1;
}

// True when the bytes are a run of whole Ogg pages and nothing else.
inline bool endsOnPageBoundary(const std::vector<std::uint8_t>& b) { return lintra::test::parseOggPages(b).ok; }

// A second and a half of something speech-like: voiced bursts with a moving pitch and pauses.
inline std::string writeSpeechWav(const std::string& dir) {
    hal::WavData wav;
    wav.sampleRate = 48000;
    wav.channels = 1;
    const int frames = 48000 * 3 / 2;
    wav.samples.resize(static_cast<std::size_t>(frames));
    for (int i = 0; i < frames; ++i) {
        const double t = i / 48000.0;
        const double syllable = std::max(0.0, std::sin(2 * M_PI * 3.5 * t));
        const double pitch = 140.0 + 30.0 * std::sin(2 * M_PI * 0.7 * t);
        double v = 0;
        for (int h = 1; h <= 5; ++h) v += std::sin(2 * M_PI * pitch * h * t) / h;
        wav.samples[static_cast<std::size_t>(i)] = static_cast<float>(0.25 * syllable * v / 2.3);
    }
    const std::string path = dir + "/speech.wav";
    hal::writeWavFile(path, wav);
    return path;
}

inline std::shared_ptr<hal::SimAudioHal> simWith(const std::vector<std::pair<std::string, std::uint32_t>>& mics,
                                                 const std::string& wavPath = {}) {
    auto h = std::make_shared<hal::SimAudioHal>();
    for (const auto& [uid, channels] : mics) {
        auto mic = hal::SimDeviceSpec::microphone(uid, "Mic " + uid, channels, 48000, 512);
        if (!wavPath.empty()) mic.signal = hal::SimSignal{hal::SimSignal::Kind::wav, 440.0, 0.25, wavPath};
        h->addDevice(mic);
    }
    return h;
}

struct HostedCoordinator {
    explicit HostedCoordinator(std::shared_ptr<hal::SimAudioHal> hal, bool captureBlocksOutput = false)
        : host(std::move(hal)) {
        host.app.removeCallbackHandlers();
        env.scheduler = &host.scheduler;
        env.endpoint = host.hub.app();
        env.paths = CapturePaths{dir.path().toStdString() + "/vexame_audio", dir.path().toStdString() + "/interim"};
        auto queue = host.mainQueue;
        env.offUi = OffUiRunner::threadPool([queue](std::function<void()> fn) { queue->post(std::move(fn)); });
        MultiDeviceCoordinator::Options options;
        options.captureBlocksOutput = captureBlocksOutput;
        coordinator = std::make_unique<MultiDeviceCoordinator>(env, std::move(options));
    }
    ~HostedCoordinator() {
        if (coordinator && !coordinator->disposed()) run(coordinator->dispose());
    }

    template <typename T>
    std::shared_ptr<Outcome<T>> run(QCoro::Task<T> task) {
        auto o = launch(std::move(task));
        EXPECT_TRUE(host.pumpUntil([&] { return o->done; }, 15000));
        return o;
    }
    // Moves virtual time frame by frame until the condition holds (audio arrives in real time).
    bool framesUntil(const std::function<bool()>& condition, int timeoutMs = 15000) {
        return host.pumpUntil([&] {
            host.advance(16);
            return condition();
        }, timeoutMs);
    }
    std::int64_t framesPulled(const std::string& deviceId) const {
        auto report = coordinator->deviceReport(deviceId);
        return report ? (*report)["frames"].get<std::int64_t>() : -1;
    }
    AudioDevice device(const std::string& uid) {
        for (const AudioDevice& d : coordinator->availableDevices()) {
            if (d.id == deviceIdOf(uid)) return d;
        }
        ADD_FAILURE() << "no device " << uid;
        return {};
    }

    ConsoleCapture console;
    QTemporaryDir dir;
    HostFixture host;
    CaptureEnvironment env;
    std::unique_ptr<MultiDeviceCoordinator> coordinator;
};

}  // namespace lintra::media::test
