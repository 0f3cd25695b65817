#pragma once

#include "platform/haptics/haptics.h"
#include "platform/state/container.h"
#include "platform/state/state_holder.h"
#include "platform/toolkit/scheduler.h"

#include <QList>
#include <QPointF>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace lintra {

// One ring drawn where a finger or a push-to-talk key went down. `region` names who draws it: a
// rail side ("left", "right") or a column ("col:<n>").
struct TouchRing {
    std::uint64_t serial = 0;
    QString region;
    QPointF position;  // in window coordinates
    double scale = 1;  // 1 for a full ring, 0.6 for a light one
    bool operator==(const TouchRing&) const = default;
};

// Touch feedback of one engine: the rings and the haptic buzz that go with taps and push-to-talk.
// Nothing happens while touch feedback is off in the settings.
class TouchFeedback : public StateHolder<QList<TouchRing>> {
public:
    static constexpr double kLightRing = 0.6;
    static constexpr std::int64_t kPointerMemoryMs = 1000;
    // How long a ring stays in the list; its drawing fades out within it (the longest animation duration is 620 ms).
    static constexpr std::int64_t kRingLifeMs = 700;

    TouchFeedback(Scheduler& scheduler, Haptics& haptics) : scheduler_(scheduler), haptics_(haptics) {}
    ~TouchFeedback() override { *alive_ = false; }

    static QString sideRegion(bool right) { return right ? QStringLiteral("right") : QStringLiteral("left"); }
    static QString columnRegion(int colN) { return QStringLiteral("col:%1").arg(colN); }

    void setEnabled(bool on) { enabled_ = on; }
    bool enabled() const { return enabled_; }

    // Where the pointer last went down, for a tap that does not say where it was.
    void notePointer(QPointF position);

    // A selection click; with a region also a light ring at `position`, or at the last pointer
    // position when that is at most a second old (no ring otherwise).
    void tap(std::optional<QString> region = std::nullopt, std::optional<QPointF> position = std::nullopt);
    void pttPress(int colN, QPointF position);
    void pttRelease(int colN, QPointF position);
    // The ring alone, full while held, light otherwise.
    void pttRing(int colN, QPointF position, bool held);

private:
    void ring(const QString& region, QPointF position, double scale);

    Scheduler& scheduler_;
    Haptics& haptics_;
    bool enabled_ = true;
    std::uint64_t serial_ = 0;
    std::optional<QPointF> lastPointer_;
    std::int64_t lastPointerMs_ = 0;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

extern const Provider<TouchFeedback> touchFeedbackProvider;

}  // namespace lintra
