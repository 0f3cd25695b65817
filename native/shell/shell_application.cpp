#include "native/shell/shell_application.h"

namespace lintra {

ShellApplication::ShellApplication(ShellServices services, std::function<void(int)> exit)
    : services_(std::move(services)), exit_(std::move(exit)) {
    bridge_ = std::make_shared<ExternalDisplayBridge>(services_);
    audiencePlugin_ = std::make_shared<ExternalDisplayPlugin>(bridge_);
    delegate_ = std::make_unique<AppDelegate>(services_, bridge_, [this] {
        // Off the answering call: the engines that answered end on the next turn.
        services_.mainQueue->post([this] { terminateNow(); });
    });
    mainWindow_ = std::make_unique<MainHostWindow>(services_, bridge_);
    delegate_->setMainWindow(mainWindow_.get());
    connect(mainWindow_.get(), &MainHostWindow::closed, this, [this] { lastWindowMayHaveClosed(); });
}

ShellApplication::~ShellApplication() {
    bridge_->shutDownForQuit();
    mainWindow_->shutDown();
}

void ShellApplication::launch() {
    mainWindow_->awakeFromNib();
    delegate_->applicationDidFinishLaunching();
}

void ShellApplication::requestTermination() {
    if (terminating_) {
        // A repeated quit while the save runs is answered later, like the first.
        delegate_->applicationShouldTerminate();
        return;
    }
    terminating_ = true;
    emit terminationStarted();
    if (delegate_->applicationShouldTerminate() == AppDelegate::TerminateReply::now) terminateNow();
}

void ShellApplication::openAudienceWindow() {
    // The window's delegate is the plug-in that opened it, held only weakly: this one lives as long
    // as the application, so the window's close is heard whenever the user closes it.
    audiencePlugin_->createWindow(CodecValue());
}

void ShellApplication::lastWindowMayHaveClosed() {
    const HostWindow* main = mainWindow_->window();
    const bool anyShown = (main && main->isVisible()) || (bridge_->externalWindow && bridge_->externalWindow->isVisible());
    if (!anyShown && delegate_->applicationShouldTerminateAfterLastWindowClosed()) requestTermination();
}

void ShellApplication::terminateNow() {
    if (terminated_) return;
    terminated_ = true;
    // The audience engine first: it may still talk to the main window's.
    bridge_->shutDownForQuit();
    mainWindow_->shutDown();
    if (exit_) exit_(0);
}

}  // namespace lintra
