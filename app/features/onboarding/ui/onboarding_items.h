#pragma once
// The onboarding page's drawn pieces: the demo waveform, the invite's QR code and the style
// playthings. Each is stepped by the page's frame clock (step(dt)), which runs only while the
// piece is visible and motion is allowed, and draws its state plainly.

#include "app/features/onboarding/core/boing_ball.h"
#include "app/features/onboarding/core/kids_physics.h"
#include "app/features/onboarding/core/manga_sfx.h"
#include "app/features/onboarding/core/onboarding_random.h"
#include "app/features/onboarding/core/onboarding_style.h"

#include <QImage>
#include <QPainterPath>
#include <QQuickPaintedItem>
#include <QVariantMap>
#include <QtQml/qqml.h>

#include <deque>
#include <memory>
#include <unordered_map>
#include <vector>

namespace lintra {

// A frame ticker on Qt Quick's animation clock (so tests drive it in virtual time): while
// running, ticked(dt) fires once a frame with the seconds since the previous frame, 0 on the
// first.
class OnboardingTicker : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool running READ running WRITE setRunning NOTIFY runningChanged)
public:
    explicit OnboardingTicker(QObject* parent = nullptr);
    ~OnboardingTicker() override;
    bool running() const { return running_; }
    void setRunning(bool v);
signals:
    void runningChanged();
    void ticked(double dt);
private:
    class Clock;
    friend class Clock;
    void frame(int ms);
    Clock* clock_;
    bool running_ = false;
    int last_ = -1;
};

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
    // How many pictures were drawn ahead and taken as they were.
    int picturesTakenAsDrawnAhead() const { return takenAhead_; }
signals:
    void styleChanged();
protected:
    void componentComplete() override;
private:
    // What one picture of the wave is drawn from.
    struct Drawn {
        OnboardingStyle style;
        std::vector<double> samples;
        std::size_t head;
        double phase, time, scrub, gain;
        QRectF box;
        QSize pixels;
        bool operator==(const Drawn&) const = default;
    };
    struct Ahead;
    Drawn drawn() const;
    static double levelAt(const Drawn& d, int i, int count);
    static void draw(QPainter* p, const Drawn& d);
    void reset();
    // The first picture is drawn on a worker while the rest of the page is built; the frame that
    // shows it takes it as it is where nothing it was drawn from has changed since.
    std::shared_ptr<Ahead> ahead_;
    int takenAhead_ = 0;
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

class A500BoingBallItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY tickingChanged)
    // Whether the ball needs frames: while motion is allowed, else only while it is held.
    Q_PROPERTY(bool ticking READ ticking NOTIFY tickingChanged)
public:
    explicit A500BoingBallItem(QQuickItem* parent = nullptr);
    bool reducedMotion() const { return reduced_; }
    void setReducedMotion(bool v);
    bool ticking() const { return !reduced_ || ball_.dragging(); }
signals:
    void tickingChanged();
public:
    Q_INVOKABLE void step(double dt);
    const A500BoingBall& ball() const { return ball_; }
    void paint(QPainter* p) override;
protected:
    void geometryChange(const QRectF& n, const QRectF& o) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
private:
    // Only the ball's old and new places are painted again.
    void updateAround();
    A500BoingBall ball_{92};
    QPointF last_;
    QRect painted_;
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
    struct Sprite {
        QImage image;
        QRectF box;  // where the image lies around the word's centre, at scale 1
    };
    const QPainterPath& outline(const QString& text, bool jp);
    const Sprite& sprite(const Sfx& s);
    MangaSfxField field_;
    std::unordered_map<QString, QPainterPath> outlines_;
    std::unordered_map<QString, Sprite> sprites_;
};

class KidsSunItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY tickingChanged)
    // Whether the sun needs frames: while motion is allowed, else from a press until it has
    // sprung back.
    Q_PROPERTY(bool ticking READ ticking NOTIFY tickingChanged)
    // Where the drag has pulled the sun from its resting place.
    Q_PROPERTY(QPointF drag READ drag NOTIFY moved)
public:
    QPointF drag() const { return sun_.offset(); }
    bool reducedMotion() const { return reduced_; }
    void setReducedMotion(bool v);
    bool ticking() const { return ticking_; }
signals:
    void moved();
    void tickingChanged();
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
    void setTicking(bool v);
    KidsSun sun_;
    QPointF last_;
    bool reduced_ = false, ticking_ = true;
};

// The kids wordmark's letters on their springs, as Qt Quick places them: the page draws one text
// per letter and binds its transform to place(i); presses and moves come from the box.
class KidsWordmarkModel : public QObject {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(int letterCount READ letterCount WRITE setLetterCount NOTIFY layoutChanged)
    Q_PROPERTY(double fontSize READ fontSize WRITE setFontSize NOTIFY layoutChanged)
    Q_PROPERTY(bool reducedMotion READ reducedMotion WRITE setReducedMotion NOTIFY tickingChanged)
    Q_PROPERTY(double boxWidth READ boxWidth NOTIFY layoutChanged)
    Q_PROPERTY(double boxHeight READ boxHeight NOTIFY layoutChanged)
    Q_PROPERTY(double letterWidth READ letterWidth NOTIFY layoutChanged)
    Q_PROPERTY(int grabbed READ grabbed NOTIFY frame)
    // Whether the letters need frames: always while motion is allowed, else only from a press
    // until the letters have come to rest.
    Q_PROPERTY(bool ticking READ ticking NOTIFY tickingChanged)
    Q_PROPERTY(int version READ version NOTIFY frame)
public:
    explicit KidsWordmarkModel(QObject* parent = nullptr) : QObject(parent) {}
    int letterCount() const { return n_; }
    void setLetterCount(int n);
    double fontSize() const { return fs_; }
    void setFontSize(double fs);
    bool reducedMotion() const { return reduced_; }
    void setReducedMotion(bool v);
    double boxWidth() const { return letters_.boxWidth(); }
    double boxHeight() const { return letters_.boxHeight(); }
    double letterWidth() const { return letters_.letterW(); }
    int grabbed() const { return letters_.grabbed(); }
    bool ticking() const { return ticking_; }
    int version() const { return version_; }
    const KidsLetters& letters() const { return letters_; }

    Q_INVOKABLE void step(double dt);
    // x, y in the box; true when a letter was grabbed.
    Q_INVOKABLE bool press(double x, double y);
    // The pointer's movement in window coordinates.
    Q_INVOKABLE void move(double dx, double dy);
    Q_INVOKABLE void release();
    // Letter i's box left and top, its offset, rotation in degrees, scales and opacity.
    Q_INVOKABLE QVariantMap place(int i) const;
signals:
    void layoutChanged();
    void tickingChanged();
    void frame();
private:
    void setTicking(bool v);
    KidsLetters letters_{6, 132};
    int n_ = 6;
    double fs_ = 132;
    bool reduced_ = false, ticking_ = true;
    int version_ = 0;
};

// The paper and wood the warm and synth scenes are made of, drawn once from fixed seeds.
QImage onboardingPaperTexture(int size = 256, quint32 seed = 0x5EED01);
QImage onboardingWoodTexture(int width = 36, int height = 512, quint32 seed = 0x5EED02);

// A scene's texture layer: "paper" tiles the paper grain at the given opacity with the warm glow
// from the top left; "wood" fills with the wood panel. Painted only when its size changes.
class OnboardingTextureItem : public QQuickPaintedItem {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QString kind READ kind WRITE setKind NOTIFY kindChanged)
public:
    explicit OnboardingTextureItem(QQuickItem* parent = nullptr);
    QString kind() const { return kind_; }
    void setKind(const QString& k);
    void paint(QPainter* p) override;
signals:
    void kindChanged();
private:
    QString kind_ = QStringLiteral("paper");
    QImage tile_;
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
    void addStroke(Stroke s);
    // The stroke under way (the pointer handlers set it; a bench may too).
    void setLive(std::optional<Stroke> s);
signals:
    void strokesChanged();
protected:
    void geometryChange(const QRectF& n, const QRectF& o) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void mouseUngrabEvent() override;
private:
    void bringLayerUp();
    QColor ink_ = QColor::fromRgba(0xFFC01A21);
    std::vector<Stroke> strokes_;
    QImage layer_;
    std::size_t layerStrokes_ = 0;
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
