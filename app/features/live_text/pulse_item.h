#pragma once
// The steps of a cell's progress mark, on the engine's scheduler (virtual time under test): the
// mark binds its look to the pulse and draws a frame per step while it runs.

#include "app/features/live_text/progress_pulse.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqml.h>

#include <cstdint>

namespace lintra {

class Scheduler;
class WindowFrameClock;

class ProgressPulse : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    // "dots", "beat" or "sparkle"; another kind does not move.
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY kindChanged)
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
    Q_PROPERTY(QList<qreal> dots READ dots NOTIFY stepped)
    Q_PROPERTY(qreal beatScale READ beatScale NOTIFY stepped)
    Q_PROPERTY(qreal sparkleMs READ sparkleMs NOTIFY stepped)
public:
    explicit ProgressPulse(QQuickItem* parent = nullptr);
    ~ProgressPulse() override;

    QString kind() const { return kind_; }
    void setKind(const QString& kind);
    bool running() const { return running_; }
    void setRunning(bool on);
    QList<qreal> dots() const { return {look_.dots[0], look_.dots[1], look_.dots[2]}; }
    qreal beatScale() const { return look_.beatScale; }
    qreal sparkleMs() const { return look_.sparkleMs; }
    // Steps taken since it last started.
    std::int64_t step() const { return step_; }

signals:
    void kindChanged();
    void runningChanged();
    void stepped();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    void restart();
    void cancel();
    void arm();
    void show(std::int64_t step);

    QString kind_;
    bool running_ = false;
    Scheduler* scheduler_ = nullptr;
    QMetaObject::Connection disposing_;
    std::uint64_t timer_ = 0;
    std::int64_t startUs_ = 0;
    std::int64_t step_ = 0;
    PulseLook look_;
};

}  // namespace lintra
