/*
 * Ties a toolkit engine to a MediaEngineHandler and takes the two apart when the engine goes. The
 * ToolkitEngine overload gathers what the handler needs into a Registrar and passes it to the
 * other overload, which builds the plug-in and its handler. A callback on the engine's scope holds
 * the plug-in until disposal and then detaches it. The application-sound connection and the route
 * for engine lines are shared by the whole process, and one window at a time holds the route.
 */
#include "native/host/plugin/vexa_media_engine_plugin.h"

#include "native/engine/engine_console_route.h"
#include "native/host/handler/app_log_console.h"

#include "platform/audio_hal/pulse/pulse_audio_hal.h"
#include "platform/audio_hal/pulse/pulse_process_tap_hal.h"
#include "platform/audio_hal/sim_audio_hal.h"
#include "platform/hid/hidraw_hid_manager.h"
#include "platform/picker/channel_chooser.h"
#include "platform/toolkit_engine/toolkit_engine.h"

#include <QCoreApplication>

#include <cstdlib>

namespace lintra {

std::shared_ptr<VexaMediaEnginePlugin> VexaMediaEnginePlugin::registerWith(Registrar r) {
    // The constructor is private, so std::make_shared cannot reach it.
    std::shared_ptr<VexaMediaEnginePlugin> plugin(new VexaMediaEnginePlugin());
    MediaEngineHandler::Context c;
    c.messenger = r.messenger;
    c.scheduler = r.scheduler;
    c.mainQueue = std::move(r.mainQueue);
    c.hal = std::move(r.hal);
    c.ffi = std::move(r.ffi);
    c.console = std::move(r.console);
    c.observeWillTerminate = std::move(r.observeWillTerminate);
    c.tapHal = std::move(r.tapHal);
    c.picker = std::move(r.picker);
    c.permission = std::move(r.permission);
    c.hid = std::move(r.hid);
    plugin->mediaEngineHandler_ = MediaEngineHandler::create(std::move(c));
    return plugin;
}

namespace {

// Application sound comes from the same sound server as the devices; one connection serves every
// window. On a simulated system there is none.
std::shared_ptr<hal::ProcessTapHal> processTapsFor(const std::shared_ptr<hal::AudioHal>& hal) {
    // A null hal fails the cast as well and gives no taps.
    if (!std::dynamic_pointer_cast<hal::PulseAudioHal>(hal)) return nullptr;
    static const std::shared_ptr<hal::ProcessTapHal> taps = hal::PulseProcessTapHal::create({});
    return taps;
}

}  // namespace

void VexaMediaEnginePlugin::registerWith(ToolkitEngine& engine, std::shared_ptr<hal::AudioHal> hal) {
    Registrar r;
    // Reads hal, so it must come before hal is moved into the Registrar below.
    r.tapHal = processTapsFor(hal);
    if (r.tapHal) {
        // The window's own chooser lists the applications playing sound; the user picks there.
        r.picker = std::make_shared<picker::ChooserPicker>(audibleApplicationsOf(r.tapHal),
                                                           picker::channelChooser(engine.channels().host()));
    }
    r.hid = std::make_shared<hid::HidrawHidManager>();
    r.messenger = engine.channels().host();
    r.scheduler = &engine.scheduler();
    r.mainQueue = makeQtMainQueue();
    r.hal = std::move(hal);
    r.observeWillTerminate = [](std::function<void()> onWillTerminate) -> std::function<void()> {
        // Without an application object there is no quit to observe, and the empty function
        // returned leaves nothing to disconnect.
        auto* app = QCoreApplication::instance();
        if (!app) return {};
        auto connection = QObject::connect(app, &QCoreApplication::aboutToQuit, app, std::move(onWillTerminate));
        return [connection] { QObject::disconnect(connection); };
    };
    // The engine's lines go to the log of the first window while it lives (the main window's):
    // the engine's console is one per process.
    static bool engineLinesRouted = false;
    // Needs the messenger and queue set above, and must run before r is moved away.
    r.console = appLogConsole(r.messenger, r.mainQueue);
    const bool routes = !engineLinesRouted;
    if (routes) {
        engineLinesRouted = true;
        setEngineConsoleRoute([console = r.console](ConsoleLevel, std::string_view line) { console(std::string(line)); });
    }
    auto plugin = registerWith(std::move(r));
    // The captured pointer keeps the plug-in alive until the scope is disposed. Clearing the flag
    // lets the next window to register take the route; windows already open do not take it over.
    engine.scope().onDispose([plugin, routes] {
        plugin->detachFromEngine();
        if (routes) {
            setEngineConsoleRoute({});
            engineLinesRouted = false;
        }
    });
}

void VexaMediaEnginePlugin::detachFromEngine() {
    // A second call finds no handler and does nothing.
    if (!mediaEngineHandler_) return;
    mediaEngineHandler_->shutdown();
    // The messenger is read from the handler, so this comes before the reset.
    AudioPlatformApiSetup::setUp(mediaEngineHandler_->messenger(), nullptr, {});
    mediaEngineHandler_.reset();
}

VexaMediaEnginePlugin::~VexaMediaEnginePlugin() {
    // After a detach the pointer is null, so shutdown is not repeated here.
    if (mediaEngineHandler_) mediaEngineHandler_->shutdown();
}

std::shared_ptr<hal::AudioHal> audioHalFromEnvironment() {
    const char* sim = std::getenv("LINTRA_AUDIO_SIM");
    // A variable set to an empty string counts as unset.
    if (sim && *sim) return hal::SimAudioHal::fromFile(sim);
    return hal::PulseAudioHal::create();
}

}  // namespace lintra
