/*
 * Applies what the main window sends to this window's own holders, and sends back readiness and
 * this window's own scroll anchors. Each arriving value goes through handle, which converts it to
 * JSON once, drops it when its text equals the last one applied for that action, and otherwise
 * passes it to apply. There the action picks the record: settings, rooms and audio go to the
 * AudienceSinks, the other signals to their providers. An exception from any of these steps ends
 * in handle as a log line, so one bad value does not stop the next.
 */
#include "app/features/audience/audience_intake.h"

#include "app/domain/clock/mono_clock.h"
#include "app/domain/session/session.h"
#include "app/domain/settings/settings.h"
#include "app/features/audience/codec_json.h"
#include "app/features/audience/received_state.h"
#include "app/features/audience/snapshot_mirror.h"
#include "app/features/session/state/ink_marks.h"
#include "app/features/session/state/session_provider.h"
#include "app/features/settings/state/setting_provider.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>

namespace lintra {

namespace {
// __cxa_demangle returns a malloc'ed buffer, so the pointer releases it with std::free rather than
// delete. When demangling fails, the mangled name is used.
QString typeNameOf(const std::exception& e) {
    int status = 0;
    std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(typeid(e).name(), nullptr, nullptr, &status), std::free);
    return QString::fromLatin1(status == 0 && name ? name.get() : typeid(e).name());
}
}  // namespace

void HolderAudienceSinks::applySettings(Settings settings) { c_.read(settingProvider).applyExternalSettings(std::move(settings)); }

void HolderAudienceSinks::applyRoom(std::unique_ptr<Session> room, bool inkBaseline, QSet<QString> inkMarks) {
    c_.read(sessionProvider).applyExternalSnapshot(std::move(room), inkBaseline);
    c_.read(inkMarksProvider).replace(std::move(inkMarks));
}

void HolderAudienceSinks::applyAudio(const AudioSnapshot& audio) {
    AudioListenerNotifier& listener = c_.read(audioListenerProvider);
    // Starts from a copy of the current state, so the fields a snapshot does not carry keep their
    // values.
    AudioSessionState next = listener.state();
    next.listening = audio.listening;
    next.activeSpeechColumnIds = audio.activeSpeechColumnIds;
    listener.setState(next);
}

const Provider<AudienceSinks> audienceSinksProvider{
    "audienceSinks", [](Container& c) { return std::make_unique<HolderAudienceSinks>(c); }};

AudienceParameterIntake::AudienceParameterIntake(Container& c)
    : c_(c), log_(appLog(c).get(QStringLiteral("ui.external"))), transfer_(c.read(transferParametersProvider)) {
    // Attached before readiness is announced, so a value sent in answer finds a handler.
    listener_ = transfer_.addListener([this](const QString& action, const CodecValue& value) { handle(action, value); });
    transfer_.sendParameters(kActionExternalReady, CodecValue(true));
    ownAnchors_ = c.read(externalScrollAnchorProvider).listen([this](const auto&, const auto& next) {
        // The holder also serves anchors that came from the other window; without this test they
        // would be sent back to it.
        if (!next.value || !isDisplayOwnScrollAnchor(*next.value)) return;
        transfer_.sendParameters(kActionScrollAnchor, codecOfJson(next.value->toJson(monoClock(c_).nowUs())));
    });
}

AudienceParameterIntake::~AudienceParameterIntake() { transfer_.removeListener(listener_); }

void AudienceParameterIntake::handle(const QString& action, const CodecValue& value) {
    // Declared outside the try so the handler can log it; it stays 0 when the conversion itself
    // threw.
    std::size_t size = 0;
    try {
        // One conversion serves the duplicate filter and the record read from it.
        const LinkJson json = jsonOfCodec(value);
        std::string text = jsonTextOf(json);
        size = text.size();
        const auto it = applied_.find(action);
        // Only the last applied text of the same action counts: of A, A, B, A the second is
        // dropped and the last is applied again.
        if (it != applied_.end() && it->second == text) return;
        if (apply(action, value, json)) applied_[action] = std::move(text);
    } catch (const std::exception& e) {
        // The value may carry the room's text: the action, its size and the error's kind only.
        log_.error(QStringLiteral("onParam error"),
                   LogError{typeNameOf(e),
                            QStringLiteral("action=%1 size=%2").arg(action).arg(size)});
    }
}

bool AudienceParameterIntake::apply(const QString& action, const CodecValue& value, const LinkJson& json) {
    AudienceSinks& sinks = c_.read(audienceSinksProvider);
    if (action == kActionSettings && value.isMap()) {
        sinks.applySettings(Settings::fromJson(json));
    } else if (action == kActionMultichat && value.isMap()) {
        const LinkJson& room = json;
        auto session = std::make_unique<Session>(Session::fromJson(room, SessionEnv::of(monoClock(c_))));
        const auto baseline = room.find("inkBaseline");
        // The type is tested before get, which throws on a non-boolean; a missing or non-boolean
        // entry counts as false.
        const bool inkBaseline = baseline != room.end() && baseline->is_boolean() && baseline->get<bool>();
        QSet<QString> marks;
        // Without a valid array the set stays empty and still replaces the marks held so far;
        // entries that are not texts are skipped.
        if (const auto m = room.find("inkMarks"); m != room.end() && m->is_array())
            for (const LinkJson& id : *m)
                if (id.is_string()) marks.insert(QString::fromStdString(id.get<std::string>()));
        sinks.applyRoom(std::move(session), inkBaseline, std::move(marks));
    } else if (action == kActionAudio && value.isMap()) {
        sinks.applyAudio(AudioSnapshot::fromJson(json));
    } else if (receiveScrollSignal(c_, action, value)) {
        // applied
    } else if (action == kActionAudienceShown && value.isBool()) {
        c_.read(externalAudienceShownProvider).setState(value.asBool());
    } else if (action == kActionBackdropPlayhead && value.isMap()) {
        c_.read(externalBackdropPlayheadProvider).set(BackdropPlayhead::fromJson(json));
    } else {
        // Also reached when a known action carries the wrong kind, such as settings that are not a
        // map; handle then leaves its record for that action unchanged.
        return false;
    }
    return true;
}

const Provider<AudienceParameterIntake> audienceParameterIntakeProvider{
    "audienceParameterIntake", [](Container& c) { return std::make_unique<AudienceParameterIntake>(c); }};

}  // namespace lintra
