#pragma once
// The onboarding page's drawn pieces: the demo waveform, the invite's QR code and the style
// playthings. Each is stepped by the page's frame clock (step(dt)), which runs only while the
// piece is visible and motion is allowed, and draws its state plainly.

#include "app/features/onboarding/core/boing_ball.h"
#include "app/features/onboarding/core/kids_physics.h"
#include "app/features/onboarding/core/manga_sfx.h"
#include "app/features/onboarding/core/onboarding_random.h"
#include "app/features/onboarding/core/onboarding_style.h"

#include <QQuickPaintedItem>
#include <QtQml/qqml.h>

#include <deque>
#include <vector>

namespace lintra {

class OnboardingWaveItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString style READ style WRITE setStyle NOTIFY styleChanged)
    Q_PROPERTY(double gain READ gain WRITE setGain NOTIFY styleChanged)
    Q_PROPERTY(double speed READ speed WRITE setSpeed NOTIFY styleChanged)
    Q_PROPERTY(bool useSpeed READ useSpeed WRITE setUseSpeed NOTIFY styleChanged)
public:
    explicit OnboardingWaveItem(QQuickItem* parent = nullptr);
    QString style() const { return onboardingStyleKey(style_); }
    void setStyle(const QString& key);
    double gain() const { return gain_; }
    void setGain(double g);
    double speed() const { return speed_; }
    void setSpeed(double s);
    bool useSpeed() const { return useSpeed_; }
    void setUseSpeed(bool v);
    Q_INVOKABLE void step(double dt);
    Q_INVOKABLE void scrubBy(double dx);
    Q_INVOKABLE void fling(double velocity);
    void paint(QPainter* p) override;
    double levelAt(int i, int count) const;
    double scrub() const { return scrub_; }
signals:
    void styleChanged();
private:
    void reset();
    OnboardingStyle style_ = OnboardingStyle::studio;
    SpeechSource source_;
    std::vector<double> samples_;
    std::size_t head_ = 0;  // ring start: the oldest level
    double carry_ = 0, phase_ = 0, time_ = 0, scrub_ = 0, scrubV_ = 0;
    double gain_ = 1, speed_ = 0.5;
    bool useSpeed_ = false;
};

// The QR code of a text, drawn in dark modules on the item's white.
class OnboardingQrItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString text READ text WRITE setText NOTIFY textChanged)
    Q_PROPERTY(int modules READ modules NOTIFY textChanged)
public:
    explicit OnboardingQrItem(QQuickItem* parent = nullptr);
    QString text() const { return text_; }
    void setText(const QString& t);
    int modules() const { return width_; }
    void paint(QPainter* p) override;
signals:
    void textChanged();
private:
    QString text_;
    int width_ = 0;
    std::vector<bool> dark_;
};

class BoingBallItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool reducedMotion MEMBER reduced_)
public:
    explicit BoingBallItem(QQuickItem* parent = nullptr);
    Q_INVOKABLE void step(double dt);
    const BoingBall& ball() const { return ball_; }
    void paint(QPainter* p) override;
protected:
    void geometryChange(const QRectF& n, const QRectF& o) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
private:
    BoingBall ball_{92};
    QPointF last_;
    bool reduced_ = false;
};

class MangaSfxItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY reducedMotionChanged)
    Q_PROPERTY(int popCount READ popCount NOTIFY versionChanged)
public:
    explicit MangaSfxItem(QQuickItem* parent = nullptr);
    bool reducedMotion() const { return field_.reduced(); }
    void setReducedMotion(bool v);
    int popCount() const { return int(field_.pops().size()); }
    Q_INVOKABLE void step(double dt);
    // The page forwards every press here; the words let it pass on.
    Q_INVOKABLE void tap(double x, double y);
    void paint(QPainter* p) override;
signals:
    void reducedMotionChanged();
    void versionChanged();
protected:
    void geometryChange(const QRectF& n, const QRectF& o) override;
private:
    MangaSfxField field_;
};

class KidsSunItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool reducedMotion MEMBER reduced_)
    // Where the drag has pulled the sun from its resting place.
    Q_PROPERTY(QPointF drag READ drag NOTIFY moved)
public:
    QPointF drag() const { return sun_.offset(); }
signals:
    void moved();
public:
    explicit KidsSunItem(QQuickItem* parent = nullptr);
    Q_INVOKABLE void step(double dt);
    void paint(QPainter* p) override;
    const KidsSun& sun() const { return sun_; }
protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
private:
    KidsSun sun_;
    QPointF last_;
    bool reduced_ = false;
};

// The warm style's wax pencil: strokes drawn with jitter from each stroke's seed.
class WaxPencilItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QColor ink MEMBER ink_)
    Q_PROPERTY(int strokeCount READ strokeCount NOTIFY strokesChanged)
public:
    struct Stroke {
        int seed = 0;
        std::vector<QPointF> points;
        std::vector<double> speeds;
    };
    explicit WaxPencilItem(QQuickItem* parent = nullptr);
    int strokeCount() const { return int(strokes_.size()); }
    void paint(QPainter* p) override;
    static void drawStroke(QPainter* p, const Stroke& s, const QColor& ink);
    void addStroke(Stroke s) { strokes_.push_back(std::move(s)); update(); }
signals:
    void strokesChanged();
protected:
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseUngrabEvent() override;
private:
    QColor ink_ = QColor::fromRgba(0xFFC01A21);
    std::vector<Stroke> strokes_;
    std::optional<Stroke> current_;
    std::optional<QPointF> press_;
    QPointF last_;
    bool started_ = false;
    int counter_ = 0;
};

// The synth deck's faders: AMP sweeps by itself until it is held, SPD moves only by hand; both
// report to the page's wave.
class SynthDeckState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(double amp READ amp NOTIFY changed)
    Q_PROPERTY(double speed READ speed NOTIFY changed)
    Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY changed)
public:
    using QObject::QObject;
    double amp() const { return amp_; }
    double speed() const { return speed_; }
    bool reducedMotion() const { return reduced_; }
    void setReducedMotion(bool v);
    Q_INVOKABLE void step(double dt);
    Q_INVOKABLE void ampDragStart() { ampDragging_ = true; }
    Q_INVOKABLE void ampDragEnd() { ampDragging_ = false; }
    // x is the pointer within a track of width w.
    Q_INVOKABLE void dragAmp(double x, double w);
    Q_INVOKABLE void dragSpeed(double x, double w);
signals:
    void changed();
private:
    double t_ = 0, amp_ = 100, speed_ = 50;
    bool ampDragging_ = false, reduced_ = false;
};

}  // namespace lintra
