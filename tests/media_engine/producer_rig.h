#pragma once
// A capturing device service over a real engine of this process with N watched channels, fed
// with a tone, for measuring and checking one producer frame.

#include "tests/media_engine/media_test_support.h"

#include "media_engine/services/audio_device_service.h"
#include "native/engine/vexa_engine_api.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <stdexcept>
#include <vector>

namespace lintra::media::test {

class ProducerRig {
public:
    static constexpr int kDeviceChannels = 32;

    explicit ProducerRig(int watched) {
        vexa_engine_set_master_rate(engine_, 48000);
        vexa_device_register(engine_, "rig", 48000, kDeviceChannels, 0);
        vexa_device_activate(engine_, "rig");
        for (int c = 0; c < kDeviceChannels; ++c) vexa_channel_activate(engine_, "rig", c);
        host_.answerOk("configureDefaults");
        host_.answerOk("startCapture");
        host_.answerOk("configureWaveform");
        host_.answerOk("selectDevice");
        host_.answer("getMediaEngineHandle",
                     CodecList{static_cast<std::int64_t>(reinterpret_cast<std::intptr_t>(engine_))});
        // Frames are driven by hand, not by a ticker.
        service_ = AudioDeviceService::forDevice(host_.scheduler, AudioPlatformApi(host_.hub.app()), {},
                                                 [] { return std::make_unique<IdleTicker>(); });
        AudioDevice d;
        d.id = "rig";
        d.name = "Rig";
        d.channelCount = kDeviceChannels;
        std::set<int> channels;
        for (int c = 0; c < watched; ++c) channels.insert(c);
        service_->setInputChannels(channels);
        if (!host_.run(service_->selectDevice(d))->ok()) throw std::runtime_error("select failed");
        auto started = host_.run(service_->startCapture());
        if (!started->ok()) throw std::runtime_error("start failed: " + started->errorText());
        feed(480);
    }
    ~ProducerRig() {
        service_->dispose();
        service_.reset();
        vexa_engine_destroy(engine_);
    }

    // Interleaved tone into every channel.
    void feed(int frames) {
        std::vector<float> block(static_cast<std::size_t>(frames) * kDeviceChannels);
        for (int i = 0; i < frames; ++i) {
            const float s = 0.25f * static_cast<float>(std::sin(2.0 * M_PI * 440.0 * (phase_ + i) / 48000.0));
            for (int c = 0; c < kDeviceChannels; ++c) block[static_cast<std::size_t>(i * kDeviceChannels + c)] = s;
        }
        phase_ += frames;
        vexa_ingest_audio(engine_, "rig", block.data(), frames, VEXA_LAYOUT_FLOAT_INTERLEAVED);
        // The engine processes on its own thread; wait (bounded) until it has taken the block.
        for (int i = 0; i < 2000 && vexa_get_total_samples(engine_, "rig", kDeviceChannels - 1) < phase_; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    }

    // A second of frames with audio arriving in real-time amounts, so the scope clock follows
    // the head and each frame reads a full window.
    void settle() {
        for (int i = 0; i < 60; ++i) {
            feed(768);
            frame();
        }
    }

    // Largest column maximum of a channel's frame (0 without frame).
    float frameMax(int channel) const {
        const ScopeFrame* f = service_->scopeBuffers().getFrame(channel);
        if (!f) return 0.0f;
        float m = 0.0f;
        for (int i = 0; i < f->length; ++i) m = std::max(m, f->maxima[static_cast<std::size_t>(i)]);
        return m;
    }

    // Moves virtual time one display frame and runs the producer once.
    void frame() {
        host_.scheduler.advance(16);
        service_->onScopeFrame();
    }

    AudioDeviceService& service() { return *service_; }

private:
    struct IdleTicker final : FrameTicker {
        void start(std::function<void()>) override {}
        void stop() override {}
    };

    void* engine_ = vexa_engine_create();
    ScriptedHost host_;
    std::unique_ptr<AudioDeviceService> service_;
    std::int64_t phase_ = 0;
};

}  // namespace lintra::media::test
