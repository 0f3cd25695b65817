/*
 * Drives a level bar and an oscilloscope trace from the engine's frame clock and turns their state
 * into scene-graph rectangles. A view finds the nearest scope among its ancestors, and
 * reevaluate() starts or drops the ticker as window, visibility, scope and stores change. A tick
 * runs through step() to onFrame(), which reads the stores, keeps what is to be drawn in the view
 * and calls update() only on a change. updatePaintNode() later works from that kept state and
 * never from the stores. The stale flags link the two halves: size and colour changes raise them,
 * and the next paint rebuilds the node tree and lowers them.
 */
#include "app/features/diagnostics/viz_items.h"

#include "app/design/camera/camera_backdrop_access.h"
#include "app/design/qml/design_bridge.h"
#include "platform/state/container.h"

#include <QQmlEngine>
#include <QQuickWindow>
#include <QSGRectangleNode>

#include <algorithm>
#include <cmath>

namespace lintra {

// ---- scope ----

void DeviceVizScope::setStores(VizStores* s) {
    if (s == stores_) return;
    stores_ = s;
    emit storesChanged();
}

// The search begins at the parent, so an item that is itself a scope is not its own answer; with
// nested scopes the innermost wins.
DeviceVizScope* DeviceVizScope::maybeOf(const QQuickItem* item) {
    for (QQuickItem* p = item ? item->parentItem() : nullptr; p; p = p->parentItem()) {
        if (auto* scope = qobject_cast<DeviceVizScope*>(p)) return scope;
    }
    return nullptr;
}

// stores_ is a QPointer, so a deleted VizStores reads as null here. Without a scope, stores or a
// resolved service the shared instance answers, which is why callers get a reference and need no
// null test.
media::ScopeBufferService& DeviceVizScope::scopeOf(const DeviceVizScope* scope) {
    if (scope && scope->stores_)
        if (media::ScopeBufferService* s = scope->stores_->current().scope) return *s;
    return media::ScopeBufferService::instance();
}

// Falls back independently of scopeOf(): a resolver that gives a scope buffer but no loudness
// service yields a live trace coloured by the shared service's level.
media::LoudnessService& DeviceVizScope::loudnessOf(const DeviceVizScope* scope) {
    if (scope && scope->stores_)
        if (media::LoudnessService* s = scope->stores_->current().loudness) return *s;
    return media::LoudnessService::instance();
}

// ---- shared ticking ----

LiveVizItem::LiveVizItem(QQuickItem* parent) : QQuickItem(parent) { setFlag(ItemHasContents); }

// The ticker's callback and the storesChanged lambda both hold a bare `this`, so both are cut
// before the members go. Left to QObject, the connection would last into the base destructor, when
// this class's members no longer exist.
LiveVizItem::~LiveVizItem() {
    ticker_.reset();
    QObject::disconnect(scopeConn_);
}

void LiveVizItem::setChannel(int c) {
    if (c == channel_) return;
    channel_ = c;
    // The reset comes before the signal, so a listener on channelChanged already sees the view
    // prepared for the new channel.
    onInputChanged();
    emit channelChanged();
}

std::int64_t LiveVizItem::nowUs() const { return engine_ && life_ && *life_ ? engine_->scheduler().elapsedUs() : 0; }

void LiveVizItem::componentComplete() {
    QQuickItem::componentComplete();
    // The engine is looked up only here, so no ticker can start before completion. engine_ is a
    // bare pointer; life_ is kept beside it, and nowUs(), reevaluate() and step() test *life_
    // before using the engine.
    engine_ = designEngineOf(qmlEngine(this));
    if (engine_) life_ = engineLife(*engine_, [this] { ticker_.reset(); });
    findScope();
    reevaluate();
}

void LiveVizItem::itemChange(ItemChange change, const ItemChangeData& data) {
    QQuickItem::itemChange(change, data);
    // Changes during construction are skipped because engine_ is not known yet;
    // componentComplete() then does the same work once.
    if (!isComponentComplete()) return;
    // The scope is settled first, since reevaluate() decides by scope_.
    if (change == ItemParentHasChanged) findScope();
    if (change == ItemSceneChange || change == ItemVisibleHasChanged || change == ItemParentHasChanged) reevaluate();
}

void LiveVizItem::findScope() {
    DeviceVizScope* next = DeviceVizScope::maybeOf(this);
    // Moving a view about under the same scope keeps its connection and its state; only a
    // different scope counts as new input.
    if (next == scope_) return;
    QObject::disconnect(scopeConn_);
    scope_ = next;
    if (next)
        scopeConn_ = connect(next, &DeviceVizScope::storesChanged, this, [this] {
            onInputChanged();
            reevaluate();
        });
    onInputChanged();
}

void LiveVizItem::reevaluate() {
    // Without a device above it a view has nothing live to show: it rests on the shared, silent
    // stores and does not tick.
    const bool want = engine_ && life_ && *life_ && window() && isVisible() && scope_ && scope_->stores();
    // Acting only on a difference leaves a running ticker undisturbed and makes tickingChanged
    // fire on real changes only.
    if (want == ticking()) return;
    if (want) {
        ticker_ = media::makeSchedulerFrameTicker(engine_->scheduler());
        ticker_->start([this] { step(); });
    } else {
        ticker_.reset();
    }
    emit tickingChanged();
}

void LiveVizItem::step() {
    // Once the engine has gone nowUs() gives 0; a late tick is dropped here rather than passed on
    // as a frame at time 0.
    if (!life_ || !*life_) return;
    step(nowUs());
}

void LiveVizItem::step(std::int64_t now) {
    ++frames_;
    onFrame(now);
    emit framesChanged();
}

namespace {
// The window makes the node so that it suits the renderer in use. It starts with an empty
// rectangle and shows nothing until place() gives it one.
QSGRectangleNode* rectNode(QQuickWindow* w, const QColor& c) {
    QSGRectangleNode* n = w->createRectangleNode();
    n->setColor(c);
    n->setRect(QRectF());
    return n;
}
// The cast is unchecked: place() and paint() may be given rectangle nodes only, not the plain
// grouping nodes. Both write only a changed value, so an unchanged node is not marked dirty.
void place(QSGNode* n, const QRectF& r) {
    auto* rect = static_cast<QSGRectangleNode*>(n);
    if (rect->rect() != r) rect->setRect(r);
}
void paint(QSGNode* n, const QColor& c) {
    auto* rect = static_cast<QSGRectangleNode*>(n);
    if (rect->color() != c) rect->setColor(c);
}
// Keeps exactly `count` rectangle children; new ones take `colour`.
void keepChildren(QSGNode* parent, int count, QQuickWindow* w, const QColor& colour) {
    while (parent->childCount() > count) {
        QSGNode* last = parent->lastChild();
        parent->removeChildNode(last);
        delete last;
    }
    while (parent->childCount() < count) parent->appendChildNode(rectNode(w, colour));
}
}  // namespace

// ---- level meter bar ----

LoudnessMeterBar::LoudnessMeterBar(QQuickItem* parent) : LiveVizItem(parent) {}

void LoudnessMeterBar::setNormalColor(const QColor& c) {
    if (c == normal_) return;
    normal_ = c;
    bandsStale_ = true;
    emit lookChanged();
    // levelColor() is derived from normal_, so the readout's colour may change although the level
    // did not. The tick colour has no such effect and its setter leaves this signal out.
    emit readoutChanged();
    update();
}

void LoudnessMeterBar::setTickColor(const QColor& c) {
    if (c == tick_) return;
    tick_ = c;
    bandsStale_ = true;
    emit lookChanged();
    update();
}

void LoudnessMeterBar::onInputChanged() {
    // A new channel or store starts from the floor; what was shown stays until it has a level.
    ballistics_.reset();
    // With no store remembered, the next onFrame() adopts the current one without resetting the
    // ballistics a second time.
    store_ = nullptr;
}

void LoudnessMeterBar::onFrame(std::int64_t now) {
    const media::LoudnessService* store = &DeviceVizScope::loudnessOf(scope());
    // A resolver may return another service without storesChanged being emitted, so the address is
    // compared on each frame as well.
    if (store != store_) {
        if (store_) ballistics_.reset();
        store_ = store;
    }
    // Snapshot, reading and colour are taken before frame() moves the ballistics on; the
    // comparisons below need the old values.
    const MeterSnapshot before = ballistics_.snapshot();
    const int readoutBefore = readout();
    const QColor colourBefore = levelColor();
    if (!ballistics_.frame(store->level(channel()), now)) return;
    if (ballistics_.snapshot() == before) return;
    ++repaints_;
    emit snapshotChanged();
    if (readout() != readoutBefore || levelColor() != colourBefore) emit readoutChanged();
    update();
}

void LoudnessMeterBar::geometryChange(const QRectF& next, const QRectF& old) {
    LiveVizItem::geometryChange(next, old);
    if (next.size() != old.size()) {
        bandsStale_ = true;
        update();
    }
}

QSGNode* LoudnessMeterBar::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    const double w = width(), h = height();
    // The item must dispose of the old tree when it returns null. The next paint then receives no
    // old node and builds anew, even if bandsStale_ is false.
    if (w <= 0 || h <= 0 || !window()) {
        delete old;
        return nullptr;
    }
    // Children: the fill in bands of one pixel (their colours are the cached gradient, made
    // again only when the size or the colours change), then the peak line, then the marks.
    // A new size or look builds the tree afresh: every renderer then sees whole nodes in place.
    auto* root = old;
    // A height of 10.4 gives 11 bands; the last one is cut to 0.4 pixels where y1 is limited to h.
    const int bands = std::max(1, int(std::ceil(h)));
    if (!root || bandsStale_) {
        delete root;
        root = new QSGNode;
        // The order of the three children is fixed: the lookups below go by sibling position, and
        // later siblings are drawn over earlier ones.
        root->appendChildNode(new QSGNode);  // bands
        root->appendChildNode(rectNode(window(), Qt::transparent));  // peak
        root->appendChildNode(new QSGNode);  // ticks
        bandsStale_ = true;
    }
    QSGNode* bandNodes = root->firstChild();
    QSGNode* peakNode = bandNodes->nextSibling();
    QSGNode* tickNodes = peakNode->nextSibling();
    if (bandsStale_) {
        keepChildren(bandNodes, bands, window(), normal_);
        int i = 0;
        for (QSGNode* n = bandNodes->firstChild(); n; n = n->nextSibling(), ++i) {
            // The middle of the band as a fraction from the bottom. With h = 10, band 0 gives 0.95
            // and band 9 gives 0.05; with h = 10.4, band 10 gives slightly less than 0, hence the
            // clamp.
            const double mid = (h - (i + 0.5)) / h;  // band i counts from the top
            paint(n, meterGradientAt(std::clamp(mid, 0.0, 1.0), normal_));
        }
        keepChildren(tickNodes, int(kMeterTicksDb.size()), window(), tick_);
        int t = 0;
        for (QSGNode* n = tickNodes->firstChild(); n; n = n->nextSibling(), ++t) {
            paint(n, tick_);
            // The floor is negative, so its negation is the length of the scale. With a floor of
            // -60, a mark at -15 would lie 45/60 = 0.75 of the way up, at y = 25 in a height of
            // 100.
            const double y = h * (1 - (kMeterTicksDb[std::size_t(t)] - kMeterFloorDb) / -kMeterFloorDb);
            place(n, QRectF(w - 6, std::clamp(y - 0.5, 0.0, h - 1), 4, 1));
        }
        bandsStale_ = false;
    }
    const MeterSnapshot& s = ballistics_.snapshot();
    // Bands above `top` get an empty rectangle and the one it crosses is cut. With h = 100 and a
    // fill of 0.296, top is 70.4: bands 0 to 69 vanish, band 70 runs from 70.4 to 71, and the rest
    // are whole.
    const double top = h * (1 - meterFillOf(s.level));
    int i = 0;
    for (QSGNode* n = bandNodes->firstChild(); n; n = n->nextSibling(), ++i) {
        const double y0 = i, y1 = std::min(h, double(i + 1));
        const double from = std::max(y0, top);
        place(n, from < y1 ? QRectF(2, from, std::max(0.0, w - 4), y1 - from) : QRectF());
    }
    // A peak at the floor has nothing to mark. Its node is emptied rather than removed, because
    // the tick group is found through it.
    if (s.peak > kMeterFloorDb) {
        const double y = h * (1 - meterFillOf(s.peak));
        paint(peakNode, meterZoneColour(s.peak, normal_));
        place(peakNode, QRectF(2, std::clamp(y - 1, 0.0, h - 2), std::max(0.0, w - 4), 2));
    } else {
        place(peakNode, QRectF());
    }
    return root;
}

// ---- oscilloscope trace ----

ScopeTrace::ScopeTrace(QQuickItem* parent) : LiveVizItem(parent) {}

// Nothing to reset: the next onFrame() compares the new input with data_ and loads it if it
// differs. Until then the old trace stays.
void ScopeTrace::onInputChanged() {}

int ScopeTrace::dots() const {
    int n = 0;
    for (int i = 0; i < data_.valid; ++i)
        n += scopeMarkOf(i, data_.valid, data_.minima[std::size_t(i)], data_.maxima[std::size_t(i)], kScopeGain, width(), height()).dot;
    return n;
}

// Measures in item pixels and divides by the height: a tallest stroke of 30 in a height of 120
// gives 0.25. Without a height the result is 0, which avoids the division.
double ScopeTrace::span() const {
    double most = 0;
    for (int i = 0; i < data_.valid; ++i) {
        const ScopeMark m = scopeMarkOf(i, data_.valid, data_.minima[std::size_t(i)], data_.maxima[std::size_t(i)], kScopeGain, width(), height());
        most = std::max(most, m.bottom - m.top);
    }
    return height() > 0 ? most / height() : 0;
}

void ScopeTrace::onFrame(std::int64_t) {
    const media::ScopeBufferService& store = DeviceVizScope::scopeOf(scope());
    const media::ScopeFrame* frame = store.getFrame(channel());
    // The level belongs to the comparison because the trace takes its colour from it, even when
    // the columns are equal.
    const double level = DeviceVizScope::loudnessOf(scope()).level(channel());
    // A frame equal to the one drawn (silence, a stopped device) asks for no new frame.
    bool same = level == data_.level;
    // The shortest of the three lengths keeps the reads inside both arrays: a length of 512 with
    // 500 minima counts as 500. No frame counts as 0.
    const int length = frame ? std::min({frame->length, int(frame->minima.size()), int(frame->maxima.size())}) : 0;
    if (same) same = std::max(length, 0) == data_.valid;
    if (same && length > 0)
        same = std::equal(frame->minima.begin(), frame->minima.begin() + length, data_.minima.begin()) &&
               std::equal(frame->maxima.begin(), frame->maxima.begin() + length, data_.maxima.begin());
    if (same) return;
    loadScopeFrame(data_, frame, level);
    ++repaints_;
    emit drawn();
    update();
}

void ScopeTrace::geometryChange(const QRectF& next, const QRectF& old) {
    LiveVizItem::geometryChange(next, old);
    if (next.size() != old.size()) {
        gridStale_ = true;
        update();
    }
}

QSGNode* ScopeTrace::updatePaintNode(QSGNode* old, UpdatePaintNodeData*) {
    const double w = width(), h = height();
    if (w <= 0 || h <= 0 || !window()) {
        delete old;
        return nullptr;
    }
    // One trace node per column the arrays can hold. A new size, or arrays that outgrow the
    // nodes, build the tree afresh: every renderer then sees whole nodes in place.
    const int capacity = std::max(int(data_.minima.size()), media::ScopeBufferService::kFrameSize * 3 / 2);
    auto* root = old;
    // The last child is the trace group. Too few nodes there would leave columns undrawn, so the
    // whole tree is made again.
    if (root && root->lastChild()->childCount() < capacity) gridStale_ = true;
    if (!root || gridStale_) {
        delete root;
        root = new QSGNode;
        root->appendChildNode(new QSGNode);  // grid
        root->appendChildNode(new QSGNode);  // trace
        keepChildren(root->lastChild(), capacity, window(), kScopeTraceColour);
        gridStale_ = true;
    }
    QSGNode* grid = root->firstChild();
    QSGNode* trace = grid->nextSibling();
    if (gridStale_) {
        // The nodes are used in sequence: vertical lines, horizontal lines, then the centre line.
        // Ten columns and eight rows would need 11 + 9 + 1 = 21.
        keepChildren(grid, kScopeGridColumns + 1 + kScopeGridRows + 1 + 1, window(), kScopeGridColour);
        QSGNode* n = grid->firstChild();
        for (int i = 0; i <= kScopeGridColumns; ++i, n = n->nextSibling())
            place(n, QRectF(std::min(i * w / kScopeGridColumns, w - 0.5), 0, 0.5, h));
        for (int i = 0; i <= kScopeGridRows; ++i, n = n->nextSibling())
            place(n, QRectF(0, std::min(i * h / kScopeGridRows, h - 0.5), w, 0.5));
        QColor centre = kScopeGridColour;
        centre.setAlphaF(centre.alphaF() * 0.5f);
        paint(n, centre);
        place(n, QRectF(0, h / 2 - 0.5, w, 1));
        gridStale_ = false;
    }
    const int n = std::clamp(data_.valid, 0, int(data_.minima.size()));
    const QColor colour = traceColor();
    int i = 0;
    for (QSGNode* node = trace->firstChild(); node; node = node->nextSibling(), ++i) {
        // Nodes past the valid columns are emptied, so a shorter frame leaves no tail of the
        // previous one.
        if (i >= n) {
            place(node, QRectF());
            continue;
        }
        const ScopeMark m = scopeMarkOf(i, n, data_.minima[std::size_t(i)], data_.maxima[std::size_t(i)], kScopeGain, w, h);
        paint(node, colour);
        // A dot is a square of 1.5 centred on m.top; a stroke is as wide, centred on m.x, and runs
        // from top to bottom.
        place(node, m.dot ? QRectF(m.x - 0.75, m.top - 0.75, 1.5, 1.5) : QRectF(m.x - 0.75, m.top, 1.5, m.bottom - m.top));
    }
    return root;
}

}  // namespace lintra
