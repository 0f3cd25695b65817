#pragma once
// The bridge to the audience window: "displayController" in every engine opens, shows, sizes,
// closes and releases the audience window with its own toolkit engine, and relays the two
// windows' parameter messages ("monitorStateListener", "receiveParametersListener",
// "sendParameters"). Messages pass through unchanged; only App reads them.

#include "native/shell/shell_services.h"
#include "platform/shell/reply_channel.h"
#include "platform/toolkit/channels.h"

#include <QMetaObject>

#include <memory>
#include <optional>

namespace lintra {

// A pending "waitingTransferParametersReady": answered true when the audience window listens,
// false by its own time-out.
struct TransferWait {
    MethodResult reply;
    TimerId timeout = 0;
};

// The bridge's state, one for the whole process and seen by both engines.
struct ExternalDisplayBridge {
    explicit ExternalDisplayBridge(ShellServices& s) : services(s) {}
    ~ExternalDisplayBridge();
    ExternalDisplayBridge(const ExternalDisplayBridge&) = delete;
    ExternalDisplayBridge& operator=(const ExternalDisplayBridge&) = delete;

    ShellServices& services;
    std::unique_ptr<ToolkitEngine> externalEngine;  // the audience window's content
    std::unique_ptr<HostWindow> externalWindow;
    std::optional<EventSink> mainViewEvents;
    std::optional<EventSink> externalViewEvents;
    std::shared_ptr<TransferWait> connectReturn;
    std::function<void(ToolkitEngine&)> registerGeneratedPlugin;
    std::function<void(HostWindow&)> willReleaseExternalWindow;
    std::optional<EventChannel> receiveParameters;
    std::optional<ChannelEndpoint> sendParameters;
    bool windowDidClose = false;
    QMetaObject::Connection willCloseObserver;

    // At quit: the audience engine ends, and the memory of an open window stays for the next start.
    // The audience window's channels and the close observer, so nothing reaches a bridge being let go.
    void dropAudienceChannels();
    void shutDownForQuit();
};

inline constexpr const char* kDefaultExternalTitle = "External View";
inline constexpr const char* kExternalWindowName = "External Window";
inline constexpr const char* kExternalWindowOpenKey = "External Window Open";
inline constexpr double kDefaultExternalWidth = 1920;
inline constexpr double kDefaultExternalHeight = 1080;

// "createWindow" arguments after their defaults.
struct WindowRequest {
    QString title = QString::fromLatin1(kDefaultExternalTitle);
    bool fullscreen = false;
    double width = kDefaultExternalWidth;
    double height = kDefaultExternalHeight;
    std::optional<std::int64_t> targetScreen;  // none: the last screen
    bool operator==(const WindowRequest&) const = default;
};
WindowRequest parseWindowRequest(const CodecValue& arguments);
// The frame of a window on that screen: the whole frame in full screen, else the requested size
// at most the visible frame, centred in it. The main window opens the same way.
QRectF audienceWindowFrame(const ScreenInfo& screen, const WindowRequest& request);
// "0. Monitor [1920.0x1080.0]" per screen.
CodecList screenDescriptions(const std::vector<ScreenInfo>& screens);

class ExternalDisplayPlugin : public HostWindowDelegate, public std::enable_shared_from_this<ExternalDisplayPlugin> {
public:
    explicit ExternalDisplayPlugin(std::weak_ptr<ExternalDisplayBridge> bridge) : bridge_(std::move(bridge)) {}

    // Opens "monitorStateListener" and "displayController" on the engine.
    static void registerWith(ToolkitEngine& engine, const std::shared_ptr<ExternalDisplayBridge>& bridge);
    // Tears an audience window and its engine down.
    static void release(ExternalDisplayBridge& bridge);

    void handle(const MethodCall& call, MethodResult result);
    // Queues the window-opening step.
    void createWindow(const CodecValue& arguments);

    bool windowShouldClose(HostWindow& window) override;
    void windowWillClose(HostWindow& window) override;

private:
    void openWindow(const WindowRequest& request);
    void waitForTransferReady(MethodResult result);

    std::weak_ptr<ExternalDisplayBridge> bridge_;
};

// Answers a pending wait true.
void resolveTransferWait(ExternalDisplayBridge& bridge, const std::shared_ptr<TransferWait>& wait);

}  // namespace lintra
