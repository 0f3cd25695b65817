#pragma once
// The live views of what a column's input hears: a level bar and a waveform strip, scene-graph
// items that read the media engine's level and oscilloscope stores of one device once per
// display frame. They tick only while a store resolves and a channel is set.

#include "app/features/column_chrome/chrome_rules.h"
#include "app/features/live_text/frame_ticker.h"
#include "platform/state/container.h"
#include "platform/toolkit/scheduler.h"

#include <QColor>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace lintra {

namespace media {
struct ScopeFrame;
}  // namespace media

// Where the live views read a device's stores: the main window's wiring fills it from the audio
// engine's adapter; without it (the audience window, a test without audio) nothing is live.
struct MeterStores {
    // A channel's linear level 0..1, or none while the device has no session.
    std::function<std::optional<double>(const QString& deviceId, int channel)> level;
    // The channel's latest oscilloscope frame, or null.
    std::function<const media::ScopeFrame*(const QString& deviceId, int channel)> frame;
};
extern const Provider<MeterStores> meterStoresProvider;

// The ticker shared by the live views: it runs while the view is shown, has an engine, a device
// and a channel. While the device's store answers it steps its owner on its window's frame clock,
// so a meter moving beside streaming text shares that text's frames instead of drawing its own in
// between; while the store does not answer (no session yet, it ended, or it is silent) it asks
// again ten times a second without drawing, so a window with nothing live draws no frames. Only a
// step that changes what the view shows asks for a frame: a steady level draws none.
class MeterTicker {
public:
    static constexpr int kPollMs = 100;
    // frame: steps the owner by dt seconds and says whether the view is live (wants the next step).
    MeterTicker(QQuickItem& item, std::function<bool(double)> frame, std::function<void()> stopped)
        : item_(item), frame_(std::move(frame)), stopped_(std::move(stopped)) {}
    void attach(Container* engine);
    Container* engine() const { return engine_; }
    // Returns true when the ticking state changed.
    bool reevaluate(const QString& deviceId, int channel);
    bool ticking() const { return ticking_; }
    // Whether frames drive it now (else it polls).
    bool live() const { return live_; }
    int frames() const { return frames_; }
    void tick(double dt);

private:
    void step();
    void poll();
    void runFrames();
    QQuickItem& item_;
    std::function<bool(double)> frame_;
    std::function<void()> stopped_;
    Container* engine_ = nullptr;
    std::unique_ptr<Timer> poll_;
    // Steps the view while it is live, on the clock of the window it had when it went live.
    std::unique_ptr<FrameTicker> clockTicker_;
    QPointer<QQuickWindow> clockWindow_;
    bool ticking_ = false;
    bool live_ = false;
    int frames_ = 0;
    std::int64_t lastUs_ = -1;
};

// The input side both live views share: which device and channel they show, the ticker that
// steps them once per display frame, and what a test or probe reads of them.
class LiveMeter : public QQuickItem {
    Q_OBJECT
    QML_ANONYMOUS
    Q_PROPERTY(QString deviceId READ deviceId WRITE setDeviceId NOTIFY inputChanged)
    Q_PROPERTY(int channel READ channel WRITE setChannel NOTIFY inputChanged)
    Q_PROPERTY(bool ticking READ ticking NOTIFY tickingChanged)
    Q_PROPERTY(int frames READ frames NOTIFY framesChanged)
    Q_PROPERTY(bool live READ live NOTIFY framesChanged)
    // Scene-graph buffers made or grown since the item was made: it stays put while frames run.
    Q_PROPERTY(int allocations READ allocations NOTIFY framesChanged)

public:
    explicit LiveMeter(QQuickItem* parent = nullptr);
    QString deviceId() const { return deviceId_; }
    void setDeviceId(const QString& id);
    int channel() const { return channel_; }
    void setChannel(int c);
    bool ticking() const { return ticker_.ticking(); }
    int frames() const { return ticker_.frames(); }
    bool live() const { return ticker_.live(); }
    int allocations() const { return allocations_; }
    // One display frame of `dtSeconds`.
    void tick(double dtSeconds) { ticker_.tick(dtSeconds); }

signals:
    void inputChanged();
    void tickingChanged();
    void framesChanged();

protected:
    // The stores of the engine the item lives in, or null.
    const MeterStores* stores() const;
    // One step; true while the view is live (the store answers, or the view still settles).
    virtual bool onFrame(double dt) = 0;
    // The input changed or the ticker stopped: what was shown is stale.
    virtual void onStopped() = 0;
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;
    void geometryChange(const QRectF& next, const QRectF& previous) override;
    int allocations_ = 0;

private:
    void reevaluate();
    QString deviceId_;
    int channel_ = -2;
    MeterTicker ticker_;
};

class LiveLevelBar : public lintra::LiveMeter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double thresholdDb READ thresholdDb WRITE setThresholdDb NOTIFY lookChanged)
    Q_PROPERTY(QColor trackColor MEMBER trackColor_ NOTIFY lookChanged)
    Q_PROPERTY(QColor belowColor MEMBER belowColor_ NOTIFY lookChanged)
    Q_PROPERTY(QColor color MEMBER color_ NOTIFY lookChanged)
    Q_PROPERTY(bool warn MEMBER warn_ NOTIFY lookChanged)
    Q_PROPERTY(bool vertical MEMBER vertical_ NOTIFY lookChanged)
    // How thick the track and the bar are drawn.
    Q_PROPERTY(double stroke MEMBER stroke_ NOTIFY lookChanged)
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
    Q_PROPERTY(double fraction READ fraction NOTIFY levelChanged)

public:
    explicit LiveLevelBar(QQuickItem* parent = nullptr);
    double thresholdDb() const { return thresholdDb_; }
    void setThresholdDb(double db);
    double level() const { return smoother_.db(); }
    double fraction() const { return meterFraction(smoother_.db()); }
    QColor levelColour() const;

signals:
    void lookChanged();
    void levelChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    bool onFrame(double dt) override;
    void onStopped() override;

private:
    // What the bar shows, in whole device pixels of its length and its tone: a level that moves
    // less than a pixel draws nothing new.
    std::pair<int, LevelTone> shown() const;
    LevelSmoother smoother_;
    std::pair<int, LevelTone> drawn_{-1, LevelTone::below};
    double thresholdDb_ = -100;
    QColor trackColor_ = QColor(255, 255, 255, 40);
    QColor belowColor_ = Qt::white;
    QColor color_ = QColor(0x00, 0xD2, 0x6A);
    bool warn_ = true;
    bool vertical_ = false;
    double stroke_ = 8;
};

class LiveWaveform : public lintra::LiveMeter {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor color MEMBER color_ NOTIFY lookChanged)
    Q_PROPERTY(double gainDb MEMBER gainDb_ NOTIFY lookChanged)
    Q_PROPERTY(int strokes READ strokes NOTIFY drawn)
    Q_PROPERTY(double peak READ peak NOTIFY drawn)

public:
    explicit LiveWaveform(QQuickItem* parent = nullptr);
    int strokes() const { return int(strokes_.size()); }
    // The tallest stroke of the last frame, as a fraction of the height.
    double peak() const { return peak_; }

signals:
    void lookChanged();
    void drawn();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    bool onFrame(double dt) override;
    void onStopped() override;

private:
    QColor color_ = QColor(255, 255, 255, 77);
    double gainDb_ = 18;
    std::vector<WaveStroke> strokes_;
    double peak_ = 0;
};

}  // namespace lintra
