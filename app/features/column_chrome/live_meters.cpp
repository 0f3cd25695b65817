#include "app/features/column_chrome/live_meters.h"

#include "app/design/qml/design_bridge.h"
#include "media_engine/services/scope_buffers.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGFlatColorMaterial>
#include <QSGGeometryNode>

#include <cmath>

namespace lintra {

namespace {
// A geometry node of flat colour, made once and kept.
QSGGeometryNode* flatNode(QSGGeometry::DrawingMode mode, int vertices) {
    auto* node = new QSGGeometryNode;
    auto* g = new QSGGeometry(QSGGeometry::defaultAttributes_Point2D(), vertices);
    g->setDrawingMode(mode);
    node->setGeometry(g);
    node->setFlag(QSGNode::OwnsGeometry);
    node->setMaterial(new QSGFlatColorMaterial);
    node->setFlag(QSGNode::OwnsMaterial);
    return node;
}

void setRect(QSGGeometryNode* node, QRectF r, const QColor& c) {
    QSGGeometry* g = node->geometry();
    QSGGeometry::updateRectGeometry(g, r);
    node->markDirty(QSGNode::DirtyGeometry);
    auto* m = static_cast<QSGFlatColorMaterial*>(node->material());
    if (m->color() != c) {
        m->setColor(c);
        node->markDirty(QSGNode::DirtyMaterial);
    }
}
}  // namespace

const Provider<MeterStores> meterStoresProvider{"meterStores", [](Container&) { return std::make_unique<MeterStores>(); }};

bool MeterTicker::reevaluate(const QString& deviceId, int channel) {
    // A store may appear after the view (the device session starts later): while ticking, each
    // frame asks again, which costs a lookup and no repaint.
    const bool want = engine_ && channel >= 0 && !deviceId.isEmpty() && item_.window() && item_.isVisible();
    if (want == ticking_) return false;
    ticking_ = want;
    QObject::disconnect(conn_);
    if (want) {
        lastUs_ = -1;
        QQuickWindow* w = item_.window();
        conn_ = QObject::connect(w, &QQuickWindow::afterAnimating, &item_, [this] {
            if (!ticking_ || !engine_) return;
            const std::int64_t now = engine_->scheduler().elapsedUs();
            const double dt = lastUs_ < 0 || now <= lastUs_ ? 0 : (now - lastUs_) / 1e6;
            lastUs_ = now;
            tick(dt);
            if (item_.window()) item_.window()->update();
        });
        w->update();
    } else {
        stopped_();
    }
    return true;
}

#define LINTRA_METER_COMMON(Class)                                                     \
    void Class::setDeviceId(const QString& id) {                                       \
        if (id == deviceId_) return;                                                   \
        deviceId_ = id;                                                                \
        onStopped();                                                                   \
        emit inputChanged();                                                           \
        reevaluate();                                                                  \
    }                                                                                  \
    void Class::setChannel(int c) {                                                    \
        if (c == channel_) return;                                                     \
        channel_ = c;                                                                  \
        onStopped();                                                                   \
        emit inputChanged();                                                           \
        reevaluate();                                                                  \
    }                                                                                  \
    void Class::componentComplete() {                                                  \
        QQuickItem::componentComplete();                                               \
        ticker_.attach(designEngineOf(qmlEngine(this)));                               \
        reevaluate();                                                                  \
    }                                                                                  \
    void Class::itemChange(ItemChange change, const ItemChangeData& data) {            \
        QQuickItem::itemChange(change, data);                                          \
        if (change == ItemSceneChange || change == ItemVisibleHasChanged) reevaluate(); \
    }                                                                                  \
    void Class::reevaluate() {                                                         \
        if (ticker_.reevaluate(deviceId_, channel_)) emit tickingChanged();            \
    }

LINTRA_METER_COMMON(LiveLevelBar)
LINTRA_METER_COMMON(LiveWaveform)

LiveLevelBar::LiveLevelBar(QQuickItem* parent)
    : QQuickItem(parent), ticker_(*this, [this](double dt) { onFrame(dt); emit framesChanged(); }, [this] { onStopped(); }) {
    setFlag(ItemHasContents);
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

void LiveLevelBar::onFrame(double dt) {
    const MeterStores* stores = ticker_.engine() ? &ticker_.engine()->read(meterStoresProvider) : nullptr;
    const double v = stores && stores->level ? stores->level(deviceId(), channel()).value_or(0) : 0;
    if (smoother_.step(v, dt)) {
        emit levelChanged();
        update();
    }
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
    QSGNode* root = old;
    if (!root) {
        root = new QSGNode;
        root->appendChildNode(flatNode(QSGGeometry::DrawTriangleStrip, 4));
        root->appendChildNode(flatNode(QSGGeometry::DrawTriangleStrip, 4));
    }
    auto* track = static_cast<QSGGeometryNode*>(root->firstChild());
    auto* bar = static_cast<QSGGeometryNode*>(root->lastChild());
    const double w = width(), h = height(), stroke = 8;
    const double f = fraction();
    if (vertical_) {
        const double x = w / 2 - stroke / 2;
        setRect(track, QRectF(x, 0, stroke, h), trackColor_);
        setRect(bar, QRectF(x, h - f * h, stroke, f * h), levelColour());
    } else {
        const double y = h / 2 - stroke / 2;
        setRect(track, QRectF(0, y, w, stroke), trackColor_);
        setRect(bar, QRectF(0, y, f * w, stroke), levelColour());
    }
    return root;
}

LiveWaveform::LiveWaveform(QQuickItem* parent)
    : QQuickItem(parent), ticker_(*this, [this](double dt) { onFrame(dt); emit framesChanged(); }, [this] { onStopped(); }) {
    setFlag(ItemHasContents);
    connect(this, &LiveWaveform::lookChanged, this, &QQuickItem::update);
}

void LiveWaveform::onStopped() {
    if (strokes_.empty()) return;
    strokes_.clear();
    peak_ = 0;
    emit drawn();
    update();
}

void LiveWaveform::onFrame(double) {
    const MeterStores* stores = ticker_.engine() ? &ticker_.engine()->read(meterStoresProvider) : nullptr;
    const media::ScopeFrame* frame = stores && stores->frame ? stores->frame(deviceId(), channel()) : nullptr;
    const bool had = !strokes_.empty();
    if (frame)
        reduceWaveform(frame->minima.data(), frame->maxima.data(), frame->length, int(frame->minima.size()), width(),
                       height(), std::pow(10.0, gainDb_ / 20), strokes_);
    else
        strokes_.clear();
    peak_ = 0;
    for (const WaveStroke& s : strokes_) peak_ = std::max(peak_, double(s.bottom - s.top) / std::max(height(), 1.0));
    if (had || !strokes_.empty()) {
        emit drawn();
        update();
    }
}

QSGNode* LiveWaveform::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    auto* node = static_cast<QSGGeometryNode*>(old);
    if (!node) node = flatNode(QSGGeometry::DrawLines, 0);
    QSGGeometry* g = node->geometry();
    const int need = int(strokes_.size()) * 2;
    // Reallocate only when the strip gets wider than it has been.
    if (g->vertexCount() < need || g->vertexCount() == 0) g->allocate(std::max(need, 2));
    auto* v = g->vertexDataAsPoint2D();
    for (std::size_t i = 0; i < strokes_.size(); ++i) {
        v[2 * i].set(strokes_[i].x, strokes_[i].top);
        v[2 * i + 1].set(strokes_[i].x, strokes_[i].bottom);
    }
    for (int i = need; i < g->vertexCount(); ++i) v[i].set(0, 0);
    g->setLineWidth(1);
    node->markDirty(QSGNode::DirtyGeometry);
    auto* m = static_cast<QSGFlatColorMaterial*>(node->material());
    if (m->color() != color_) {
        m->setColor(color_);
        node->markDirty(QSGNode::DirtyMaterial);
    }
    return node;
}

}  // namespace lintra
