#include "app/main/media_engine_boot.h"

#include "app/infrastructure/logging/app_log.h"
#include "media_engine/bindings/vexa_engine_bindings.h"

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

}  // namespace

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
