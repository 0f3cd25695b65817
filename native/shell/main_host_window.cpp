#include "native/shell/main_host_window.h"

#include "native/shell/external_display_plugin.h"
#include "native/shell/full_screen_autosave.h"
#include "platform/shell/shell_channels.h"

namespace lintra {

void registerGeneratedPlugins(ToolkitEngine& engine, const std::shared_ptr<ExternalDisplayBridge>& bridge) {
    ExternalDisplayPlugin::registerWith(engine, bridge);
    if (bridge->services.registerHostPlugins) bridge->services.registerHostPlugins(engine);
}

MainHostWindow::MainHostWindow(ShellServices& services, std::shared_ptr<ExternalDisplayBridge> bridge)
    : services_(services), bridge_(std::move(bridge)) {}

MainHostWindow::~MainHostWindow() {
    *alive_ = false;
    shutDown();
}

void MainHostWindow::awakeFromNib() {
    if (engine_) return;
    engine_ = services_.makeEngine(QStringLiteral("Lintra"));
    const auto screens = services_.screens->screens();
    // The window resource's frame on the first screen, unless the window remembers its own: it
    // then opens where it was, on that screen, so its full-screen memory finds the screen again.
    WindowRequest size;
    size.width = 1280;
    size.height = 800;
    QRectF frame = screens.empty() ? QRectF(0, 0, size.width, size.height) : audienceWindowFrame(screens.front(), size);
    const QString autosaveName = QString::fromLatin1(kMainWindowName);
    if (const auto kept = services_.defaults->string(HostWindow::frameAutosaveKey(autosaveName))) {
        if (const auto f = parseFrameText(*kept)) frame = fitFrameToScreens(*f, screens);
    }
    window_ = services_.makeWindow(*engine_, screens.empty() ? 0 : screenIndexFor(frame, screens), frame);
    window_->setFrameAutosaveName(autosaveName, services_.defaults.get(), services_.mainQueue);
    // Shown before App fills it, as a window from its resource is: the launch's full-screen
    // restore needs a shown window.
    window_->makeKeyAndOrderFront();
    connect(engine_.get(), &ToolkitEngine::closeRequested, this, [this] { close(); });
    // Gamepads read through the input devices keep delivering while another application is in
    // front; there is nothing to switch on here.
    const ChannelEndpoint messenger = engine_->channels().host();
    // The channel makes the synthesizer when App first asks for the voice, off the first frame's path.
    if (services_.makeSynthesizer) systemSpeech_ = SystemSpeechChannel::create(messenger, services_.makeSynthesizer);
    EventChannel floor(messenger, shell_channels::kUpdateFloor);
    std::weak_ptr<bool> alive = alive_;
    floor.setStreamHandler(StreamHandler{
        [this, alive](const CodecValue&, EventSink sink) {
            if (!alive.expired()) onListen(std::move(sink));
        },
        [this, alive](const CodecValue&) {
            if (!alive.expired()) onCancel();
        }});
    registerGeneratedPlugins(*engine_, bridge_);
    if (services_.appMain) services_.appMain(*engine_);
}

void MainHostWindow::onListen(EventSink sink) {
    updateFloorSink_ = std::move(sink);
    updateFloorSink_->success(CodecValue(updateFloor_));
}

void MainHostWindow::onCancel() { updateFloorSink_.reset(); }

void MainHostWindow::updateSupport(const std::vector<AppcastItem>& items, std::int64_t installedBuild) {
    const auto floor = computeUpdateFloor(items, installedBuild);
    if (!floor || *floor == updateFloor_) return;
    updateFloor_ = *floor;
    if (updateFloorSink_) updateFloorSink_->success(CodecValue(updateFloor_));
}

void MainHostWindow::close() {
    if (!window_) return;
    window_->close();
    FullScreenAutosave::setAppIsClosing(!window_->isVisible());
    emit closed();
}

void MainHostWindow::shutDown() {
    systemSpeech_.reset();
    window_.reset();
    engine_.reset();
}

}  // namespace lintra
