#pragma once
// The engine's live views as scene-graph items: a level meter's bar and an oscilloscope trace,
// and the scope above them that names the device whose stores they read. Each view ticks once per
// frame in the engine's time while it is shown, reads the stores in place, and asks for a new
// frame only when what it draws has changed, so a silent channel draws nothing.

#include "app/features/diagnostics/meter_rules.h"
#include "media_engine/services/scope_buffers.h"
#include "media_engine/services/timeline_buffer_service.h"
#include "media_engine/utils/frame_ticker.h"

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <vector>

class QSGRectangleNode;

namespace lintra {

class Container;

// One device's three stores, looked up again on every read: a device session (and its stores)
// goes with its device, and a view must never read a store that has gone.
struct VizStoreSet {
    media::ScopeBufferService* scope = nullptr;
    media::LoudnessService* loudness = nullptr;
    media::TimelineBufferService* timeline = nullptr;
    bool operator==(const VizStoreSet&) const = default;
};

class VizStores : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_UNCREATABLE("made by the view models")
public:
    using Resolver = std::function<VizStoreSet()>;
    explicit VizStores(Resolver resolve = {}, QObject* parent = nullptr) : QObject(parent), resolve_(std::move(resolve)) {}
    VizStoreSet current() const { return resolve_ ? resolve_() : VizStoreSet{}; }

private:
    Resolver resolve_;
};

// Hands a device's stores to every live view below it; views without one read the shared,
// always empty stores.
class DeviceVizScope : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(lintra::VizStores* stores READ stores WRITE setStores NOTIFY storesChanged)
public:
    using QQuickItem::QQuickItem;
    VizStores* stores() const { return stores_; }
    void setStores(VizStores* s);

    // The nearest scope above an item, or null.
    static DeviceVizScope* maybeOf(const QQuickItem* item);
    static media::ScopeBufferService& scopeOf(const DeviceVizScope* scope);
    static media::LoudnessService& loudnessOf(const DeviceVizScope* scope);

signals:
    void storesChanged();

private:
    QPointer<VizStores> stores_;
};

// What the two views share: finding their scope, and a frame ticker on the engine's scheduler
// that runs while the view is in a window, visible and under a device's stores.
class LiveVizItem : public QQuickItem {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(int channel READ channel WRITE setChannel NOTIFY channelChanged)
    Q_PROPERTY(bool ticking READ ticking NOTIFY tickingChanged)
    Q_PROPERTY(int frames READ frames NOTIFY framesChanged)
public:
    explicit LiveVizItem(QQuickItem* parent = nullptr);
    ~LiveVizItem() override;
    int channel() const { return channel_; }
    void setChannel(int c);
    bool ticking() const { return ticker_ != nullptr; }
    int frames() const { return frames_; }
    DeviceVizScope* scope() const { return scope_; }
    // One displayed frame at the engine's time; the ticker calls it.
    void step();
    // One frame at the given time (tests step the views themselves).
    void step(std::int64_t nowUs);
    // Public for items made outside QML (tests).
    void componentComplete() override;

signals:
    void channelChanged();
    void tickingChanged();
    void framesChanged();

protected:
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    virtual void onFrame(std::int64_t nowUs) = 0;
    // The channel or the scope changed.
    virtual void onInputChanged() = 0;
    std::int64_t nowUs() const;

private:
    void findScope();
    void reevaluate();
    Container* engine_ = nullptr;
    std::shared_ptr<bool> life_;
    QPointer<DeviceVizScope> scope_;
    QMetaObject::Connection scopeConn_;
    std::unique_ptr<media::FrameTicker> ticker_;
    int channel_ = 0;
    int frames_ = 0;
};

// The bar of a level meter with its peak line and scale marks. The readout beside it binds to
// `readout` and `levelColor`, which change only when the whole-dB reading or its zone does.
class LoudnessMeterBar : public lintra::LiveVizItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor normalColor READ normalColor WRITE setNormalColor NOTIFY lookChanged)
    Q_PROPERTY(QColor tickColor READ tickColor WRITE setTickColor NOTIFY lookChanged)
    Q_PROPERTY(int readout READ readout NOTIFY readoutChanged)
    Q_PROPERTY(QColor levelColor READ levelColor NOTIFY readoutChanged)
    Q_PROPERTY(double level READ level NOTIFY snapshotChanged)
    Q_PROPERTY(double peak READ peak NOTIFY snapshotChanged)
    Q_PROPERTY(int repaints READ repaints NOTIFY snapshotChanged)
public:
    explicit LoudnessMeterBar(QQuickItem* parent = nullptr);
    QColor normalColor() const { return normal_; }
    void setNormalColor(const QColor& c);
    QColor tickColor() const { return tick_; }
    void setTickColor(const QColor& c);
    int readout() const { return meterReadoutDb(ballistics_.snapshot().level); }
    QColor levelColor() const { return meterZoneColour(ballistics_.snapshot().level, normal_); }
    double level() const { return ballistics_.snapshot().level; }
    double peak() const { return ballistics_.snapshot().peak; }
    int repaints() const { return repaints_; }
    const MeterBallistics& ballistics() const { return ballistics_; }

signals:
    void lookChanged();
    void readoutChanged();
    void snapshotChanged();

protected:
    void onFrame(std::int64_t nowUs) override;
    void onInputChanged() override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& next, const QRectF& old) override;

private:
    MeterBallistics ballistics_;
    const media::LoudnessService* store_ = nullptr;
    QColor normal_ = QColor(0x4C, 0xAF, 0x50);
    QColor tick_ = QColor(128, 128, 128, 128);
    int repaints_ = 0;
    bool bandsStale_ = true;
};

// The trace and grid of an oscilloscope; the frame is copied into reused arrays.
class ScopeTrace : public lintra::LiveVizItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int columns READ columns NOTIFY drawn)
    Q_PROPERTY(int dots READ dots NOTIFY drawn)
    Q_PROPERTY(double span READ span NOTIFY drawn)
    Q_PROPERTY(QColor traceColor READ traceColor NOTIFY drawn)
    Q_PROPERTY(int repaints READ repaints NOTIFY drawn)
public:
    explicit ScopeTrace(QQuickItem* parent = nullptr);
    int columns() const { return data_.valid; }
    int dots() const;
    // The tallest stroke of the trace, as a fraction of the height.
    double span() const;
    QColor traceColor() const { return scopeTraceColourFor(data_.level); }
    int repaints() const { return repaints_; }
    const ScopeFrameData& data() const { return data_; }

signals:
    void drawn();

protected:
    void onFrame(std::int64_t nowUs) override;
    void onInputChanged() override;
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void geometryChange(const QRectF& next, const QRectF& old) override;

private:
    ScopeFrameData data_;
    int repaints_ = 0;
    bool gridStale_ = true;
};

}  // namespace lintra
