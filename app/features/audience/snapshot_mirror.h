#pragma once
// The main window's snapshots for the audience window: settings, room and audio, each sent only
// when its JSON text differs from the last one sent for that action (unless forced), and the
// scroll and backdrop signals, sent as they come.

#include "app/features/audience/display_bridge.h"
#include "app/features/audience/link_records.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QString>
#include <QStringList>

#include <functional>
#include <map>
#include <string>

namespace lintra {

class MonoClock;

// What the mirror reads and the controller watches in the main window.
class AudienceSources {
public:
    virtual ~AudienceSources() = default;
    virtual LinkJson settingsJson() const = 0;
    virtual bool transcriptionAnimation() const = 0;
    // The live room's JSON form (the room the session holder owns, not the published copy).
    virtual LinkJson roomJson() const = 0;
    virtual QStringList inkMarks() const = 0;
    virtual AudioSnapshot audio() const = 0;
    virtual Subscription watchSettings(std::function<void()> fn) = 0;
    virtual Subscription watchRoom(std::function<void()> fn) = 0;
    virtual Subscription watchAudio(std::function<void(const AudioSnapshot&, const AudioSnapshot&)> fn) = 0;
};

// The engine's holders: settings, the live session with its ink marks, the audio listener.
class HolderAudienceSources final : public AudienceSources {
public:
    explicit HolderAudienceSources(Container& c) : c_(c) {}
    LinkJson settingsJson() const override;
    bool transcriptionAnimation() const override;
    LinkJson roomJson() const override;
    QStringList inkMarks() const override;
    AudioSnapshot audio() const override;
    Subscription watchSettings(std::function<void()> fn) override;
    Subscription watchRoom(std::function<void()> fn) override;
    Subscription watchAudio(std::function<void(const AudioSnapshot&, const AudioSnapshot&)> fn) override;

private:
    Container& c_;
};
extern const Provider<AudienceSources> audienceSourcesProvider;

class ExternalDisplaySnapshotMirror {
public:
    ExternalDisplaySnapshotMirror(ExternalDisplayPort& port, AudienceSources& sources, MonoClock& clock)
        : port_(port), sources_(sources), clock_(clock) {}

    // Each returns whether it sent.
    bool pushSettings(bool force);
    bool pushRoom(bool force);
    bool pushAudio(bool force = false);
    bool pushAll();
    bool pushScrollAnchor(const ExternalScrollAnchor& anchor);
    void pushScrollDelta(const ExternalScrollDelta& delta);
    void pushScrollToBottom();
    void pushBackdropPlayhead(const BackdropPlayhead& playhead);

private:
    // The record is kept whether or not the audience window receives the message.
    bool sendIfChanged(const QString& action, bool force, const LinkJson& map);

    ExternalDisplayPort& port_;
    AudienceSources& sources_;
    MonoClock& clock_;
    std::map<QString, std::string> lastSent_;
};
extern const Provider<ExternalDisplaySnapshotMirror> externalDisplaySnapshotMirrorProvider;

}  // namespace lintra
