/*
 * Selects, replaces and closes the callers that AI work and online voices go through, and bounds
 * the text that comes back. Changes of the watched holders lead to a rebuild, which closes the
 * earlier HTTP caller, makes the next one and then emits changed. A thin forwarding caller asks
 * the selection holder afresh at the start of a call, so its users need not follow that signal.
 * Callers are shared: a call in flight keeps its own alive after the holder has moved on. Disposal
 * first stops listening, then closes, so that nothing is rebuilt while aborted calls run out.
 */
#include "app/features/gateway_wiring/selection/ai_caller_provider.h"

#include "app/domain/language/language.h"
#include "app/domain/settings/stt_mode.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/features/settings/state/settings_slices.h"
#include "app/features/gateway_wiring/socket_holder/ws_connection_holder.h"
#include "app/infrastructure/gateway/ai/cell_text.h"
#include "app/infrastructure/logging/app_log.h"
#include "platform/toolkit/async.h"

#include <QSet>

namespace lintra {

namespace {

// A configuration that cannot be read counts as none: no base address, no sign-in.
VexaBackendConfig configOf(Container& c) {
    try {
        return c.read(vexaBackendConfigProvider).config();
    } catch (const std::exception&) {
        return {};
    }
}

// A manager that cannot be had becomes null. Two nulls compare equal in Inputs, so a manager that
// keeps failing does not by itself cause another rebuild.
std::shared_ptr<AuthManager> managerOf(Container& c) {
    try {
        return c.read(authManagerProvider).manager();
    } catch (const std::exception&) {
        return nullptr;
    }
}

// Only a raw pointer is lent here; the seam holder keeps the ownership, so the reporter must
// outlive the callers built with it.
NetHealthReporter* reporterOf(Container& c) { return c.read(wsHealthSeamProvider).reporter.get(); }

// Later, on the engine's loop, and never failing: the caller stays alive until it is done.
void warmUpLater(Container& c, std::shared_ptr<AiCaller> caller) {
    c.scheduler().post([caller = std::move(caller)] { spawn(caller->warmUp(), [](std::exception_ptr) {}); });
}

// Whatever route answered, no text goes into a cell longer than a cell takes; what was cut is
// marked at its end and logged.
void logCut(Container& c, const QString& action, int msgIndex, qsizetype kept, qsizetype size) {
    appLog(c).get(QStringLiteral("app.ai")).warn(QStringLiteral("answer text cut action=%1 msg=%2 kept=%3 of %4 characters")
                                                     .arg(action).arg(msgIndex).arg(kept).arg(size));
}

// Cuts the strings that are direct members of the answer object, in place. Strings nested deeper
// and answers that are not objects pass through as they are.
void boundStrings(Container& c, nlohmann::ordered_json& output, const QString& action, int msgIndex) {
    if (!output.is_object()) return;
    for (auto& [key, value] : output.items()) {
        // The size here is in UTF-8 bytes, which is never less than the count of UTF-16 units, so
        // a string that passes needs no conversion. With a limit of 10, four characters of three
        // bytes make 12 bytes: they are converted, and boundCellText then finds nothing to cut.
        if (!value.is_string() || value.get_ref<const std::string&>().size() <= std::size_t(kMaxCellTextChars)) continue;
        QString text = QString::fromStdString(value.get<std::string>());
        const qsizetype size = text.size();
        if (!boundCellText(text)) continue;
        value = text.toStdString();
        logCut(c, action, msgIndex, text.size(), size);
    }
}

class CurrentAiCaller final : public AiCaller {
public:
    explicit CurrentAiCaller(Container& c) : c_(c) {}

    QCoro::Task<nlohmann::ordered_json> invoke(AiInvokeRequest request) override {
        auto caller = now();
        // Copied before the request is moved away, because the log entry after the wait still
        // needs them.
        const QString action = request.action;
        const int msgIndex = request.msgIndex;
        // A local reference lives in the coroutine's frame, so nothing after the wait goes through
        // this object; the container itself must still be there.
        Container& c = c_;
        auto task = caller->invoke(std::move(request));
        nlohmann::ordered_json out = co_await std::move(task);
        boundStrings(c, out, action, msgIndex);
        co_return out;
    }
    QCoro::AsyncGenerator<QString> invokeStream(AiStreamRequest request) override {
        auto caller = now();
        Container& c = c_;
        const QString action = request.action;
        const int msgIndex = request.msgIndex;
        // Wrapped only when the user set it, so that the route below can still tell that no whole
        // text is asked for. The wrapper captures the container by reference and bounds a copy,
        // which leaves the route's own text untouched.
        if (auto onWhole = request.onWhole) {
            request.onWhole = [&c, action, msgIndex, onWhole](const QString& whole) {
                QString text = whole;
                if (boundCellText(text)) logCut(c, action, msgIndex, text.size(), whole.size());
                onWhole(text);
            };
        }
        auto stream = caller->invokeStream(std::move(request));
        auto first = stream.begin();
        auto it = co_await std::move(first);
        // The pieces add up to the cell's text: past the limit only the mark goes on, once, and the
        // rest of the answer is read to its end and dropped.
        qsizetype given = 0, size = 0;
        bool cut = false;
        while (it != stream.end()) {
            QString piece = *it;
            // Counted for dropped pieces too, so that the log gives the full length of the answer.
            size += piece.size();
            if (!cut) {
                // Reaching the limit already counts as past it, since one place must stay free for
                // the mark in case more follows. With a limit of 10, 7 given and a piece of 5,
                // keep is 2: two characters and the mark bring the total to exactly 10. Until the
                // cut, given stays below the limit, so keep is not negative.
                if (given + piece.size() >= kMaxCellTextChars) {
                    qsizetype keep = kMaxCellTextChars - 1 - given;
                    // A high surrogate at the end would lose its other half to the cut, so it is
                    // dropped as well and the text ends one unit shorter.
                    if (keep > 0 && piece.at(keep - 1).isHighSurrogate()) --keep;
                    piece = piece.left(keep) + QChar(kCellTextCutMark);
                    cut = true;
                }
                given += piece.size();
                co_yield piece;
            }
            // The stream is advanced even after the cut, so the route's generator reaches its own
            // end instead of being dropped halfway.
            auto next = ++it;
            co_await std::move(next);
        }
        if (cut) logCut(c, action, msgIndex, given, size);
    }
    QCoro::Task<TranscriptionResult> transcribeAudio(AiTranscribeRequest request) override {
        auto caller = now();
        Container& c = c_;
        const int msgIndex = request.msgIndex;
        auto task = caller->transcribeAudio(std::move(request));
        TranscriptionResult out = co_await std::move(task);
        const qsizetype size = out.text.size();
        if (boundCellText(out.text)) logCut(c, QStringLiteral("transcribe"), msgIndex, out.text.size(), size);
        co_return out;
    }
    QCoro::Task<> warmUp() override {
        auto caller = now();
        auto task = caller->warmUp();
        co_await std::move(task);
    }

private:
    // Read again at each call; the returned pointer, held in the caller's coroutine frame, keeps a
    // replaced caller alive until that call ends.
    std::shared_ptr<AiCaller> now() { return c_.read(aiCallerProvider).caller(); }
    Container& c_;
};

}  // namespace

const Provider<AiRoomContextSource> aiRoomContextProvider{
    "aiRoomContext", [](Container&) { return std::make_unique<AiRoomContextSource>(); }};

WsCallerSettings wsCallerSettingsOf(Container& c) {
    // The readers below capture these raw pointers, so the setting holder and the room source must
    // outlive each caller that carries the readers.
    SettingProvider* settings = &c.read(settingProvider);
    AiRoomContextSource* room = &c.read(aiRoomContextProvider);
    WsCallerSettings s;
    s.finalSource = [settings] { return SttMode::finalSource(settings->state().sttMode); };
    s.interimKind = [settings] { return SttMode::interimMode(settings->state().sttMode); };
    s.transmissionMode = [settings] { return SttMode::transmissionMode(settings->state().sttMode); };
    s.realtimeVariant = [settings] { return SttMode::realtimeBackend(settings->state().sttMode); };
    s.languageHints = [settings](const QString& language) { return settings->state().realtimeLanguageHints(language); };
    s.translateTargets = [settings](const QString& language) {
        const Settings& now = settings->state();
        if (!now.realtimeTranslate()) return QStringList();
        const QString own = Language::realtimeTranslateTarget(language);
        QStringList targets;
        for (const ColumnSetting& column : now.enableColumnSettings()) {
            const QString target = Language::realtimeTranslateTarget(column.language);
            // Leaves out languages without a target, the spoken language itself and repeats, and
            // keeps the order of the columns. If the columns map to en, ja, nothing and en while
            // the speaker's own target is ja, the result is just en.
            if (target.isEmpty() || target == own || targets.contains(target)) continue;
            targets << target;
        }
        return targets;
    };
    s.roomContext = [room] { return room->read(); };
    return s;
}

AiCallerHolder::AiCallerHolder(Container& c) : c_(c) {
    // The first caller is made before anything is listened to, so caller() has a value as soon as
    // the holder exists.
    rebuild();
    routing_ = c.read(settingsAiProvider).listen([this](const SettingsAi& a, const SettingsAi& b) {
        if (a.aiRouting != b.aiRouting) rebuild();
    });
    config_ = c.read(vexaBackendConfigProvider).listen([this](const auto&, const auto&) { rebuild(); });
    manager_ = QObject::connect(&c.read(authManagerProvider), &HolderSignals::changed, this, [this] { rebuild(); });
    allowance_ = QObject::connect(&c.read(passAllowanceProvider), &HolderSignals::changed, this, [this] { rebuild(); });
    socket_ = QObject::connect(&c.read(wsConnectionProvider), &HolderSignals::changed, this, [this] { rebuild(); });
    // Registered last: a holder whose making failed has nothing to dispose.
    c.onDispose([this] { dispose(); });
}

AiCallerHolder::~AiCallerHolder() { dispose(); }

// A closed client aborts its requests, which resumes their callers on the spot: at the engine's
// disposal they still find every holder they belong to.
void AiCallerHolder::dispose() {
    if (disposed_) return;
    // Set before the close: a caller resumed by it may cause a change, and rebuild must then
    // return without making a new client.
    disposed_ = true;
    routing_.cancel();
    config_.cancel();
    QObject::disconnect(manager_);
    QObject::disconnect(allowance_);
    QObject::disconnect(socket_);
    closeOwned();
}

AiCallerHolder::Inputs AiCallerHolder::inputs() const {
    Inputs in;
    in.routing = c_.read(settingsAiProvider).state().aiRouting;
    in.config = configOf(c_);
    // Without an address the manager, allowance and socket stay null in the snapshot, so their
    // changes leave it equal and the placeholder caller is kept.
    if (in.config.baseUrl.isEmpty()) return in;
    in.manager = managerOf(c_);
    in.allowance = c_.read(passAllowanceProvider).allowance();
    // The socket counts only while the routing selects it. With HTTP routing, a session that opens
    // or closes therefore leaves the snapshot equal and does not abort the HTTP calls in flight.
    if (wsRoutingSelected(in.routing)) in.socket = c_.read(wsConnectionProvider).connection();
    return in;
}

void AiCallerHolder::closeOwned() {
    // The member is emptied before close runs, since close resumes waiting callers at once and one
    // of them may lead back here; it then finds nothing left to close.
    if (auto old = std::move(owned_)) old->close();
}

void AiCallerHolder::rebuild() {
    if (disposed_) return;
    Inputs in = inputs();
    // Several sources can announce the same change. An equal snapshot ends here, which spares the
    // running calls a needless close.
    if (built_ && *built_ == in) return;
    built_ = in;
    closeOwned();
    // Only dropped, not closed. Staying empty in the HTTP branches, it tells the users of
    // socketCaller() that no socket is in use.
    socketCaller_.reset();
    AppLogger log = appLog(c_).get(QStringLiteral("ai.provider"));
    if (in.config.baseUrl.isEmpty()) {
        // The allowance is read directly because the snapshot stopped before it. A real object is
        // still made, so that caller() is not null; it has no sign-in manager and is not warmed
        // up.
        owned_ = std::make_shared<VexaBackendCaller>(c_, c_.read(passAllowanceProvider).allowance(), in.config,
                                                     reporterOf(c_), nullptr);
        caller_ = owned_;
        log.warn(QStringLiteral("aiCaller=VexaBackendCaller (config incomplete \u2014 provision the kit's vexa_backend "
                                "before AI calls can succeed)"));
    } else if (!wsRoutingSelected(in.routing)) {
        useHttp(in, QStringLiteral("forced by Settings.aiRouting=") + in.routing);
    } else if (!in.socket) {
        // A stopgap: when the socket holder announces a connection, the snapshot differs and the
        // next rebuild goes over to the socket.
        useHttp(in, QStringLiteral("ws_tunnel selected but no Session id yet"));
    } else {
        // The HTTP caller comes first because the socket caller takes it as its fallback. It stays
        // in owned_, so the next rebuild or the disposal closes it.
        owned_ = std::make_shared<VexaBackendCaller>(c_, in.allowance, in.config, reporterOf(c_), in.manager);
        socketCaller_ = std::make_shared<WsAiCaller>(c_, in.socket, owned_, in.allowance, wsCallerSettingsOf(c_));
        caller_ = socketCaller_;
        log.info(QStringLiteral("aiCaller=WsAiCaller \u2192 ") + in.socket->url());
        warmUpLater(c_, caller_);
    }
    // Emitted once the new callers are in place, so a listener that asks for them at once gets the
    // new ones.
    emit changed();
}

void AiCallerHolder::useHttp(const Inputs& in, const QString& reason) {
    owned_ = std::make_shared<VexaBackendCaller>(c_, in.allowance, in.config, reporterOf(c_), in.manager);
    caller_ = owned_;
    appLog(c_).get(QStringLiteral("ai.provider"))
        .info(QStringLiteral("aiCaller=VexaBackendCaller \u2192 %1 (%2)").arg(in.config.baseUrl, reason));
    warmUpLater(c_, caller_);
}

const Provider<AiCallerHolder> aiCallerProvider{"aiCaller", [](Container& c) { return std::make_unique<AiCallerHolder>(c); }};

SpeechCallerHolder::SpeechCallerHolder(Container& c) : c_(c) {
    rebuild();
    config_ = c.read(vexaBackendConfigProvider).listen([this](const auto&, const auto&) { rebuild(); });
    manager_ = QObject::connect(&c.read(authManagerProvider), &HolderSignals::changed, this, [this] { rebuild(); });
    allowance_ = QObject::connect(&c.read(passAllowanceProvider), &HolderSignals::changed, this, [this] { rebuild(); });
    c.onDispose([this] { dispose(); });
}

SpeechCallerHolder::~SpeechCallerHolder() { dispose(); }

void SpeechCallerHolder::dispose() {
    if (disposed_) return;
    disposed_ = true;
    config_.cancel();
    QObject::disconnect(manager_);
    QObject::disconnect(allowance_);
    if (caller_) caller_->close();
}

// Compares no inputs: each announced change closes the caller and makes another, which ends speech
// requests still running on the old one. The AI routing has no part in it.
void SpeechCallerHolder::rebuild() {
    if (disposed_) return;
    if (caller_) caller_->close();
    const VexaBackendConfig config = configOf(c_);
    caller_ = std::make_shared<VexaBackendCaller>(c_, c_.read(passAllowanceProvider).allowance(), config, reporterOf(c_),
                                                  config.baseUrl.isEmpty() ? nullptr : managerOf(c_));
    emit changed();
}

const Provider<SpeechCallerHolder> speechCallerProvider{
    "speechCaller", [](Container& c) { return std::make_unique<SpeechCallerHolder>(c); }};

std::shared_ptr<AiCaller> currentAiCaller(Container& c) { return std::make_shared<CurrentAiCaller>(c); }

}  // namespace lintra
