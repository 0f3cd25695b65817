#pragma once
// The application delegate: prepares the process at launch, answers a quit by first asking App
// to save ("flushBeforeQuit" on "app/quit", at most 2.0 s), feeds the update floor from the
// update checker, and registers the plug-ins of each new audience engine with its full-screen
// memory.

#include "native/shell/external_display_plugin.h"
#include "native/shell/full_screen_autosave.h"
#include "native/shell/main_host_window.h"
#include "native/shell/shell_services.h"
#include "native/shell/update_checker.h"

#include <memory>
#include <optional>

namespace lintra {

inline constexpr const char* kAboutAction = "orderFrontStandardAboutPanel";
inline constexpr const char* kCheckForUpdatesTitle = "Check for Updates…";

// Puts "Check for Updates…" right after the About item of the application menu, or first.
void insertCheckForUpdatesItem(std::vector<MenuItem>& applicationMenu, MenuItem item);

class AppDelegate {
public:
    enum class TerminateReply { now, later };

    // `continueTerminating` tells the application to go on with a termination answered later.
    AppDelegate(ShellServices& services, std::shared_ptr<ExternalDisplayBridge> bridge,
                std::function<void()> continueTerminating);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    void setMainWindow(MainHostWindow* window) { mainWindow_ = window; }
    MainHostWindow* mainWindow() const { return mainWindow_; }

    void applicationDidFinishLaunching();
    TerminateReply applicationShouldTerminate();
    bool applicationShouldTerminateAfterLastWindowClosed() const { return true; }
    bool applicationSupportsSecureRestorableState() const { return true; }

    void registerGeneratedPlugin(ToolkitEngine& controller);

    void updaterDidFinishLoadingAppcast(const std::vector<AppcastItem>& items);
    void updaterDidFinishUpdateCycle(int kind, const std::optional<UpdateError>& error);

    UpdateChecker& updaterController();
    FullScreenAutosave& mainFullScreen();
    const std::shared_ptr<FullScreenAutosave>& audienceFullScreen() const { return audienceFullScreen_; }
    const std::shared_ptr<FullScreenAutosave>& releasedAudienceFullScreen() const { return releasedAudienceFullScreen_; }
    bool quitRequested() const { return quitRequested_; }
    bool quitReplied() const { return quitReplied_; }

private:
    void installQuitChannel();
    void installCheckForUpdatesMenuItem();
    void quitAnswered();
    std::shared_ptr<FullScreenAutosave> mainFullScreenPtr();

    ShellServices& services_;
    std::shared_ptr<ExternalDisplayBridge> bridge_;
    std::function<void()> continueTerminating_;
    MainHostWindow* mainWindow_ = nullptr;

    std::unique_ptr<UpdateChecker> updaterController_;
    std::shared_ptr<FullScreenAutosave> mainFullScreen_;
    std::shared_ptr<FullScreenAutosave> audienceFullScreen_;
    std::shared_ptr<FullScreenAutosave> releasedAudienceFullScreen_;
    std::optional<MethodChannel> quitChannel_;
    bool quitRequested_ = false;
    bool quitReplied_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace lintra
