#pragma once
// The engine plug-in: one per toolkit engine, owner of that engine's MediaEngineHandler from
// registration until the engine detaches.

#include "native/host/handler/media_engine_handler.h"

#include <memory>

namespace lintra {

class ToolkitEngine;

class VexaMediaEnginePlugin {
public:
    // What a toolkit engine hands the plug-in.
    struct Registrar {
        ChannelEndpoint messenger;
        Scheduler* scheduler = nullptr;
        std::shared_ptr<MainQueue> mainQueue;
        std::shared_ptr<hal::AudioHal> hal;
        std::shared_ptr<VexaEngineFFI> ffi;  // the exported functions unless given
        HostConsole console;                 // standard output unless given
        MediaEngineHandler::TerminationObserver observeWillTerminate;
        std::shared_ptr<hal::ProcessTapHal> tapHal;
        std::shared_ptr<picker::ContentPicker> picker;
        std::shared_ptr<privacy::PermissionService> permission;
        std::shared_ptr<hid::HidManager> hid;
    };

    static std::shared_ptr<VexaMediaEnginePlugin> registerWith(Registrar registrar);
    // Registers with a window's engine; the plug-in detaches when the engine's scope is disposed.
    static void registerWith(ToolkitEngine& engine, std::shared_ptr<hal::AudioHal> hal);

    ~VexaMediaEnginePlugin();
    VexaMediaEnginePlugin(const VexaMediaEnginePlugin&) = delete;
    VexaMediaEnginePlugin& operator=(const VexaMediaEnginePlugin&) = delete;

    // Stops every capture, clears the 22 method handlers and lets the handler go.
    void detachFromEngine();
    const std::shared_ptr<MediaEngineHandler>& mediaEngineHandler() const { return mediaEngineHandler_; }

private:
    VexaMediaEnginePlugin() = default;
    std::shared_ptr<MediaEngineHandler> mediaEngineHandler_;
};

// The audio layer of this process: the simulated system described by the file that
// LINTRA_AUDIO_SIM names, otherwise the machine's sound server. Throws std::runtime_error with the
// reason when the description cannot be used.
std::shared_ptr<hal::AudioHal> audioHalFromEnvironment();

}  // namespace lintra
