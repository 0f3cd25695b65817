#pragma once
// The audience window's page: keeps the window's design motion and text styles in step with the
// settings it receives, chooses the background behind the conversation (the backdrop video, the
// design's scene, or the plain colour) and, for the video, which file plays: the main window's
// playhead when it names a frame-rate variant of the backdrop, else a variant already kept, else
// the one for this display's refresh rate. The audience window never downloads.

#include "app/features/audience/link_records.h"
#include "platform/state/state_holder.h"

#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <memory>
#include <optional>
#include <vector>

namespace lintra {

class Container;

// Which file the audience backdrop plays, from what it knows; plain so tests can table it.
struct AudienceBackdropChoice {
    QString base;       // the backdrop video's base address ("" without one)
    QString preferred;  // the variant for this display's frame rate
    std::optional<BackdropPlayhead> leader;
    std::optional<QString> cachedOverride;

    // The leader's address wins, then a kept variant, then the preferred one.
    QString played() const;
    // The preferred address first, then the four variants (24, 60, 90, 120).
    QStringList candidates() const;
    // Takes a playhead of the main window: false (nothing changes) unless it names a variant.
    bool takeLeader(const BackdropPlayhead& p);
    // The lookup's result for `forPreferred`; false when it came too late or changed nothing.
    bool takeCached(const QString& found, const QString& forPreferred);
};

class AudiencePage : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // The base address of the backdrop video; "" plays none. Unless set, the design's video under
    // the engine's backdrop source.
    Q_PROPERTY(QString baseAddress READ baseAddress WRITE setBaseAddress NOTIFY changed)
    Q_PROPERTY(bool hasVideo READ hasVideo NOTIFY changed)
    Q_PROPERTY(QString scene READ scene NOTIFY changed)
    Q_PROPERTY(QString preferredAddress READ preferredAddress NOTIFY changed)
    Q_PROPERTY(QString playedAddress READ playedAddress NOTIFY changed)
    Q_PROPERTY(QStringList candidates READ candidates NOTIFY changed)
    Q_PROPERTY(QString followUrl READ followUrl NOTIFY changed)
    Q_PROPERTY(qint64 followPositionMs READ followPositionMs NOTIFY changed)
    Q_PROPERTY(qint64 followSeq READ followSeq NOTIFY changed)
    Q_PROPERTY(bool audienceShown READ audienceShown NOTIFY changed)
    Q_PROPERTY(bool immersive READ immersive NOTIFY changed)
public:
    explicit AudiencePage(QQuickItem* parent = nullptr);
    ~AudiencePage() override;

    void componentComplete() override;

    QString baseAddress() const { return choice_.base; }
    void setBaseAddress(const QString& v);
    bool hasVideo() const;
    QString scene() const { return scene_; }
    QString preferredAddress() const { return choice_.preferred; }
    QString playedAddress() const { return choice_.played(); }
    QStringList candidates() const { return choice_.candidates(); }
    QString followUrl() const { return choice_.leader ? choice_.leader->url : QString(); }
    qint64 followPositionMs() const { return choice_.leader ? choice_.leader->positionMs.value_or(-1) : -1; }
    qint64 followSeq() const { return choice_.leader ? choice_.leader->seq : 0; }
    bool audienceShown() const { return shown_; }
    bool immersive() const { return immersive_; }

    // The backdrop's lookup of a kept file ("" for none), for the preferred address it started with.
    Q_INVOKABLE void cachedLookupEnded(const QString& found, const QString& forPreferred);

    // Tests build it on an engine directly.
    void attach(Container& engine);

signals:
    void changed();
    // The preferred address changed or a new leader arrived: look for a kept file again.
    void lookupWanted();

protected:
    void itemChange(ItemChange change, const ItemChangeData& value) override;

private:
    void applyDesign();
    void refreshPreferred();
    void takeBase(const QString& v);

    Container* c_ = nullptr;
    AudienceBackdropChoice choice_;
    QString scene_ = QStringLiteral("none");
    bool hasDesignVideo_ = false;
    bool baseSet_ = false;  // a base given to the page wins over the engine's setting
    bool shown_ = true;
    bool immersive_ = true;
    std::vector<Subscription> subs_;
    std::shared_ptr<bool> life_;
};

}  // namespace lintra
