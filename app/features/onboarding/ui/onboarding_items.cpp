/*
 * Holds the painted items and small models behind the onboarding scenes: waveform, QR code,
 * bouncing ball, comic words, sun, wax pencil, synth controls, letter wordmark and textures.
 * Animation comes in as elapsed seconds: the ticker emits them, and the animated classes take them
 * in a step method that advances their state and asks for a repaint or emits a signal. Painting
 * then reads that state. Costly pictures are kept between frames, and the waveform's first one can
 * be drawn on a worker before it is needed. Under reduced motion several items keep stepping only
 * until a dragged part has settled.
 */
#include "app/features/onboarding/ui/onboarding_items.h"

#include "platform/toolkit/work_pool.h"

#include <QAbstractAnimation>
#include <QCursor>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPixmap>
#include <QQuickWindow>
#include <QRadialGradient>
#include <QThreadPool>

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <numbers>

namespace lintra {

namespace {
// The ring holds 480 samples of 0.055 seconds each, so about 26 seconds of wave at normal speed.
constexpr int kHistory = 480;
constexpr double kSampleS = 0.055;
}  // namespace

// ---- ticker

class OnboardingTicker::Clock final : public QAbstractAnimation {
public:
    explicit Clock(OnboardingTicker* owner) : owner_(owner) {}
    // A duration of -1 is Qt's way of saying undefined, so the animation runs until it is stopped.
    int duration() const override { return -1; }
protected:
    void updateCurrentTime(int ms) override { owner_->frame(ms); }
private:
    OnboardingTicker* owner_;
};

OnboardingTicker::OnboardingTicker(QObject* parent) : QObject(parent), clock_(new Clock(this)) {}

OnboardingTicker::~OnboardingTicker() {
    // The clock has no parent and points back at the ticker, so it is stopped and deleted here
    // while the ticker still exists.
    clock_->stop();
    delete clock_;
}

void OnboardingTicker::setRunning(bool v) {
    if (v == running_) return;
    running_ = v;
    // Marks that no frame has been seen, so the first one after a start reports 0 seconds and not
    // the time spent stopped.
    last_ = -1;
    if (v) clock_->start();
    else clock_->stop();
    emit runningChanged();
}

void OnboardingTicker::frame(int ms) {
    if (!running_) return;
    // The clock hands over its total running time in milliseconds; listeners get the difference in
    // seconds. A clock that steps back counts as 0.
    const double dt = last_ < 0 ? 0.0 : std::max(0, ms - last_) / 1000.0;
    last_ = ms;
    emit ticked(dt);
}

// ---- waveform

OnboardingWaveItem::OnboardingWaveItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    reset();
}

void OnboardingWaveItem::reset() {
    // The seed is fixed, so every reset gives the same run of samples. Filling the whole ring at
    // once makes the wave open at full width.
    source_ = SpeechSource(7);
    samples_.assign(kHistory, 0);
    for (auto& s : samples_) s = source_.next();
    head_ = 0;
    carry_ = phase_ = time_ = scrub_ = scrubV_ = 0;
}

void OnboardingWaveItem::setStyle(const QString& key) {
    // An unknown key is ignored and the present style stays. Setting the same style again leaves
    // the running wave alone.
    auto s = onboardingStyleFromKey(key);
    if (!s || *s == style_) return;
    style_ = *s;
    reset();  // a new wave per style: every page shows the same opening
    emit styleChanged();
    update();
}

void OnboardingWaveItem::setGain(double g) {
    if (g == gain_) return;
    gain_ = g;
    emit styleChanged();
    update();
}

void OnboardingWaveItem::setSpeed(double s) {
    if (s == speed_) return;
    // No repaint is needed, since the speed takes effect only through the next step.
    speed_ = s;
    emit styleChanged();
}

void OnboardingWaveItem::setUseSpeed(bool v) {
    if (v == useSpeed_) return;
    useSpeed_ = v;
    emit styleChanged();
}

void OnboardingWaveItem::step(double dt) {
    // After a stall at most a tenth of a second is made up, which bounds the loop below.
    dt = std::clamp(dt, 0.0, 0.1);
    // Speed 0 runs at 0.4 times the normal rate, 0.5 at 1.7 and 1 at 3.
    const double mult = useSpeed_ ? 0.4 + 2.6 * std::clamp(speed_, 0.0, 1.0) : 1.0;
    carry_ += mult * dt;
    time_ += dt;
    while (carry_ >= kSampleS) {
        carry_ -= kSampleS;
        // head_ marks the oldest sample. The new one overwrites it, and the move forward makes the
        // next oldest the head.
        samples_[head_] = source_.next();
        head_ = (head_ + 1) % samples_.size();
    }
    // What is left over is less than one sample, so the phase stays below 1. Drawing slides the
    // wave left by that part of a pitch, which hides the jump when a sample arrives.
    phase_ = carry_ / kSampleS;
    if (style_ == OnboardingStyle::studio) {
        const double v = scrubV_;
        scrubV_ = v * std::pow(0.1, dt);
        // The speed falls to a tenth each second, while the position is drawn back towards 0, the
        // live end of the wave. Both use dt in an exponent, so the decay hardly depends on the
        // frame rate.
        scrub_ = std::clamp((scrub_ + v * dt) * std::exp(-2.4 * dt), 0.0, 416.0);
        // The decay alone would never quite reach zero, so tiny remains are cut off.
        if (scrub_ < 0.05 && std::abs(scrubV_) < 0.5) scrub_ = scrubV_ = 0;
    }
    update();
}

// 16 pixels are one bar of the studio wave, so the content follows the pointer. The limit of 416
// leaves 64 of the 480 samples to show.
void OnboardingWaveItem::scrubBy(double dx) { scrub_ = std::clamp(scrub_ + dx / 16, 0.0, 416.0); }
void OnboardingWaveItem::fling(double v) { scrubV_ = std::clamp(v / 16, -120.0, 120.0); }

namespace {

// The last column shows the newest sample, and scrubbing moves all columns back. With 480 samples
// and 24 columns, column 0 reads sample 456, or 446 at a scrub of 10. More columns than samples
// repeat the oldest one at the left. Gain is applied after the clamp, so a gain above 1 can give
// levels above 1.
double levelOf(const std::vector<double>& samples, std::size_t head, double scrub, double gain, int i, int count) {
    const int n = int(samples.size());
    const int idx = std::clamp(n + i - count - int(std::lround(scrub)), 0, n - 1);
    return std::clamp(samples[(head + idx) % n], 0.0, 1.0) * gain;
}

}  // namespace

double OnboardingWaveItem::levelAt(int i, int count) const { return levelOf(samples_, head_, scrub_, gain_, i, count); }

double OnboardingWaveItem::levelAt(const Drawn& d, int i, int count) {
    return levelOf(d.samples, d.head, d.scrub, d.gain, i, count);
}

OnboardingWaveItem::Drawn OnboardingWaveItem::drawn() const {
    // A page being built is in no window yet: it will be in one on the screens there are.
    const qreal dpr = window() ? window()->effectiveDevicePixelRatio() : qGuiApp->devicePixelRatio();
    // Everything the drawing needs is copied, samples included, so a worker can draw from it while
    // the item moves on.
    return Drawn{style_, samples_, head_, phase_, time_, scrub_, gain_, boundingRect(),
                 (boundingRect().size() * dpr).toSize()};
}

// A picture drawn as the scene graph's painter node draws one into its image on the OpenGL renderer.
struct OnboardingWaveItem::Ahead {
    Drawn from;
    QImage picture;
    QTransform transform;
    // paint() takes the picture only if its painter has exactly these hints.
    QPainter::RenderHints hints = QPainter::Antialiasing | QPainter::TextAntialiasing | QPainter::SmoothPixmapTransform;
    std::mutex lock;
    std::condition_variable done;
    bool ready = false;
};

void OnboardingWaveItem::componentComplete() {
    QQuickPaintedItem::componentComplete();
    // The software renderer paints into a picture of its own kind, which this one would not be.
    if (QQuickWindow::graphicsApi() == QSGRendererInterface::Software) return;
    // An item without size or out of sight would never use the picture, and one without
    // antialiasing would have other hints than it was drawn with.
    if (!isVisible() || width() <= 0 || height() <= 0 || !antialiasing()) return;
    auto ahead = std::make_shared<Ahead>();
    ahead->from = drawn();
    if (ahead->from.pixels.isEmpty()) return;
    // The item and the job share ownership, and the job does not hold the item itself. The item
    // may therefore be destroyed while the worker is still drawing.
    ahead_ = ahead;
    // Made here, not on the worker: memory a worker takes stays with its thread's own heap.
    auto picture = std::make_shared<QImage>(ahead->from.pixels, QImage::Format_ARGB32_Premultiplied);
    workPool().start([ahead, picture] {
        picture->fill(Qt::transparent);
        QPainter q(picture.get());
        q.setRenderHints(ahead->hints);
        q.scale(ahead->from.pixels.width() / ahead->from.box.width(), ahead->from.pixels.height() / ahead->from.box.height());
        // Kept so that paint() can check that its own painter maps the item to pixels in the same
        // way.
        const QTransform transform = q.deviceTransform();
        draw(&q, ahead->from);
        // The painter has to finish before the image is handed over below.
        q.end();
        const std::lock_guard<std::mutex> held(ahead->lock);
        ahead->picture = *picture;
        ahead->transform = transform;
        ahead->ready = true;
        ahead->done.notify_all();
    });
}

void OnboardingWaveItem::paint(QPainter* p) {
    const Drawn now = drawn();
    // The exchange empties the member, so the picture is considered for one paint only; later
    // frames are drawn directly.
    if (const std::shared_ptr<Ahead> ahead = std::exchange(ahead_, nullptr)) {
        std::unique_lock<std::mutex> held(ahead->lock);
        // Waits even if the worker has not begun yet; the job sets ready as its last step under
        // the same lock.
        ahead->done.wait(held, [&] { return ahead->ready; });
        // Taken only where it is the very picture this painter would draw: the same state, into an
        // image of the same kind, with nothing drawn yet but the node's clear.
        const auto* target = dynamic_cast<const QImage*>(p->device());
        if (ahead->from == now && target && target->size() == ahead->picture.size() &&
            target->format() == ahead->picture.format() && p->deviceTransform() == ahead->transform &&
            p->renderHints() == ahead->hints && !p->hasClipping() && p->compositionMode() == QPainter::CompositionMode_SourceOver &&
            p->opacity() == 1.0) {
            p->save();
            // The picture is already in device pixels, so the painter's scale must not be applied
            // a second time.
            p->resetTransform();
            // Replaces the pixels instead of blending them.
            p->setCompositionMode(QPainter::CompositionMode_Source);
            p->drawImage(QPointF(0, 0), ahead->picture);
            p->restore();
            ++takenAhead_;
            return;
        }
    }
    draw(p, now);
}

// Depends on nothing but its arguments and the constant theme table, which is what lets the worker
// and paint() both use it. A panel, where the style has one, is drawn first and shrinks the box
// that the wave is then fitted into.
void OnboardingWaveItem::draw(QPainter* p, const Drawn& d) {
    const auto& spec = onboardingTheme(d.style).wave;
    QRectF box = d.box;
    p->setRenderHint(QPainter::Antialiasing);
    p->setOpacity(spec.opacity);
    if (spec.panelBorder) {
        if (spec.kind == WaveKind::dot) {
            QPainterPath path;
            path.addRoundedRect(box.adjusted(0.75, 0.75, -0.75, -0.75), 8, 8);
            p->fillPath(path, *spec.panelFill);
            QRadialGradient glow(box.center() - QPointF(0, box.height() * 0.1), 1.2 * std::max(box.width(), box.height()) / 2);
            glow.setColorAt(0, QColor::fromRgba(0x612E682E));
            glow.setColorAt(0.72, QColor::fromRgba(0xFF07140B));
            p->fillPath(path, glow);
            p->setPen(QPen(*spec.panelBorder, 1.5));
            p->drawPath(path);
            box.adjust(10, 10, -10, -10);
        } else {
            // The shadow has the size of the panel and lies 5 pixels right and down. The panel
            // gives up 5 pixels at the right and bottom, so both stay inside the item.
            p->fillRect(box.translated(5, 5).adjusted(0, 0, -5, -5), QColor(13, 13, 13, 46));
            const QRectF panel = box.adjusted(0, 0, -5, -5);
            p->fillRect(panel, *spec.panelFill);
            p->setPen(QPen(*spec.panelBorder, 4));
            // A pen of 4 straddles its line, so insetting by 2 keeps the border inside the panel.
            p->drawRect(panel.adjusted(2, 2, -2, -2));
            box = panel.adjusted(6, 6, -6, -6);
        }
    }
    // The outer columns slide partly over the edge, and the clip cuts them off there.
    p->setClipRect(box);
    p->setPen(Qt::NoPen);
    const double w = box.width(), h = box.height();
    switch (spec.kind) {
        case WaveKind::bars:
        case WaveKind::rainbow: {
            const double pitch = spec.barWidth + spec.gap;
            // The extra column fills the gap that opens at the right while the wave slides left:
            // 400 pixels at a pitch of 16 need 25 bars and get 26.
            const int count = int(std::ceil(w / pitch)) + 1;
            const double off = spec.frozen ? 0 : d.phase * pitch;
            QBrush brush;
            if (spec.solid) {
                brush = *spec.solid;
            } else {
                const bool vertical = spec.verticalGradient && spec.kind == WaveKind::bars;
                QLinearGradient g(box.topLeft(), vertical ? box.bottomLeft() : box.topRight());
                const auto& cs = spec.colors;
                // Spreads the colours evenly from 0 to 1; a single colour goes to 0, which avoids
                // a division by zero.
                for (std::size_t k = 0; k < cs.size(); ++k) g.setColorAt(cs.size() > 1 ? double(k) / (cs.size() - 1) : 0, cs[k]);
                brush = g;
            }
            double g = 1;
            if (spec.bpm) {
                double ip;
                // k runs from 1 on the beat down to 0 before the next. The pulse g therefore
                // starts at 1.5 and falls to 1, which makes the bars 1.33 times as high on the
                // beat.
                const double k = 1 - std::modf(*spec.bpm / 60.0 * d.time, &ip);
                g = 1 + 0.5 * std::pow(k, 1.7);
            }
            const double radius = spec.roundness * spec.barWidth / 2;
            p->setBrush(brush);
            for (int i = 0; i < count; ++i) {
                // A silent bar is still as high as it is wide, so with full roundness it shows as
                // a dot.
                const double bh = std::max(spec.barWidth, levelAt(d, i, count) * h * (0.34 + 0.66 * g));
                const double cx = box.left() + i * pitch - off + spec.barWidth / 2;
                const QRectF bar(cx - spec.barWidth / 2, box.top() + (h - bh) / 2, spec.barWidth, bh);
                if (bar.right() < box.left() || bar.left() > box.right()) continue;
                p->drawRoundedRect(bar, radius, radius);
            }
            break;
        }
        case WaveKind::dot: {
            const double a = std::max(6.0, std::round(h / 11));
            const double b = 0.16 * a, c = a + b;
            const int count = int(std::ceil(w / c)) + 1;
            const double off = d.phase * c;
            for (int i = 0; i < count; ++i) {
                const int e = std::clamp(int(std::lround(levelAt(d, i, count) * 11)), 0, 11);
                for (int j = 0; j < 11; ++j) {
                    const QRectF led(box.left() + i * c - off, box.top() + j * c + b / 2, a - b, a - b);
                    // Lights up a stretch centred on row 5 of the 11. A level of 4 lights rows 3
                    // to 7, 11 lights them all, and 0 still leaves the middle row lit.
                    const bool lit = std::abs(j - 5) <= e / 2.0;
                    if (lit) {
                        QColor halo = *spec.lit;
                        halo.setAlphaF(0.35);
                        p->fillRect(led.adjusted(-1.6, -1.6, 1.6, 1.6), halo);
                        p->fillRect(led, *spec.lit);
                    } else {
                        p->fillRect(led, *spec.dim);
                    }
                }
            }
            break;
        }
        case WaveKind::pixel: {
            // The column colour is chosen by a remainder of the palette's size, which must not be
            // zero.
            if (spec.palette.empty()) break;
            const double colW = 3 * spec.barWidth, pitch = 3 * (spec.barWidth + spec.gap);
            const int count = int(std::ceil(w / pitch)) + 1;
            const double off = std::floor(d.phase * pitch);
            for (int i = 0; i < count; ++i) {
                // Heights are rounded to whole blocks of 3 pixels, never less than one. A level of
                // 0.5 in a box 79 high gives 13 blocks, 39 pixels.
                const double bh = std::max(1.0, std::round(levelAt(d, i, count) * h / 3)) * 3;
                p->fillRect(QRectF(box.left() + i * pitch - off, box.top() + std::round((h - bh) / 2), colW, bh),
                            spec.palette[i % spec.palette.size()]);
            }
            break;
        }
        case WaveKind::copper: {
            const auto& cs = spec.colors;
            if (cs.empty()) break;
            const int n = int(cs.size());
            // The bands move up 22 pixels a second. Wrapping at one full run of the colours, 52
            // pixels for four of them, makes the jump back invisible.
            const double m = std::fmod(22 * d.time, 13.0 * n);
            QLinearGradient g(QPointF(0, box.top() - m), QPointF(0, box.top() + 13 * n - m));
            g.setSpread(QGradient::RepeatSpread);
            // Two stops for each colour, one at either end of its band of 13 pixels, give hard
            // edges instead of a blend.
            for (int k = 0; k < n; ++k) {
                g.setColorAt(double(k) / n, cs[k]);
                g.setColorAt(std::max(0.0, double(k + 1) / n - 1e-4), cs[k]);
            }
            const double pitch = spec.barWidth + spec.gap;
            const int count = int(std::ceil(w / pitch)) + 1;
            const double off = d.phase * pitch;
            for (int i = 0; i < count; ++i) {
                const double bh = std::max(spec.barWidth, levelAt(d, i, count) * h * 0.92);
                // The gradient is laid out in the box and not in the bar, so the bands line up
                // across all bars.
                p->fillRect(QRectF(box.left() + i * pitch - off, box.top() + (h - bh) / 2, spec.barWidth, bh), g);
            }
            break;
        }
    }
}

// ---- QR code

OnboardingQrItem::OnboardingQrItem(QQuickItem* parent) : QQuickPaintedItem(parent) {}

// Version 0 lets the library choose the smallest code that fits. Text it cannot encode leaves the
// width at 0, and paint() then shows a plain white field.
void OnboardingQrItem::setText(const QString& t) {
    if (t == text_) return;
    text_ = t;
    width_ = 0;
    dark_.clear();
    const QByteArray utf8 = t.toUtf8();
    if (QRcode* code = QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M)) {
        width_ = code->width;
        dark_.resize(std::size_t(width_) * width_);
        // The lowest bit of each byte tells whether the module is dark; the other bits are
        // dropped.
        for (int i = 0; i < width_ * width_; ++i) dark_[i] = code->data[i] & 1;
        QRcode_free(code);
    }
    emit textChanged();
    update();
}

void OnboardingQrItem::paint(QPainter* p) {
    p->fillRect(boundingRect(), Qt::white);
    if (width_ == 0) return;
    // Whole pixels per module keep the code crisp for a camera; a quiet zone of 2 modules.
    const int side = int(std::min(width(), height()));
    // A code 25 modules wide on a side of 200 gets 200 / 29 = 6 pixels a module. It then covers
    // 150 pixels and starts at 25.
    const int cell = std::max(1, side / (width_ + 4));
    const int origin = (side - cell * width_) / 2;
    for (int y = 0; y < width_; ++y)
        for (int x = 0; x < width_; ++x)
            if (dark_[std::size_t(y) * width_ + x]) p->fillRect(origin + x * cell, origin + y * cell, cell, cell, QColor(0x0F, 0x12, 0x18));
}

// ---- boing ball

A500BoingBallItem::A500BoingBallItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton);
    setAntialiasing(true);
}

void A500BoingBallItem::geometryChange(const QRectF& n, const QRectF& o) {
    QQuickPaintedItem::geometryChange(n, o);
    ball_.layout(n.size());
    // The whole item is repainted here, so the old ball area no longer has to be included next
    // time.
    painted_ = QRect();
    update();
}

void A500BoingBallItem::setReducedMotion(bool v) {
    if (v == reduced_) return;
    reduced_ = v;
    emit tickingChanged();
}

void A500BoingBallItem::updateAround() {
    const QPointF c = ball_.position();
    const double r = ball_.radius();
    // The ball, its outline and its shadow below it.
    const QRect now = QRectF(c.x() - r - 4, c.y() - r - 4, 2 * r + 8, 2.5 * r + 8).toAlignedRect();
    // The area the ball left needs painting as well as the one it reached, or a trace of it would
    // stay behind. For a radius of 40 each area is about 88 by 108.
    update(now.united(painted_));
    painted_ = now;
}

void A500BoingBallItem::step(double dt) {
    ball_.step(dt, reduced_);
    updateAround();
}

void A500BoingBallItem::mousePressEvent(QMouseEvent* e) {
    // Every press is taken, so the page beneath gets none; only one near the ball grabs it.
    e->accept();
    if (ball_.press(e->position())) {
        last_ = e->position();
        emit tickingChanged();
    }
    updateAround();
}

void A500BoingBallItem::mouseMoveEvent(QMouseEvent* e) {
    ball_.move(e->position() - last_);
    last_ = e->position();
    updateAround();
}

void A500BoingBallItem::mouseReleaseEvent(QMouseEvent*) {
    // Read before the release, which may end the drag; afterwards it could not be told whether the
    // ball had been held.
    const bool held = ball_.dragging();
    ball_.release(reduced_);
    if (held) emit tickingChanged();
    updateAround();
}

void A500BoingBallItem::paint(QPainter* p) {
    p->setRenderHint(QPainter::Antialiasing);
    const QPointF c = ball_.position();
    const double r = ball_.radius();
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0, 0, 0, 56));
    // Drawn first, so the ball covers most of it. The shadow reaches 1.17 radii below the centre,
    // which leaves a thin rim in sight.
    p->drawEllipse(QPointF(c.x(), c.y() + 0.96 * r), 0.85 * r, 0.21 * r);
    p->setBrush(QColor::fromRgba(0xFFF4F4F6));
    p->drawEllipse(c, r, r);
    for (const auto& patch : boingPatches(c, r, ball_.spin())) {
        p->setBrush(patch.colour);
        p->drawPolygon(patch.corners, 4);
    }
    QColor outline = QColor::fromRgba(0xFF1A0A12);
    outline.setAlphaF(0.55);
    p->setBrush(Qt::NoBrush);
    p->setPen(QPen(outline, 2));
    p->drawEllipse(c, r, r);
}

// ---- manga words

MangaSfxItem::MangaSfxItem(QQuickItem* parent) : QQuickPaintedItem(parent) { setAntialiasing(true); }

void MangaSfxItem::setReducedMotion(bool v) {
    if (v == field_.reduced()) return;
    field_.setReducedMotion(v);
    emit reducedMotionChanged();
    emit versionChanged();
    update();
}

void MangaSfxItem::geometryChange(const QRectF& n, const QRectF& o) {
    QQuickPaintedItem::geometryChange(n, o);
    // The word field has to know the new size before the repaint below shows it.
    field_.setSize(n.size());
    update();
}

void MangaSfxItem::step(double dt) {
    field_.step(dt);
    emit versionChanged();
    update();
}

void MangaSfxItem::tap(double x, double y) {
    if (field_.popAt({x, y})) emit versionChanged();
}

// Shaping a word into an outline is the dear part of a frame; a word keeps its outline for as
// long as the layer lives (the lists are fixed, so the cache stays small).
const QPainterPath& MangaSfxItem::outline(const QString& text, bool jp) {
    // The prefix keeps the two typefaces apart, so the same text can have an outline in each.
    const QString key = (jp ? QStringLiteral("j:") : QStringLiteral("w:")) + text;
    auto it = outlines_.find(key);
    if (it != outlines_.end()) return it->second;
    QFont f(jp ? QStringLiteral("Dela Gothic One") : QStringLiteral("Bangers"));
    f.setPixelSize(44);
    QPainterPath path;
    path.addText(0, 0, f, text);
    // Centred on the origin, so that a word turns and grows around its middle.
    path.translate(-path.boundingRect().center());
    return outlines_.emplace(key, std::move(path)).first->second;
}

const MangaSfxItem::Sprite& MangaSfxItem::sprite(const Sfx& s) {
    // Colour, typeface and text decide how a sprite looks. Position, rotation, scale and opacity
    // are left out, since paint() applies them for each frame.
    const QString key = QString::number(s.colour) + QLatin1Char(':') + (s.jp ? QLatin1Char('j') : QLatin1Char('w')) + s.text;
    auto it = sprites_.find(key);
    if (it != sprites_.end()) return it->second;
    const QPainterPath& path = outline(s.text, s.jp);
    // Room for the outline and the drop shadow; drawn at twice the size, as words grow past it.
    const QRectF box = path.boundingRect().adjusted(-3, -3, 5, 6);
    constexpr double kRes = 2;
    QImage img((box.size() * kRes).toSize() + QSize(1, 1), QImage::Format_ARGB32_Premultiplied);
    img.fill(Qt::transparent);
    QPainter q(&img);
    q.setRenderHint(QPainter::Antialiasing);
    q.scale(kRes, kRes);
    q.translate(-box.topLeft());
    q.fillPath(path.translated(2, 3), QColor(0, 0, 0, 51));
    const QColor fill = mangaSfxColours()[s.colour];
    // The outline goes over the shadow and the fill over the outline. The fill hides the inner
    // half of the 4 wide stroke, so 2 units of it show around the letters.
    q.strokePath(path, QPen(mangaOutlineFor(fill), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    q.fillPath(path, fill);
    q.end();
    return sprites_.emplace(key, Sprite{std::move(img), box}).first->second;
}

// Each word is drawn once into a sprite; a frame only places the sprites.
void MangaSfxItem::paint(QPainter* p) {
    p->setRenderHint(QPainter::SmoothPixmapTransform);
    auto draw = [&](const Sfx& s) {
        // Words that cannot be seen are skipped before a sprite is made for them.
        if (s.opacity <= 0.01 || s.scale <= 0) return;
        const Sprite& sp = sprite(s);
        p->save();
        // The calls act on the picture in reverse: it is scaled and turned about its own centre
        // and only then moved to its place.
        p->translate(s.position.x() + s.driftOffset, s.position.y() + s.riseOffset);
        p->rotate(s.rotation * 180 / std::numbers::pi);
        p->scale(s.scale, s.scale);
        p->setOpacity(std::clamp(s.opacity, 0.0, 1.0));
        p->drawImage(sp.box, sp.image);
        p->restore();
    };
    // Popped words come last so that they lie on top of the ambient ones.
    for (const auto& s : field_.ambient()) draw(s);
    for (const auto& s : field_.pops()) draw(s);
}

// ---- kids sun

KidsSunItem::KidsSunItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton);
    setAntialiasing(true);
    setCursor(QCursor(Qt::OpenHandCursor));
}

void KidsSunItem::setTicking(bool v) {
    if (v == ticking_) return;
    ticking_ = v;
    emit tickingChanged();
}

void KidsSunItem::setReducedMotion(bool v) {
    if (v == reduced_) return;
    reduced_ = v;
    emit tickingChanged();
    // Under reduced motion a sun being dragged keeps its frames until it is let go and has
    // settled; step() then stops them.
    setTicking(!reduced_ || sun_.dragging());
}

void KidsSunItem::step(double dt) {
    // The sun is stepped first in any case; the other conditions only decide whether the ticking
    // may end.
    if (sun_.step(dt, reduced_) && reduced_ && !sun_.dragging()) setTicking(false);
    // The motion is set as the item's own transform, so the face is not painted again for each
    // frame.
    setRotation(sun_.angle() * 180 / std::numbers::pi);
    setScale(sun_.scale());
    setTransformOrigin(QQuickItem::Center);
    emit moved();
}

void KidsSunItem::mousePressEvent(QMouseEvent* e) {
    if (sun_.dragging()) return;
    sun_.press();
    // Scene coordinates are used because the item itself turns and scales during the drag; its own
    // coordinates would turn with it and distort the movement.
    last_ = e->scenePosition();
    e->accept();
    setTicking(true);
}

void KidsSunItem::mouseMoveEvent(QMouseEvent* e) {
    sun_.move(e->scenePosition() - last_);
    last_ = e->scenePosition();
}

void KidsSunItem::mouseReleaseEvent(QMouseEvent*) { sun_.release(); }

void KidsSunItem::paint(QPainter* p) {
    p->setRenderHint(QPainter::Antialiasing);
    const double r = std::min(width(), height()) / 2;
    const QPointF c(width() / 2, height() / 2);
    QRadialGradient g(QPointF(c.x() - 0.35 * r, c.y() - 0.35 * r), 0.95 * 2 * r);
    g.setColorAt(0, QColor::fromRgba(0xFFFFE57A));
    g.setColorAt(1, QColor::fromRgba(0xFFFFC83D));
    p->setPen(Qt::NoPen);
    p->setBrush(g);
    p->drawEllipse(c, r, r);
    const QColor brown = QColor::fromRgba(0xFF5A3B00);
    p->setBrush(brown);
    p->drawEllipse(QPointF(c.x() - 0.34 * r, c.y() - 0.18 * r), 0.11 * r, 0.11 * r);
    p->drawEllipse(QPointF(c.x() + 0.34 * r, c.y() - 0.18 * r), 0.11 * r, 0.11 * r);
    p->setBrush(Qt::NoBrush);
    p->setPen(QPen(brown, 0.13 * r, Qt::SolidLine, Qt::RoundCap));
    // The smile is an arc of 0.46 radii. It runs from 28.8 to 151.2 degrees below the horizontal,
    // so it is even on both sides. Qt counts arcs in sixteenths of a degree, hence the factor 16.
    const double sr = 0.46 * r;
    const QRectF arc(c.x() - sr, c.y() - 0.02 * r - sr, 2 * sr, 2 * sr);
    // Clockwise from 0.16π with y down is counter-clockwise negative in the painter's degrees.
    p->drawArc(arc, int(-0.16 * 180 * 16), int(-0.68 * 180 * 16));
}

// ---- wax pencil

WaxPencilItem::WaxPencilItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton);
    setAntialiasing(true);
}

void WaxPencilItem::mousePressEvent(QMouseEvent* e) {
    e->accept();
    press_ = e->position();
    last_ = e->position();
    started_ = false;
    // Each stroke gets its own number as the seed of its jitter. It has no points yet, so a press
    // alone draws nothing.
    current_ = Stroke{counter_++, {}, {}};
}

void WaxPencilItem::mouseMoveEvent(QMouseEvent* e) {
    if (!press_ || !current_) return;
    const QPointF pos = e->position();
    const QPointF delta = pos - last_;
    last_ = pos;
    if (!started_) {
        // Less than 4 pixels from the press still counts as a click: a move of 2 by 3 is about 3.6
        // and starts nothing. Beyond that, the press point becomes the first point of the stroke.
        if (std::hypot(pos.x() - press_->x(), pos.y() - press_->y()) < 4) return;
        started_ = true;
        current_->points.push_back(*press_);
        current_->speeds.push_back(0);
    }
    current_->points.push_back(pos);
    current_->speeds.push_back(std::hypot(delta.x(), delta.y()));
    // Only the newest segment changes; its three passes jitter by at most a few pixels.
    const QPointF from = current_->points[current_->points.size() - 2];
    update(QRectF(from, pos).normalized().adjusted(-24, -24, 24, 24).toAlignedRect());
}

void WaxPencilItem::mouseReleaseEvent(QMouseEvent*) {
    // Only a stroke that really started is kept; a click leaves no mark.
    if (started_ && current_ && current_->points.size() > 1) {
        addStroke(std::move(*current_));
    }
    current_.reset();
    press_.reset();
    started_ = false;
}

void WaxPencilItem::mouseUngrabEvent() {
    // When another item takes the mouse, the unfinished stroke is dropped and not added.
    current_.reset();
    press_.reset();
    started_ = false;
}

void WaxPencilItem::mouseDoubleClickEvent(QMouseEvent* e) {
    e->accept();
    // A double click wipes the sheet. The count and the layer are cleared together with the
    // strokes, or the old drawing would still be shown. The release that follows finds no current
    // stroke and adds none.
    strokes_.clear();
    current_.reset();
    layerStrokes_ = 0;
    layer_ = QImage();
    emit strokesChanged();
    update();
}

void WaxPencilItem::drawStroke(QPainter* p, const Stroke& s, const QColor& ink) {
    const int n = int(s.points.size());
    if (n < 2) return;
    // The jitter comes from the seed alone, so a stroke keeps its shape each time it is drawn.
    const StrokeJitter j = strokeJitter(s.seed, n);
    // The last speed sets one width for the whole stroke, faster being thinner: 16 pixels in a
    // move give 7.2, and 32 or more give 5.4.
    const double width = 9 * std::clamp(1 - s.speeds.back() / 80, 0.6, 1.0);
    // Three passes over the same points, each more opaque (0.3, 0.4, 0.5) and jittered a little
    // wider, overlap into a waxy grain.
    for (int k = 0; k < 3; ++k) {
        QColor c = ink;
        c.setAlpha(int(std::lround((0.3 + 0.1 * k) * 255)));
        const double scale = 1 + 0.15 * k;
        QPainterPath path(s.points[0] + QPointF(j.dx[0], j.dy[0]) * scale);
        for (int i = 1; i < n; ++i) path.lineTo(s.points[i] + QPointF(j.dx[i], j.dy[i]) * scale);
        p->strokePath(path, QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
}

void WaxPencilItem::addStroke(Stroke s) {
    strokes_.push_back(std::move(s));
    emit strokesChanged();
    update();
}

void WaxPencilItem::setLive(std::optional<Stroke> s) {
    current_ = std::move(s);
    started_ = current_.has_value();
    update();
}

void WaxPencilItem::geometryChange(const QRectF& n, const QRectF& o) {
    QQuickPaintedItem::geometryChange(n, o);
    // The strokes are kept; only their picture is thrown away, and the next paint draws them all
    // again at the new size.
    if (n.size() != o.size()) layerStrokes_ = 0, layer_ = QImage();
}

// Finished strokes never change: they are drawn once into the layer, and a frame only blits it
// and draws the stroke under way.
void WaxPencilItem::bringLayerUp() {
    const double dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    // The layer is in device pixels. A move to a screen of another density changes this size too,
    // and so rebuilds the layer.
    const QSize px = (size() * dpr).toSize();
    if (px.isEmpty()) return;
    if (layer_.size() != px) {
        layer_ = QImage(px, QImage::Format_ARGB32_Premultiplied);
        // With the ratio set, strokes can be drawn in item coordinates.
        layer_.setDevicePixelRatio(dpr);
        layer_.fill(Qt::transparent);
        layerStrokes_ = 0;
    }
    if (layerStrokes_ == strokes_.size()) return;
    QPainter lp(&layer_);
    lp.setRenderHint(QPainter::Antialiasing);
    // layerStrokes_ counts the strokes already in the layer, so only new ones are added. This
    // relies on strokes being appended at the end, and on the count returning to 0 whenever the
    // layer is replaced.
    for (; layerStrokes_ < strokes_.size(); ++layerStrokes_) drawStroke(&lp, strokes_[layerStrokes_], ink_);
}

void WaxPencilItem::paint(QPainter* p) {
    bringLayerUp();
    if (!layer_.isNull()) p->drawImage(QPointF(0, 0), layer_);
    p->setRenderHint(QPainter::Antialiasing);
    if (started_ && current_) drawStroke(p, *current_, ink_);
}

// ---- synth deck

void SynthDeckState::setReducedMotion(bool v) {
    if (v == reduced_) return;
    reduced_ = v;
    // The sweep no longer runs, so the value is parked at 100, the middle of its range.
    if (reduced_) amp_ = 100;
    emit changed();
}

void SynthDeckState::step(double dt) {
    // Time goes on while the sweep is held, so after a drag it continues where the clock is and
    // not where it stopped.
    t_ += std::max(0.0, dt);
    if (reduced_ || ampDragging_) return;
    amp_ = synthAmpSweep(t_);
    emit changed();
}

void SynthDeckState::dragAmp(double x, double w) {
    // The fader's fraction covers 0 to 200 here: a quarter of the way gives 50. The speed fader
    // below covers 0 to 100.
    amp_ = std::clamp(200 * faderFraction(x, w), 0.0, 200.0);
    emit changed();
}

void SynthDeckState::dragSpeed(double x, double w) {
    speed_ = std::clamp(100 * faderFraction(x, w), 0.0, 100.0);
    emit changed();
}

}  // namespace lintra

namespace lintra {

// ---- kids wordmark

void KidsWordmarkModel::setLetterCount(int n) {
    // A negative count is treated as none.
    n = std::max(0, n);
    if (n == n_) return;
    n_ = n;
    letters_.build(n_, fs_);
    emit layoutChanged();
    emit frame();
}

void KidsWordmarkModel::setFontSize(double fs) {
    if (fs == fs_) return;
    fs_ = fs;
    letters_.build(n_, fs_);  // a new size rebuilds every letter body
    emit layoutChanged();
    emit frame();
}

void KidsWordmarkModel::setTicking(bool v) {
    if (v == ticking_) return;
    ticking_ = v;
    emit tickingChanged();
}

void KidsWordmarkModel::setReducedMotion(bool v) {
    if (v == reduced_) return;
    reduced_ = v;
    emit tickingChanged();
    // Letters stop at once; a held one keeps its frames until it is let go and settles.
    setTicking(!reduced_ || letters_.grabbed() >= 0 || letters_.settling());
    ++version_;
    emit frame();
}

void KidsWordmarkModel::step(double dt) {
    // When nothing moved, neither the version nor the frame signal changes, which spares the
    // bindings a useless update.
    if (!letters_.step(dt)) return;
    // With reduced motion the clock stops once the letters have come to rest and none is held.
    if (reduced_ && letters_.settleThenFreeze() && letters_.grabbed() < 0) setTicking(false);
    ++version_;
    emit frame();
}

bool KidsWordmarkModel::press(double x, double y) {
    // False tells the caller that no letter was hit, and nothing has changed.
    if (!letters_.press(QPointF(x, y))) return false;
    // Under reduced motion the clock may be standing still, and the held letter needs its frames.
    setTicking(true);
    ++version_;
    emit frame();
    return true;
}

void KidsWordmarkModel::move(double dx, double dy) {
    if (letters_.grabbed() < 0) return;
    letters_.move(QPointF(dx, dy));
    ++version_;
    emit frame();
}

void KidsWordmarkModel::release() {
    if (letters_.grabbed() < 0) return;
    letters_.release(reduced_);
    ++version_;
    emit frame();
}

// Gives the view everything it needs to place one letter. The offsets and the turn add the
// letter's own physics to its dance, with the tilt converted from radians to degrees. An index out
// of range gives an empty map.
QVariantMap KidsWordmarkModel::place(int i) const {
    if (i < 0 || i >= int(letters_.sims().size())) return {};
    const LetterSim& s = letters_.sims()[std::size_t(i)];
    const LetterDance d = letters_.dance(i, reduced_);
    return {{QStringLiteral("left"), s.homeX - letters_.letterW() / 2},
            {QStringLiteral("top"), 0.55 * fs_},
            {QStringLiteral("dx"), s.x + d.dx},
            {QStringLiteral("dy"), s.y + d.dy},
            {QStringLiteral("rotation"), s.tilt * 180 / std::numbers::pi + d.rotationDeg},
            {QStringLiteral("scaleX"), d.scaleX},
            {QStringLiteral("scaleY"), d.scaleY},
            {QStringLiteral("opacity"), i == letters_.grabbed() ? 0.92 : 1.0}};
}

// ---- textures

namespace {

// A small integer hash, so the textures come out the same on every start.
quint32 mix(quint32 x) {
    // Shifts with xor and products with odd numbers can all be undone, so different inputs always
    // give different results.
    x ^= x >> 16;
    x *= 0x7FEB352Du;
    x ^= x >> 15;
    x *= 0x846CA68Bu;
    x ^= x >> 16;
    return x;
}

// Dividing by 2 to the power of 32 puts the result from 0 up to but not including 1. y is hashed
// before x joins in, so swapping the two gives another value.
double hashUnit(quint32 seed, int x, int y) { return mix(seed ^ mix(quint32(x) * 0x9E3779B1u ^ mix(quint32(y)))) / 4294967296.0; }

// Smooth value noise on a lattice that wraps every `period` cells, so a tile meets itself.
double valueNoise(quint32 seed, double x, double y, int period) {
    const int x0 = int(std::floor(x)), y0 = int(std::floor(y));
    const double fx = x - x0, fy = y - y0;
    const auto at = [&](int i, int j) {
        // The double remainder also brings negative cells into range. The period must be at least
        // 1.
        return hashUnit(seed, ((i % period) + period) % period, ((j % period) + period) % period);
    };
    // This curve is flat at both ends, so no creases show along the cell borders: 0.25 becomes
    // about 0.156 and 0.5 stays 0.5.
    const double sx = fx * fx * (3 - 2 * fx), sy = fy * fy * (3 - 2 * fy);
    const double a = at(x0, y0) + (at(x0 + 1, y0) - at(x0, y0)) * sx;
    const double b = at(x0, y0 + 1) + (at(x0 + 1, y0 + 1) - at(x0, y0 + 1)) * sx;
    return a + (b - a) * sy;
}

}  // namespace

QImage onboardingPaperTexture(int size, quint32 seed) {
    size = std::max(16, size);
    QImage img(size, size, QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < size; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < size; ++x) {
            // Cloudy pulp, long fibres along the sheet and a fine tooth.
            const double cloud = valueNoise(seed, x / 32.0, y / 32.0, size / 32) * 0.6 +
                                 valueNoise(seed + 1, x / 8.0, y / 8.0, size / 8) * 0.4;
            // Cells 24 wide and 2 high draw the noise out into threads, and the sixth power below
            // leaves only the strongest of them.
            const double fibre = valueNoise(seed + 2, x / 24.0, y / 2.0, size / 2);
            const double tooth = hashUnit(seed + 3, x, y);
            double dark = 0.55 * cloud + 0.3 * std::pow(fibre, 6) + 0.25 * tooth;
            // Taking off 0.35 leaves the lighter parts clear. With all three noises at 0.5 the sum
            // is about 0.405, which ends as an alpha of 6.
            dark = std::clamp(dark - 0.35, 0.0, 1.0);
            // About one pixel in 250 becomes a pale speck.
            const bool speck = tooth > 0.996;
            const int a = speck ? 90 : int(std::lround(dark * 110));
            const QColor c = speck ? QColor(255, 250, 240) : QColor(0x8A, 0x73, 0x50);
            // The image format expects colours already multiplied by their alpha.
            row[x] = qPremultiply(qRgba(c.red(), c.green(), c.blue(), a));
        }
    }
    return img;
}

QImage onboardingWoodTexture(int width, int height, quint32 seed) {
    width = std::max(4, width);
    // At 16 or more, the divisions of the height below cannot give a noise period of 0.
    height = std::max(16, height);
    QImage img(width, height, QImage::Format_ARGB32_Premultiplied);
    const QColor darkWood(0x4A, 0x2C, 0x17), lightWood(0x8E, 0x5C, 0x34);
    for (int y = 0; y < height; ++y) {
        auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
        for (int x = 0; x < width; ++x) {
            // Grain runs down the cheek; its lines wander with a slow noise along the length.
            const double wander = valueNoise(seed, x / 12.0, y / 64.0, std::max(1, height / 64)) * 9;
            // 0.9 radians a pixel puts the grain lines about 7 pixels apart; the two noises bend
            // them.
            const double grain = 0.5 + 0.5 * std::sin((x + wander) * 0.9 + valueNoise(seed + 1, x / 4.0, y / 16.0, height / 16) * 2.5);
            const double fleck = valueNoise(seed + 2, x / 2.0, y / 6.0, height / 6);
            double f = 0.35 + 0.4 * std::pow(grain, 3) + 0.25 * fleck;
            // The edges of the cheek are rounded into shadow.
            const double edge = std::min(x + 0.5, width - x - 0.5) / (width / 2.0);
            // In a cheek 36 wide the outermost column is darkened to 0.75 of its value, and
            // towards the middle the factor comes close to 1.
            f *= 0.7 + 0.3 * std::sqrt(std::clamp(edge, 0.0, 1.0));
            f = std::clamp(f, 0.0, 1.0);
            row[x] = qRgb(int(darkWood.red() + (lightWood.red() - darkWood.red()) * f),
                          int(darkWood.green() + (lightWood.green() - darkWood.green()) * f),
                          int(darkWood.blue() + (lightWood.blue() - darkWood.blue()) * f));
        }
    }
    return img;
}

OnboardingTextureItem::OnboardingTextureItem(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void OnboardingTextureItem::setKind(const QString& k) {
    if (k == kind_) return;
    kind_ = k;
    // Drops the old picture so that the next paint makes the one for the new kind.
    tile_ = QImage();
    emit kindChanged();
    update();
}

void OnboardingTextureItem::paint(QPainter* p) {
    const QRectF r = boundingRect();
    if (r.isEmpty()) return;
    if (kind_ == QLatin1String("wood")) {
        if (tile_.isNull()) tile_ = onboardingWoodTexture(36, 512);
        // The strip is stretched to the item's width, so the shaded edges fall on the item's own
        // edges, and it repeats only downwards.
        p->drawTiledPixmap(r, QPixmap::fromImage(tile_.scaled(int(std::ceil(r.width())), tile_.height())));
        return;
    }
    // Any kind other than wood is painted as paper.
    if (tile_.isNull()) tile_ = onboardingPaperTexture(256);
    p->save();
    p->setOpacity(0.55);
    p->drawTiledPixmap(r, QPixmap::fromImage(tile_));
    p->restore();
    // The warm glow, centred near the top left corner.
    const double side = std::min(r.width(), r.height());
    // The centre lies at 0.12 of the width and 0.025 of the height: on 1000 by 800 that is 120, 20
    // with a radius of 880.
    QRadialGradient glow(QPointF(r.width() / 2 * (1 - 0.76), r.height() / 2 * (1 - 0.95)), 1.1 * side);
    glow.setColorAt(0, QColor::fromRgba(0x66E9DCC2));
    // The same colour at alpha 0, so the glow fades out without changing its tint, and nothing is
    // added beyond this point.
    glow.setColorAt(0.58, QColor::fromRgba(0x00E9DCC2));
    p->fillRect(r, glow);
}

}  // namespace lintra
