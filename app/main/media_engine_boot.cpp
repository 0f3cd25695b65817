#include "app/main/media_engine_boot.h"

#include "app/infrastructure/logging/app_log.h"
#include "media_engine/bindings/vexa_engine_bindings.h"
#include "media_engine/utils/engine_console.h"
#include "app/binding/lintra_binding.h"
#include "native/host/messages/native_log_channel.h"
#include "platform/toolkit_engine/toolkit_engine.h"

namespace lintra {

namespace {

std::optional<QString> text(const std::optional<std::string>& s) {
    return s ? std::optional<QString>(QString::fromStdString(*s)) : std::nullopt;
}

// The media engine's reporter is one per process; the window that installed its sink takes it
// away again when its scope ends, so no error ever reaches a freed reporter.
struct MediaErrorSinkInstallation {
    ~MediaErrorSinkInstallation() { media::setVexaErrorSink({}); }
};
const Provider<MediaErrorSinkInstallation> mediaErrorSinkProvider{
    "mediaErrorSink", [](Container&) { return std::make_unique<MediaErrorSinkInstallation>(); }};

// The native side's lines (the engine's and its host's, and the media engine's own) are the
// log's DEBUG records, not console noise; the window that took them gives them back at its end.
struct NativeLogInstallation {
    ChannelEndpoint app;
    bool mediaConsole = false;
    ~NativeLogInstallation() {
        if (mediaConsole) media::setConsoleSink({});
        app.clearHandler(std::string(kNativeLogChannel));
    }
};
const Provider<NativeLogInstallation> nativeLogProvider{
    "nativeLog", [](Container&) { return std::make_unique<NativeLogInstallation>(); }};

}  // namespace

void takeNativeLinesAtBoot(Container& c, bool mediaConsole) {
    NativeLogInstallation& installed = c.read(nativeLogProvider);
    const AppLogger log = appLog(c).get(QStringLiteral("native"));
    if (mediaConsole) {
        installed.mediaConsole = true;
        media::setConsoleSink([log](const std::string& line) { log.debug(QString::fromStdString(line)); });
    }
    ToolkitEngine* engine = c.read(engineRefProvider).engine;
    if (!engine) return;
    installed.app = engine->channels().app();
    installed.app.setHandler(std::string(kNativeLogChannel), [log](const Bytes& lines, ChannelReply reply) {
        const QString text = QString::fromUtf8(reinterpret_cast<const char*>(lines.data()), static_cast<qsizetype>(lines.size()));
        for (const QString& l : text.split(u'\n', Qt::SkipEmptyParts)) log.debug(l);
        reply(Bytes{});
    });
    // The lines the host kept from before this moment (the engine's start) come now.
    installed.app.send(std::string(kNativeLogChannel), Bytes{});
}

VexaError toAppVexaError(const media::VexaError& e) {
    VexaError out;
    out.code = VexaErrorCode::fromCode(e.row().code);
    out.osCode = e.osCode;
    out.osText = text(e.osText);
    out.origin = text(e.origin);
    out.deviceId = text(e.deviceId);
    out.captureId = text(e.captureId);
    out.sessionId = text(e.sessionId);
    return out;
}

void wireMediaEngineAtBoot(Container& c) {
    takeNativeLinesAtBoot(c, true);
    c.read(mediaErrorSinkProvider);
    VexaErrorReporter* reporter = &vexaErrorReporter(c);
    media::setVexaErrorSink([reporter](const media::VexaError& e) { reporter->report(toAppVexaError(e)); });
    try {
        media::VexaEngineBindings& bindings = media::VexaEngineBindings::instance();
        if (!bindings.isAvailable()) {
            appLog(c).get(QStringLiteral("audio.engine")).warn(QStringLiteral("engine functions unavailable in this process"));
        }
    } catch (const std::exception& e) {
        appLog(c).get(QStringLiteral("audio.engine")).warn(QStringLiteral("engine functions unavailable: ") + QString::fromUtf8(e.what()));
    }
}

}  // namespace lintra
