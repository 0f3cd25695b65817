#pragma once
// The main window: the main toolkit engine (running App's `main`), the system speech channel,
// the update-floor feed on "app/macos-update-floor" and the engine's plug-ins.

#include "native/shell/external_display_plugin.h"
#include "native/shell/shell_services.h"
#include "native/shell/system_speech_channel.h"
#include "native/shell/update_floor.h"

#include <QObject>

#include <memory>
#include <optional>

namespace lintra {

// The main window's name for its kept frame and its full-screen memory.
inline constexpr const char* kMainWindowName = "Main Window";

// The plug-ins of one engine: the display bridge and the media engine's host. The other
// facilities (battery, camera, connectivity, device facts, pickers, keychain, clip playback,
// gamepads, package facts, error reports, URL opening, video, keeping awake) are App's own
// platform layers on this system and need no host side.
void registerGeneratedPlugins(ToolkitEngine& engine, const std::shared_ptr<ExternalDisplayBridge>& bridge);

class MainHostWindow : public QObject {
    Q_OBJECT
public:
    MainHostWindow(ShellServices& services, std::shared_ptr<ExternalDisplayBridge> bridge);
    ~MainHostWindow() override;

    // Makes the engine and its window, the speech channel and the feed, registers the plug-ins
    // and starts App.
    void awakeFromNib();

    ToolkitEngine* engine() const { return engine_.get(); }
    HostWindow* window() const { return window_.get(); }
    const std::optional<QString>& updateFloor() const { return updateFloor_; }
    SystemSpeechChannel* systemSpeech() const { return systemSpeech_.get(); }

    // Recomputes the floor from a loaded feed.
    void updateSupport(const std::vector<AppcastItem>& items, std::int64_t installedBuild);
    // Closes the window; the full-screen memory learns whether the application is closing.
    void close();
    // At quit: the engine ends.
    void shutDown();

signals:
    void closed();

private:
    void onListen(EventSink sink);
    void onCancel();

    ShellServices& services_;
    std::shared_ptr<ExternalDisplayBridge> bridge_;
    std::unique_ptr<ToolkitEngine> engine_;
    std::unique_ptr<HostWindow> window_;
    std::shared_ptr<SystemSpeechChannel> systemSpeech_;
    std::optional<QString> updateFloor_;
    std::optional<EventSink> updateFloorSink_;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lintra
