#pragma once
// The audience window's end of the link: it tells the main window it is ready, applies every
// snapshot and signal the main window sends to this engine's own holders (nothing is saved), and
// sends the anchors of its own scrolling back.

#include "app/features/audience/display_bridge.h"
#include "app/features/audience/link_records.h"
#include "app/infrastructure/logging/app_log.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"

#include <QSet>

#include <map>
#include <memory>
#include <string>

namespace lintra {

class Session;
struct Settings;

// Where the applied snapshots go; the default adopts them in this engine's holders.
class AudienceSinks {
public:
    virtual ~AudienceSinks() = default;
    virtual void applySettings(Settings settings) = 0;
    virtual void applyRoom(std::unique_ptr<Session> room, bool inkBaseline, QSet<QString> inkMarks) = 0;
    virtual void applyAudio(const AudioSnapshot& audio) = 0;
};

class HolderAudienceSinks final : public AudienceSinks {
public:
    explicit HolderAudienceSinks(Container& c) : c_(c) {}
    void applySettings(Settings settings) override;
    void applyRoom(std::unique_ptr<Session> room, bool inkBaseline, QSet<QString> inkMarks) override;
    void applyAudio(const AudioSnapshot& audio) override;

private:
    Container& c_;
};
extern const Provider<AudienceSinks> audienceSinksProvider;

class AudienceParameterIntake {
public:
    // Attaches to this engine's TransferParameters and sends "external_ready".
    explicit AudienceParameterIntake(Container& c);
    ~AudienceParameterIntake();

    void handle(const QString& action, const CodecValue& value);

private:
    // True when applied; a value of the wrong kind is ignored (false), a failure throws.
    bool apply(const QString& action, const CodecValue& value, const LinkJson& json);

    Container& c_;
    AppLogger log_;
    TransferParameters& transfer_;
    int listener_ = 0;
    // The JSON text last applied per action; a value is recorded only once it was applied, so a
    // value that failed is applied when it comes again.
    std::map<QString, std::string> applied_;
    Subscription ownAnchors_;
};
extern const Provider<AudienceParameterIntake> audienceParameterIntakeProvider;

}  // namespace lintra
