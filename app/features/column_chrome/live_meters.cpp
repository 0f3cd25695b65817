#include "app/features/column_chrome/live_meters.h"

#include "app/design/qml/design_bridge.h"
#include "app/features/live_text/window_frame_clock.h"
#include "media_engine/services/scope_buffers.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRectangleNode>

#include <cmath>

namespace lintra {

namespace {
// Plain rectangle nodes draw on every scene-graph backend, the software one included; each is
// made once and then only moved and recoloured.
void setRect(QSGRectangleNode* node, const QRectF& r, const QColor& c) {
    if (node->rect() != r) node->setRect(r);
    if (node->color() != c) node->setColor(c);
}

// A line with round caps from rectangle nodes alone (the software backend draws no custom
// geometry): one band per device pixel across the stroke, each inset at its ends by where the
// cap's circle crosses it. `line` spans the line's length and its stroke; a line shorter than its
// stroke narrows its caps to fit. The bands never overlap, so a translucent colour stays even.
void setCapsule(QSGNode* group, const QRectF& line, bool vertical, const QColor& c) {
    const int bands = group->childCount();
    const double length = vertical ? line.height() : line.width();
    const double stroke = vertical ? line.width() : line.height();
    const double radius = stroke / 2, reach = std::min(radius, length / 2);
    const double band = bands > 0 ? stroke / bands : 0;
    int i = 0;
    for (QSGNode* n = group->firstChild(); n; n = n->nextSibling(), ++i) {
        const double across = (i + 0.5) * band - radius;
        const double chord = radius > 0 ? std::sqrt(std::max(0.0, 1 - (across / radius) * (across / radius))) : 0;
        const double inset = reach * (1 - chord);
        const double along = std::max(length - 2 * inset, 0.0);
        const QRectF r = vertical ? QRectF(line.x() + i * band, line.y() + inset, band, along)
                                  : QRectF(line.x() + inset, line.y() + i * band, along, band);
        setRect(static_cast<QSGRectangleNode*>(n), r, c);
    }
}
}  // namespace

const Provider<MeterStores> meterStoresProvider{"meterStores", [](Container&) { return std::make_unique<MeterStores>(); }};

void MeterTicker::attach(Container* engine) {
    engine_ = engine;
    poll_ = engine ? std::make_unique<Timer>(engine->scheduler()) : nullptr;
}

bool MeterTicker::reevaluate(const QString& deviceId, int channel) {
    const bool want = engine_ && channel >= 0 && !deviceId.isEmpty() && item_.window() && item_.isVisible();
    if (want == ticking_) return false;
    ticking_ = want;
    if (poll_) poll_->cancel();
    if (clockTicker_) clockTicker_->stop();
    live_ = false;
    if (want) {
        lastUs_ = -1;
        poll();
    } else {
        stopped_();
    }
    return true;
}

void MeterTicker::tick(double dt) {
    ++frames_;
    const bool live = frame_(dt);
    if (live == live_) return;
    live_ = live;
    if (!ticking_) return;
    if (live_) {
        if (poll_) poll_->cancel();
    } else {
        if (clockTicker_) clockTicker_->stop();
        if (poll_) poll_->start(kPollMs, [this] { poll(); });
    }
}

void MeterTicker::step() {
    const std::int64_t now = engine_->scheduler().elapsedUs();
    const double dt = lastUs_ < 0 || now <= lastUs_ ? 0 : (now - lastUs_) / 1e6;
    lastUs_ = now;
    tick(dt);
    if (ticking_ && live_) runFrames();
}

void MeterTicker::runFrames() {
    QQuickWindow* window = item_.window();
    if (!window) return;
    if (!clockTicker_ || clockWindow_ != window) {
        // The clock's steps come from the engine's scheduler: they ask for no frame themselves,
        // so a level that holds still draws nothing.
        WindowFrameClock* clock = WindowFrameClock::of(window, engine_);
        if (!clock->engineAlive()) return;
        clockTicker_ = std::make_unique<FrameTicker>(*clock, [this](std::int64_t) {
            if (ticking_ && live_) step();
        });
        clockWindow_ = window;
    }
    clockTicker_->start();
}

void MeterTicker::poll() {
    if (!ticking_ || !engine_) return;
    lastUs_ = -1;
    step();
    if (!live_ && poll_ && !poll_->isActive()) poll_->start(kPollMs, [this] { poll(); });
}

LiveMeter::LiveMeter(QQuickItem* parent)
    : QQuickItem(parent), ticker_(*this, [this](double dt) {
          const bool live = onFrame(dt);
          emit framesChanged();
          return live;
      }, [this] { onStopped(); }) {
    setFlag(ItemHasContents);
}

const MeterStores* LiveMeter::stores() const {
    return ticker_.engine() ? &ticker_.engine()->read(meterStoresProvider) : nullptr;
}

void LiveMeter::setDeviceId(const QString& id) {
    if (id == deviceId_) return;
    deviceId_ = id;
    onStopped();
    emit inputChanged();
    reevaluate();
}

void LiveMeter::setChannel(int c) {
    if (c == channel_) return;
    channel_ = c;
    onStopped();
    emit inputChanged();
    reevaluate();
}

void LiveMeter::componentComplete() {
    QQuickItem::componentComplete();
    ticker_.attach(designEngineOf(qmlEngine(this)));
    reevaluate();
    // The track shows from the first frame, live or not.
    update();
}

void LiveMeter::geometryChange(const QRectF& next, const QRectF& previous) {
    QQuickItem::geometryChange(next, previous);
    if (next.size() != previous.size()) update();
}

void LiveMeter::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    if (change == ItemSceneChange || change == ItemVisibleHasChanged) reevaluate();
}

void LiveMeter::reevaluate() {
    if (ticker_.reevaluate(deviceId_, channel_)) emit tickingChanged();
}

LiveLevelBar::LiveLevelBar(QQuickItem* parent) : LiveMeter(parent) {
    connect(this, &LiveLevelBar::lookChanged, this, &QQuickItem::update);
}

void LiveLevelBar::setThresholdDb(double db) {
    if (db == thresholdDb_) return;
    thresholdDb_ = db;
    emit lookChanged();
}

void LiveLevelBar::onStopped() {
    smoother_.reset();
    emit levelChanged();
    update();
}

std::pair<int, LevelTone> LiveLevelBar::shown() const {
    const double length = (vertical_ ? height() : width()) * (window() ? window()->effectiveDevicePixelRatio() : 1.0);
    return {int(std::lround(fraction() * length)), levelTone(smoother_.db(), thresholdDb_, warn_)};
}

bool LiveLevelBar::onFrame(double dt) {
    const MeterStores* s = stores();
    const std::optional<double> v = s && s->level ? s->level(deviceId(), channel()) : std::nullopt;
    if (smoother_.step(v.value_or(0), dt)) {
        emit levelChanged();
        if (const auto now = shown(); now != drawn_) update();
    }
    // A silent input is polled like a missing one, so a quiet room draws nothing; the bar still
    // falls to the floor before it rests.
    return (v && *v > 0) || smoother_.db() > -100;
}

QColor LiveLevelBar::levelColour() const {
    switch (levelTone(smoother_.db(), thresholdDb_, warn_)) {
    case LevelTone::below: return belowColor_;
    case LevelTone::warnHigh: return QColor(0xFF, 0x3B, 0x30);
    case LevelTone::warnMid: return QColor(0xFF, 0x95, 0x00);
    case LevelTone::normal: break;
    }
    return color_;
}

QSGNode* LiveLevelBar::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    const double w = width(), h = height(), stroke = std::min(stroke_, vertical_ ? w : h);
    const double dpr = window() ? window()->effectiveDevicePixelRatio() : 1.0;
    const int bands = std::max(1, int(std::ceil(stroke * dpr)));
    QSGNode* root = old;
    // The nodes are made for the stroke in device pixels, once; a new stroke gets a new set.
    if (root && root->firstChild()->childCount() != bands) {
        delete root;
        root = nullptr;
    }
    if (!root) {
        ++allocations_;
        root = new QSGNode;
        for (int part = 0; part < 2; ++part) {
            auto* group = new QSGNode;
            group->setFlag(QSGNode::OwnedByParent);
            for (int i = 0; i < bands; ++i) group->appendChildNode(window()->createRectangleNode());
            root->appendChildNode(group);
        }
    }
    drawn_ = shown();
    const double f = fraction();
    if (vertical_) {
        const double x = w / 2 - stroke / 2;
        setCapsule(root->firstChild(), QRectF(x, 0, stroke, h), true, trackColor_);
        setCapsule(root->lastChild(), QRectF(x, h - f * h, stroke, f * h), true, levelColour());
    } else {
        const double y = h / 2 - stroke / 2;
        setCapsule(root->firstChild(), QRectF(0, y, w, stroke), false, trackColor_);
        setCapsule(root->lastChild(), QRectF(0, y, f * w, stroke), false, levelColour());
    }
    return root;
}

LiveWaveform::LiveWaveform(QQuickItem* parent) : LiveMeter(parent) {
    connect(this, &LiveWaveform::lookChanged, this, &QQuickItem::update);
}

void LiveWaveform::onStopped() {
    if (strokes_.empty()) return;
    strokes_.clear();
    peak_ = 0;
    emit drawn();
    update();
}

bool LiveWaveform::onFrame(double) {
    const MeterStores* s = stores();
    const media::ScopeFrame* frame = s && s->frame ? s->frame(deviceId(), channel()) : nullptr;
    const bool had = !strokes_.empty();
    const std::size_t capacity = strokes_.capacity();
    if (frame)
        reduceWaveform(frame->minima.data(), frame->maxima.data(), frame->length, int(frame->minima.size()), width(),
                       height(), std::pow(10.0, gainDb_ / 20), strokes_);
    else
        strokes_.clear();
    if (strokes_.capacity() != capacity) ++allocations_;
    peak_ = 0;
    for (const WaveStroke& s : strokes_) peak_ = std::max(peak_, double(s.bottom - s.top) / std::max(height(), 1.0));
    if (had || !strokes_.empty()) {
        emit drawn();
        update();
    }
    return frame != nullptr;
}

QSGNode* LiveWaveform::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    // One thin rectangle per stroke, in a pool made for the strip's width. A wider strip gets a
    // new pool whole: nodes added under a node already drawn lose their place on the software
    // backend. Strokes not drawn this frame are left empty.
    const int need = std::max(int(strokes_.size()), int(std::ceil(width())));
    QSGNode* root = old;
    if (!root || root->childCount() < need) {
        ++allocations_;
        delete root;
        root = new QSGNode;
        for (int i = 0; i < need; ++i) root->appendChildNode(window()->createRectangleNode());
    }
    auto* node = static_cast<QSGRectangleNode*>(root->firstChild());
    for (std::size_t i = 0; node; ++i, node = static_cast<QSGRectangleNode*>(node->nextSibling())) {
        if (i < strokes_.size()) {
            const WaveStroke& st = strokes_[i];
            setRect(node, QRectF(st.x - 0.5, st.top, 1, st.bottom - st.top), color_);
        } else if (!node->rect().isEmpty()) {
            node->setRect(QRectF());
        }
    }
    return root;
}

}  // namespace lintra
