#pragma once
// The real host on the simulated tap layer with two applications playing sound, and the window's
// chooser (optionally) answering its asks.

// The host's headers first: the engine has a member that the toolkit's keyword macros would rename.
#include "tests/native/host/support/host_test_support.h"

#include "app/features/app_audio_chooser/app_audio_chooser.h"
#include "platform/picker/channel_chooser.h"
#include "platform/toolkit/async.h"

namespace lintra::test {

constexpr const char* kPlayer = "org.example.player";
constexpr const char* kRadio = "org.example.radio";

inline QCoro::Task<> askRaw(MethodChannel host, CodecValue arguments, bool* refused, bool* done) {
    try {
        auto call = host.invokeMethod(picker::kAppAudioChooserMethod, std::move(arguments));
        co_await std::move(call);
    } catch (const PlatformException&) {
        *refused = true;
    }
    *done = true;
}

struct ChooserFixture : HostFixture {
    explicit ChooserFixture(bool withChooser = true) : HostFixture(std::make_shared<hal::SimAudioHal>(), {false}) {
        taps->launch({kPlayer, "Player", 4100});
        taps->launch({kRadio, "Radio", 4200});
        if (withChooser) {
            controller = std::make_unique<AppAudioChooserController>(hub.app());
            controller->setViewAttached(true);
        }
        auto r = registrar();
        r.picker = std::make_shared<picker::ChooserPicker>(audibleApplicationsOf(taps), picker::channelChooser(hub.host()));
        plugin = VexaMediaEnginePlugin::registerWith(std::move(r));
    }
    std::unique_ptr<AppAudioChooserController> controller;
};

}  // namespace lintra::test
