#pragma once
// The application: its delegate, its main window and the display bridge, and the one way every
// quit goes (the main window's close, a signal, the quit command): through the delegate's
// handshake, then both windows' engines end and the loop exits once.

#include "native/shell/app_delegate.h"
#include "native/shell/external_display_plugin.h"
#include "native/shell/main_host_window.h"

#include <QObject>

#include <functional>
#include <memory>

namespace lintra {

class ShellApplication : public QObject {
    Q_OBJECT
public:
    // `exit` ends the event loop with that code.
    ShellApplication(ShellServices services, std::function<void(int)> exit);
    ~ShellApplication() override;

    // The main window wakes (App starts in it), then the delegate's launch sequence runs.
    void launch();
    // A quit command or a termination signal.
    void requestTermination();
    // Opens the audience window as App's "createWindow" with no arguments does.
    void openAudienceWindow();

    ShellServices& services() { return services_; }
    AppDelegate& delegate() { return *delegate_; }
    MainHostWindow& mainWindow() { return *mainWindow_; }
    ExternalDisplayBridge& bridge() { return *bridge_; }
    bool terminated() const { return terminated_; }

signals:
    // The first quit request: the save handshake begins.
    void terminationStarted();

private:
    void lastWindowMayHaveClosed();
    void terminateNow();

    ShellServices services_;
    std::function<void(int)> exit_;
    std::shared_ptr<ExternalDisplayBridge> bridge_;
    // Serves the audience windows asked for by the command line.
    std::shared_ptr<ExternalDisplayPlugin> audiencePlugin_;
    std::unique_ptr<AppDelegate> delegate_;
    std::unique_ptr<MainHostWindow> mainWindow_;
    bool terminating_ = false;
    bool terminated_ = false;
};

}  // namespace lintra
