#include "app/features/onboarding/ui/onboarding_items.h"

#include <QCursor>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <qrencode.h>

#include <algorithm>
#include <cmath>
#include <numbers>

namespace lintra {

namespace {
constexpr int kHistory = 480;
constexpr double kSampleS = 0.055;
}  // namespace

// ---- waveform

OnboardingWaveItem::OnboardingWaveItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAntialiasing(true);
    reset();
}

void OnboardingWaveItem::reset() {
    source_ = SpeechSource(7);
    samples_.assign(kHistory, 0);
    for (auto& s : samples_) s = source_.next();
    head_ = 0;
    carry_ = phase_ = time_ = scrub_ = scrubV_ = 0;
}

void OnboardingWaveItem::setStyle(const QString& key) {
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
    speed_ = s;
    emit styleChanged();
}

void OnboardingWaveItem::setUseSpeed(bool v) {
    if (v == useSpeed_) return;
    useSpeed_ = v;
    emit styleChanged();
}

void OnboardingWaveItem::step(double dt) {
    dt = std::clamp(dt, 0.0, 0.1);
    const double mult = useSpeed_ ? 0.4 + 2.6 * std::clamp(speed_, 0.0, 1.0) : 1.0;
    carry_ += mult * dt;
    time_ += dt;
    while (carry_ >= kSampleS) {
        carry_ -= kSampleS;
        samples_[head_] = source_.next();
        head_ = (head_ + 1) % samples_.size();
    }
    phase_ = carry_ / kSampleS;
    if (style_ == OnboardingStyle::studio) {
        const double v = scrubV_;
        scrubV_ = v * std::pow(0.1, dt);
        scrub_ = std::clamp((scrub_ + v * dt) * std::exp(-2.4 * dt), 0.0, 416.0);
        if (scrub_ < 0.05 && std::abs(scrubV_) < 0.5) scrub_ = scrubV_ = 0;
    }
    update();
}

void OnboardingWaveItem::scrubBy(double dx) { scrub_ = std::clamp(scrub_ + dx / 16, 0.0, 416.0); }
void OnboardingWaveItem::fling(double v) { scrubV_ = std::clamp(v / 16, -120.0, 120.0); }

double OnboardingWaveItem::levelAt(int i, int count) const {
    const int n = int(samples_.size());
    const int idx = std::clamp(n + i - count - int(std::lround(scrub_)), 0, n - 1);
    return std::clamp(samples_[(head_ + idx) % n], 0.0, 1.0) * gain_;
}

void OnboardingWaveItem::paint(QPainter* p) {
    const auto& spec = onboardingTheme(style_).wave;
    QRectF box = boundingRect();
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
            p->fillRect(box.translated(5, 5).adjusted(0, 0, -5, -5), QColor(13, 13, 13, 46));
            const QRectF panel = box.adjusted(0, 0, -5, -5);
            p->fillRect(panel, *spec.panelFill);
            p->setPen(QPen(*spec.panelBorder, 4));
            p->drawRect(panel.adjusted(2, 2, -2, -2));
            box = panel.adjusted(6, 6, -6, -6);
        }
    }
    p->setClipRect(box);
    p->setPen(Qt::NoPen);
    const double w = box.width(), h = box.height();
    switch (spec.kind) {
        case WaveKind::bars:
        case WaveKind::rainbow: {
            const double pitch = spec.barWidth + spec.gap;
            const int count = int(std::ceil(w / pitch)) + 1;
            const double off = spec.frozen ? 0 : phase_ * pitch;
            QBrush brush;
            if (spec.solid) {
                brush = *spec.solid;
            } else {
                const bool vertical = spec.verticalGradient && spec.kind == WaveKind::bars;
                QLinearGradient g(box.topLeft(), vertical ? box.bottomLeft() : box.topRight());
                const auto& cs = spec.colors;
                for (std::size_t k = 0; k < cs.size(); ++k) g.setColorAt(cs.size() > 1 ? double(k) / (cs.size() - 1) : 0, cs[k]);
                brush = g;
            }
            double g = 1;
            if (spec.bpm) {
                double ip;
                const double k = 1 - std::modf(*spec.bpm / 60.0 * time_, &ip);
                g = 1 + 0.5 * std::pow(k, 1.7);
            }
            const double radius = spec.roundness * spec.barWidth / 2;
            for (int i = 0; i < count; ++i) {
                const double bh = std::max(spec.barWidth, levelAt(i, count) * h * (0.34 + 0.66 * g));
                const double cx = box.left() + i * pitch - off + spec.barWidth / 2;
                QPainterPath bar;
                bar.addRoundedRect(QRectF(cx - spec.barWidth / 2, box.top() + (h - bh) / 2, spec.barWidth, bh), radius, radius);
                p->fillPath(bar, brush);
            }
            break;
        }
        case WaveKind::dot: {
            const double a = std::max(6.0, std::round(h / 11));
            const double b = 0.16 * a, c = a + b;
            const int count = int(std::ceil(w / c)) + 1;
            const double off = phase_ * c;
            for (int i = 0; i < count; ++i) {
                const int e = std::clamp(int(std::lround(levelAt(i, count) * 11)), 0, 11);
                for (int j = 0; j < 11; ++j) {
                    const QRectF led(box.left() + i * c - off, box.top() + j * c + b / 2, a - b, a - b);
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
            if (spec.palette.empty()) break;
            const double colW = 3 * spec.barWidth, pitch = 3 * (spec.barWidth + spec.gap);
            const int count = int(std::ceil(w / pitch)) + 1;
            const double off = std::floor(phase_ * pitch);
            for (int i = 0; i < count; ++i) {
                const double bh = std::max(1.0, std::round(levelAt(i, count) * h / 3)) * 3;
                p->fillRect(QRectF(box.left() + i * pitch - off, box.top() + std::round((h - bh) / 2), colW, bh),
                            spec.palette[i % spec.palette.size()]);
            }
            break;
        }
        case WaveKind::copper: {
            const auto& cs = spec.colors;
            if (cs.empty()) break;
            const int n = int(cs.size());
            const double m = std::fmod(22 * time_, 13.0 * n);
            QLinearGradient g(QPointF(0, box.top() - m), QPointF(0, box.top() + 13 * n - m));
            g.setSpread(QGradient::RepeatSpread);
            for (int k = 0; k < n; ++k) {
                g.setColorAt(double(k) / n, cs[k]);
                g.setColorAt(std::max(0.0, double(k + 1) / n - 1e-4), cs[k]);
            }
            const double pitch = spec.barWidth + spec.gap;
            const int count = int(std::ceil(w / pitch)) + 1;
            const double off = phase_ * pitch;
            for (int i = 0; i < count; ++i) {
                const double bh = std::max(spec.barWidth, levelAt(i, count) * h * 0.92);
                p->fillRect(QRectF(box.left() + i * pitch - off, box.top() + (h - bh) / 2, spec.barWidth, bh), g);
            }
            break;
        }
    }
}

// ---- QR code

OnboardingQrItem::OnboardingQrItem(QQuickItem* parent) : QQuickPaintedItem(parent) {}

void OnboardingQrItem::setText(const QString& t) {
    if (t == text_) return;
    text_ = t;
    width_ = 0;
    dark_.clear();
    const QByteArray utf8 = t.toUtf8();
    if (QRcode* code = QRcode_encodeString8bit(utf8.constData(), 0, QR_ECLEVEL_M)) {
        width_ = code->width;
        dark_.resize(std::size_t(width_) * width_);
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
    const int cell = std::max(1, side / (width_ + 4));
    const int origin = (side - cell * width_) / 2;
    for (int y = 0; y < width_; ++y)
        for (int x = 0; x < width_; ++x)
            if (dark_[std::size_t(y) * width_ + x]) p->fillRect(origin + x * cell, origin + y * cell, cell, cell, QColor(0x0F, 0x12, 0x18));
}

// ---- boing ball

BoingBallItem::BoingBallItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton);
    setAntialiasing(true);
}

void BoingBallItem::geometryChange(const QRectF& n, const QRectF& o) {
    QQuickPaintedItem::geometryChange(n, o);
    ball_.layout(n.size());
    update();
}

void BoingBallItem::step(double dt) {
    ball_.step(dt, reduced_);
    update();
}

void BoingBallItem::mousePressEvent(QMouseEvent* e) {
    // Every press is taken, so the page beneath gets none; only one near the ball grabs it.
    e->accept();
    if (ball_.press(e->position())) last_ = e->position();
    update();
}

void BoingBallItem::mouseMoveEvent(QMouseEvent* e) {
    ball_.move(e->position() - last_);
    last_ = e->position();
    update();
}

void BoingBallItem::mouseReleaseEvent(QMouseEvent*) {
    ball_.release(reduced_);
    update();
}

void BoingBallItem::paint(QPainter* p) {
    p->setRenderHint(QPainter::Antialiasing);
    const QPointF c = ball_.position();
    const double r = ball_.radius();
    p->setPen(Qt::NoPen);
    p->setBrush(QColor(0, 0, 0, 56));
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

void MangaSfxItem::paint(QPainter* p) {
    p->setRenderHint(QPainter::Antialiasing);
    auto draw = [&](const Sfx& s) {
        if (s.opacity <= 0.01) return;
        QFont f(s.jp ? QStringLiteral("Dela Gothic One") : QStringLiteral("Bangers"));
        f.setPixelSize(44);
        QPainterPath path;
        path.addText(0, 0, f, s.text);
        const QRectF b = path.boundingRect();
        path.translate(-b.center());
        p->save();
        p->translate(s.position.x() + s.driftOffset, s.position.y() + s.riseOffset);
        p->rotate(s.rotation * 180 / std::numbers::pi);
        p->scale(std::max(s.scale, 0.0), std::max(s.scale, 0.0));
        p->setOpacity(std::clamp(s.opacity, 0.0, 1.0));
        p->fillPath(path.translated(2, 3), QColor(0, 0, 0, 51));
        const QColor fill = mangaSfxColours()[s.colour];
        p->strokePath(path, QPen(mangaOutlineFor(fill), 4, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        p->fillPath(path, fill);
        p->restore();
    };
    for (const auto& s : field_.ambient()) draw(s);
    for (const auto& s : field_.pops()) draw(s);
}

// ---- kids sun

KidsSunItem::KidsSunItem(QQuickItem* parent) : QQuickPaintedItem(parent) {
    setAcceptedMouseButtons(Qt::LeftButton);
    setAntialiasing(true);
    setCursor(QCursor(Qt::OpenHandCursor));
}

void KidsSunItem::step(double dt) {
    sun_.step(dt, reduced_);
    setRotation(sun_.angle() * 180 / std::numbers::pi);
    setScale(sun_.scale());
    setTransformOrigin(QQuickItem::Center);
    emit moved();
}

void KidsSunItem::mousePressEvent(QMouseEvent* e) {
    if (sun_.dragging()) return;
    sun_.press();
    last_ = e->scenePosition();
    e->accept();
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
    current_ = Stroke{counter_++, {}, {}};
}

void WaxPencilItem::mouseMoveEvent(QMouseEvent* e) {
    if (!press_ || !current_) return;
    const QPointF pos = e->position();
    const QPointF delta = pos - last_;
    last_ = pos;
    if (!started_) {
        if (std::hypot(pos.x() - press_->x(), pos.y() - press_->y()) < 4) return;
        started_ = true;
        current_->points.push_back(*press_);
        current_->speeds.push_back(0);
    }
    current_->points.push_back(pos);
    current_->speeds.push_back(std::hypot(delta.x(), delta.y()));
    update();
}

void WaxPencilItem::mouseReleaseEvent(QMouseEvent*) {
    if (started_ && current_ && current_->points.size() > 1) {
        strokes_.push_back(std::move(*current_));
        emit strokesChanged();
        update();
    }
    current_.reset();
    press_.reset();
    started_ = false;
}

void WaxPencilItem::mouseUngrabEvent() {
    current_.reset();
    press_.reset();
    started_ = false;
}

void WaxPencilItem::mouseDoubleClickEvent(QMouseEvent* e) {
    e->accept();
    strokes_.clear();
    current_.reset();
    emit strokesChanged();
    update();
}

void WaxPencilItem::drawStroke(QPainter* p, const Stroke& s, const QColor& ink) {
    const int n = int(s.points.size());
    if (n < 2) return;
    const StrokeJitter j = strokeJitter(s.seed, n);
    const double width = 9 * std::clamp(1 - s.speeds.back() / 80, 0.6, 1.0);
    for (int k = 0; k < 3; ++k) {
        QColor c = ink;
        c.setAlpha(int(std::lround((0.3 + 0.1 * k) * 255)));
        const double scale = 1 + 0.15 * k;
        QPainterPath path(s.points[0] + QPointF(j.dx[0], j.dy[0]) * scale);
        for (int i = 1; i < n; ++i) path.lineTo(s.points[i] + QPointF(j.dx[i], j.dy[i]) * scale);
        p->strokePath(path, QPen(c, width, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    }
}

void WaxPencilItem::paint(QPainter* p) {
    p->setRenderHint(QPainter::Antialiasing);
    for (const auto& s : strokes_) drawStroke(p, s, ink_);
    if (started_ && current_) drawStroke(p, *current_, ink_);
}

// ---- synth deck

void SynthDeckState::setReducedMotion(bool v) {
    if (v == reduced_) return;
    reduced_ = v;
    if (reduced_) amp_ = 100;
    emit changed();
}

void SynthDeckState::step(double dt) {
    t_ += std::max(0.0, dt);
    if (reduced_ || ampDragging_) return;
    amp_ = synthAmpSweep(t_);
    emit changed();
}

void SynthDeckState::dragAmp(double x, double w) {
    amp_ = std::clamp(200 * faderFraction(x, w), 0.0, 200.0);
    emit changed();
}

void SynthDeckState::dragSpeed(double x, double w) {
    speed_ = std::clamp(100 * faderFraction(x, w), 0.0, 100.0);
    emit changed();
}

}  // namespace lintra
