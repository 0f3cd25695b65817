#pragma once
// The live views of what a column's input hears: a level bar and a waveform strip, scene-graph
// items that read the media engine's level and oscilloscope stores of one device once per
// display frame. They tick only while a store resolves and a channel is set.

#include "app/features/column_chrome/chrome_rules.h"
#include "platform/state/container.h"

#include <QColor>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>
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

// The per-frame ticker shared by the live views: it runs while the view is shown, has an engine,
// a device and a channel, and steps its owner once per display frame in the engine's time.
class MeterTicker {
public:
    MeterTicker(QQuickItem& item, std::function<void(double)> frame, std::function<void()> stopped)
        : item_(item), frame_(std::move(frame)), stopped_(std::move(stopped)) {}
    ~MeterTicker() { QObject::disconnect(conn_); }
    void attach(Container* engine) { engine_ = engine; }
    Container* engine() const { return engine_; }
    // Returns true when the ticking state changed.
    bool reevaluate(const QString& deviceId, int channel);
    bool ticking() const { return ticking_; }
    int frames() const { return frames_; }
    void tick(double dt) {
        ++frames_;
        frame_(dt);
    }

private:
    QQuickItem& item_;
    std::function<void(double)> frame_;
    std::function<void()> stopped_;
    Container* engine_ = nullptr;
    bool ticking_ = false;
    int frames_ = 0;
    std::int64_t lastUs_ = -1;
    QMetaObject::Connection conn_;
};

#define LINTRA_METER_INPUTS                                                                  \
    Q_PROPERTY(QString deviceId READ deviceId WRITE setDeviceId NOTIFY inputChanged)         \
    Q_PROPERTY(int channel READ channel WRITE setChannel NOTIFY inputChanged)                \
    Q_PROPERTY(bool ticking READ ticking NOTIFY tickingChanged)                              \
    Q_PROPERTY(int frames READ frames NOTIFY framesChanged)

class LiveLevelBar : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    LINTRA_METER_INPUTS
    Q_PROPERTY(double thresholdDb READ thresholdDb WRITE setThresholdDb NOTIFY lookChanged)
    Q_PROPERTY(QColor trackColor MEMBER trackColor_ NOTIFY lookChanged)
    Q_PROPERTY(QColor belowColor MEMBER belowColor_ NOTIFY lookChanged)
    Q_PROPERTY(QColor color MEMBER color_ NOTIFY lookChanged)
    Q_PROPERTY(bool warn MEMBER warn_ NOTIFY lookChanged)
    Q_PROPERTY(bool vertical MEMBER vertical_ NOTIFY lookChanged)
    Q_PROPERTY(double level READ level NOTIFY levelChanged)
    Q_PROPERTY(double fraction READ fraction NOTIFY levelChanged)

public:
    explicit LiveLevelBar(QQuickItem* parent = nullptr);
    QString deviceId() const { return deviceId_; }
    void setDeviceId(const QString& id);
    int channel() const { return channel_; }
    void setChannel(int c);
    bool ticking() const { return ticker_.ticking(); }
    int frames() const { return ticker_.frames(); }
    // One display frame of `dtSeconds`.
    void tick(double dtSeconds) { ticker_.tick(dtSeconds); }
    double thresholdDb() const { return thresholdDb_; }
    void setThresholdDb(double db);
    double level() const { return smoother_.db(); }
    double fraction() const { return meterFraction(smoother_.db()); }
    QColor levelColour() const;

signals:
    void lookChanged();
    void levelChanged();
    void inputChanged();
    void tickingChanged();
    void framesChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    void reevaluate();
    void onFrame(double dt);
    void onStopped();
    QString deviceId_;
    int channel_ = -2;
    MeterTicker ticker_;
    LevelSmoother smoother_;
    double thresholdDb_ = -100;
    QColor trackColor_ = QColor(255, 255, 255, 40);
    QColor belowColor_ = Qt::white;
    QColor color_ = QColor(0x00, 0xD2, 0x6A);
    bool warn_ = true;
    bool vertical_ = false;
};

class LiveWaveform : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT
    LINTRA_METER_INPUTS
    Q_PROPERTY(QColor color MEMBER color_ NOTIFY lookChanged)
    Q_PROPERTY(double gainDb MEMBER gainDb_ NOTIFY lookChanged)
    Q_PROPERTY(int strokes READ strokes NOTIFY drawn)
    Q_PROPERTY(double peak READ peak NOTIFY drawn)

public:
    explicit LiveWaveform(QQuickItem* parent = nullptr);
    QString deviceId() const { return deviceId_; }
    void setDeviceId(const QString& id);
    int channel() const { return channel_; }
    void setChannel(int c);
    bool ticking() const { return ticker_.ticking(); }
    int frames() const { return ticker_.frames(); }
    // One display frame of `dtSeconds`.
    void tick(double dtSeconds) { ticker_.tick(dtSeconds); }
    int strokes() const { return int(strokes_.size()); }
    // The tallest stroke of the last frame, as a fraction of the height.
    double peak() const { return peak_; }

signals:
    void lookChanged();
    void drawn();
    void inputChanged();
    void tickingChanged();
    void framesChanged();

protected:
    QSGNode* updatePaintNode(QSGNode* old, UpdatePaintNodeData*) override;
    void componentComplete() override;
    void itemChange(ItemChange change, const ItemChangeData& data) override;

private:
    void reevaluate();
    void onFrame(double dt);
    void onStopped();
    QString deviceId_;
    int channel_ = -2;
    MeterTicker ticker_;
    QColor color_ = QColor(255, 255, 255, 77);
    double gainDb_ = 18;
    std::vector<WaveStroke> strokes_;
    double peak_ = 0;
};

}  // namespace lintra
