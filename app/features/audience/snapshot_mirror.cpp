/*
 * Gathers the main window's state as JSON and sends it to the audience window.
 * HolderAudienceSources reads the settings, session, ink mark and audio holders at each call and
 * wraps their listeners; ExternalDisplaySnapshotMirror turns what it reads into messages on the
 * port. Settings, room, audio and anchors pass through sendIfChanged, which remembers the last
 * text per action, while deltas, scroll-to-bottom and playheads go straight to the port.
 */
#include "app/features/audience/snapshot_mirror.h"

#include "app/domain/clock/mono_clock.h"
#include "app/features/audience/codec_json.h"
#include "app/features/audio/listener/audio_listener.h"
#include "app/features/session/state/ink_marks.h"
#include "app/features/session/state/session_provider.h"
#include "app/features/settings/state/setting_provider.h"

namespace lintra {

LinkJson HolderAudienceSources::settingsJson() const { return c_.read(settingProvider).state().toJson(); }

bool HolderAudienceSources::transcriptionAnimation() const {
    return c_.read(settingProvider).state().transcriptionAnimation;
}

LinkJson HolderAudienceSources::roomJson() const {
    const Session& live = c_.read(sessionProvider).live();
    LinkJson room = live.toJsonAsShown();
    // The room's own time, not the time of writing: otherwise every snapshot would differ and
    // an unchanged room would be sent again and again.
    room["modifiedAt"] = live.modifiedAt();
    return room;
}

QStringList HolderAudienceSources::inkMarks() const {
    return inkMarksForWire(c_.read(inkMarksProvider).state(), c_.read(sessionProvider).live().cells());
}

AudioSnapshot HolderAudienceSources::audio() const { return audioSnapshotOf(c_.read(audioListenerProvider).state()); }

Subscription HolderAudienceSources::watchSettings(std::function<void()> fn) {
    return c_.read(settingProvider).listen([fn = std::move(fn)](const Settings&, const Settings&) { fn(); });
}

Subscription HolderAudienceSources::watchRoom(std::function<void()> fn) {
    return c_.read(sessionProvider).listen([fn = std::move(fn)](const PublishedSession&, const PublishedSession&) { fn(); });
}

Subscription HolderAudienceSources::watchAudio(std::function<void(const AudioSnapshot&, const AudioSnapshot&)> fn) {
    return c_.read(audioListenerProvider).listen([fn = std::move(fn)](const AudioSessionState& a, const AudioSessionState& b) {
        // Both states are cut down to snapshots, so a change in some other part of the listener's
        // state arrives as two equal snapshots, which the callback can compare.
        fn(audioSnapshotOf(a), audioSnapshotOf(b));
    });
}

const Provider<AudienceSources> audienceSourcesProvider{
    "audienceSources", [](Container& c) { return std::make_unique<HolderAudienceSources>(c); }};

bool ExternalDisplaySnapshotMirror::sendIfChanged(const QString& action, bool force, const LinkJson& map) {
    std::string text = jsonTextOf(map);
    auto it = lastSent_.find(action);
    if (!force && it != lastSent_.end() && it->second == text) return false;
    // A forced send is recorded too, so a later unforced push of the same text is held back.
    lastSent_[action] = std::move(text);
    port_.sendParameters(action, codecOfJson(map));
    return true;
}

bool ExternalDisplaySnapshotMirror::pushSettings(bool force) {
    return sendIfChanged(kActionSettings, force, sources_.settingsJson());
}

bool ExternalDisplaySnapshotMirror::pushRoom(bool force) {
    LinkJson room = sources_.roomJson();
    LinkJson marks = LinkJson::array();
    for (const QString& id : sources_.inkMarks()) marks.push_back(id.toStdString());
    room["inkMarks"] = std::move(marks);
    // The flag is part of the compared text: after a forced push carrying it, the next unforced
    // one lacks it, differs and is sent even if the room is unchanged.
    if (force && sources_.transcriptionAnimation()) room["inkBaseline"] = true;
    return sendIfChanged(kActionMultichat, force, room);
}

bool ExternalDisplaySnapshotMirror::pushAudio(bool force) {
    return sendIfChanged(kActionAudio, force, sources_.audio().toJson());
}

// Forcing makes each snapshot go out whatever was sent before, so the result is true without
// looking at the three calls.
bool ExternalDisplaySnapshotMirror::pushAll() {
    pushSettings(true);
    pushRoom(true);
    pushAudio(true);
    return true;
}

bool ExternalDisplaySnapshotMirror::pushScrollAnchor(const ExternalScrollAnchor& anchor) {
    // An anchor with its own createdAt is dropped when repeated; one without is stamped with the
    // current time and so normally differs.
    return sendIfChanged(kActionScrollAnchor, false, anchor.toJson(clock_.nowUs()));
}

void ExternalDisplaySnapshotMirror::pushScrollDelta(const ExternalScrollDelta& delta) {
    // Two equal deltas in a row are two movements, so neither is compared with the last.
    port_.sendParameters(kActionScrollDelta, codecOfJson(delta.toJson(clock_.nowUs())));
}

void ExternalDisplaySnapshotMirror::pushScrollToBottom() {
    // Microseconds become milliseconds, 2500000 giving 2500; receiveScrollSignal does not look at
    // the number.
    port_.sendParameters(kActionScrollToBottom, CodecValue(clock_.nowUs() / 1000));
}

void ExternalDisplaySnapshotMirror::pushBackdropPlayhead(const BackdropPlayhead& playhead) {
    port_.sendParameters(kActionBackdropPlayhead, codecOfJson(playhead.toJson()));
}

const Provider<ExternalDisplaySnapshotMirror> externalDisplaySnapshotMirrorProvider{
    "externalDisplaySnapshotMirror", [](Container& c) {
        return std::make_unique<ExternalDisplaySnapshotMirror>(c.read(externalDisplayPortProvider),
                                                               c.read(audienceSourcesProvider), monoClock(c));
    }};

}  // namespace lintra
