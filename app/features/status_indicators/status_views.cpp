/*
 * Gives the status rail's QML finished colours and texts, and paints the battery gauge. On
 * completion each view looks up its container through the QML engine, subscribes to its providers
 * and emits changed, which makes QML read the getters again. Getters that need the container test
 * the life flag first and fall back to a neutral value without it.
 */
#include "app/features/status_indicators/status_views.h"

#include "app/design/camera/camera_backdrop_access.h"
#include "app/design/qml/design_bridge.h"
#include "app/features/network_status/net_status_notifier.h"
#include "app/features/status_indicators/portal_sign_in.h"
#include "app/i18n/locale_settings.h"
#include "app/i18n/strings.h"

#include <QPainterPath>
#include <QQmlEngine>

#include <algorithm>

namespace lintra {

QColor netDotColour(const Net& state) {
    if (is<net::Online>(state)) return QColor(0x00, 0xE6, 0x76);
    if (is<net::Probing>(state)) return QColor(0xFF, 0xD7, 0x40);
    // Server down, captive portal and offline share the red; netStateTextKey is what tells them
    // apart.
    return QColor(0xFF, 0x52, 0x52);
}

QString netStateTextKey(const Net& state) {
    if (is<net::Online>(state)) return QStringLiteral("stateOnline");
    if (is<net::Probing>(state)) return QStringLiteral("stateProbing");
    if (is<net::ServerDown>(state)) return QStringLiteral("stateServerDown");
    if (is<net::CaptivePortal>(state)) return QStringLiteral("stateCaptivePortal");
    return QStringLiteral("stateOffline");
}

// The upper bound is the unscaled size, so the dot can shrink but not grow: scale 0.5 gives 6,
// scale 0.3 gives 3.6 raised to 5, and scale 2 stays at 12.
double netDotDiameter(double scale) { return std::clamp(12.0 * scale, 5.0, 12.0); }

// --- network -------------------------------------------------------------------------------------

NetStatusView::NetStatusView(QObject* parent) : QObject(parent) {}
NetStatusView::~NetStatusView() = default;

void NetStatusView::componentComplete() {
    if (Container* c = designEngineOf(qmlEngine(this))) attach(*c);
}

void NetStatusView::attach(Container& c) {
    c_ = &c;
    // The callback is how the subscriptions are dropped, and the returned flag is what the getters
    // test before they touch c_.
    life_ = engineLife(c, [this] { subs_.clear(); });
    subs_.push_back(c.read(netStatusProvider).listen([this](const Net&, const Net&) { emit changed(); }));
    subs_.push_back(c.read(netToastVariantProvider).listen([this](NetToastVariant, NetToastVariant) { emit changed(); }));
    // Bindings read before this point hold the fallback values, so one signal makes QML fetch the
    // real ones.
    emit changed();
}

NetToastVariant NetStatusView::variant() const {
    if (!c_ || !life_ || !*life_) return NetToastVariant::none;
    return c_->read(netToastVariantProvider).state();
}

QString NetStatusView::text(const QString& key) const {
    if (!c_ || !life_ || !*life_) return {};
    return textOrKey(*c_, QStringLiteral("ui.netStatus.") + key);
}

QString NetStatusView::state() const {
    if (!c_ || !life_ || !*life_) return {};
    return netName(c_->read(netStatusProvider).state());
}

QColor NetStatusView::dotColour() const {
    // An unattached view shows the probing colour, which claims neither a working nor a broken
    // network.
    if (!c_ || !life_ || !*life_) return netDotColour(Net{net::Probing{}});
    return netDotColour(c_->read(netStatusProvider).state());
}

QString NetStatusView::stateText() const {
    if (!c_ || !life_ || !*life_) return {};
    return text(netStateTextKey(c_->read(netStatusProvider).state()));
}

QString NetStatusView::tooltip() const {
    if (!c_ || !life_ || !*life_) return {};
    return textOrKey(*c_, QStringLiteral("ui.netStatus.indicatorTooltip"), {{QStringLiteral("state"), stateText()}});
}

QString NetStatusView::toastText() const {
    switch (variant()) {
        case NetToastVariant::none: return {};
        case NetToastVariant::reconnecting: return text(QStringLiteral("reconnecting"));
        case NetToastVariant::serverDown: return text(QStringLiteral("serverDown"));
        case NetToastVariant::serverDownExtended: return text(QStringLiteral("serverDownExtended"));
        case NetToastVariant::captivePortal: return text(QStringLiteral("captivePortal"));
        case NetToastVariant::offline: return text(QStringLiteral("offline"));
    }
    return {};
}

QString NetStatusView::actionText() const {
    return variant() == NetToastVariant::captivePortal ? text(QStringLiteral("captivePortalAction")) : QString();
}

void NetStatusView::openPortalSignIn() {
    if (c_ && life_ && *life_) lintra::openPortalSignIn(*c_);
}

// --- battery -------------------------------------------------------------------------------------

BatteryView::BatteryView(QObject* parent) : QObject(parent) {}
BatteryView::~BatteryView() = default;

void BatteryView::componentComplete() {
    if (Container* c = designEngineOf(qmlEngine(this))) attach(*c);
}

void BatteryView::attach(Container& c) {
    c_ = &c;
    life_ = engineLife(c, [this] { sub_.cancel(); });
    BatteryStatusStream& stream = c.read(batteryStatusProvider);
    // The current reading is copied here and later ones arrive through the listener, so the
    // getters built on status_ need no container.
    status_ = stream.state();
    sub_ = stream.listen([this](const std::optional<BatteryStatus>&, const std::optional<BatteryStatus>& next) {
        status_ = next;
        emit changed();
    });
    emit changed();
}

QString BatteryView::tooltip() const {
    // Without a known level there is no tooltip, rather than one that says 0 percent.
    if (!c_ || !life_ || !*life_ || !shown()) return {};
    return textOrKey(*c_,
                  charging() ? QStringLiteral("ui.deviceStatus.batteryChargingTooltip")
                             : QStringLiteral("ui.deviceStatus.batteryTooltip"),
                  {{QStringLiteral("percent"), level()}});
}

// Every measure derives from the item's size. At 100 by 40 the body is 90 wide and the nub takes
// 10; the pad is 7.2, which leaves 75.6 inside, and ten segments with gaps of about 2.1 come out
// about 5.7 wide each.
void paintBattery(QPainter& p, QSizeF size, int segments, int filled, const QColor& levelColour,
                  const QColor& frameColour, bool charging) {
    const double W = size.width();
    const double H = size.height();
    if (W <= 0 || H <= 0) return;
    p.setRenderHint(QPainter::Antialiasing, true);
    const double n = 0.1 * W;
    const double B = W - n;
    QColor frame = frameColour;
    frame.setAlphaF(0.55);

    // Proportional to the height within limits: a height of 20 gives 1.8, while 40 would give 3.6
    // and is held at 2.
    const double stroke = std::clamp(0.09 * H, 0.8, 2.0);
    p.setPen(QPen(frame, stroke));
    p.setBrush(Qt::NoBrush);
    p.drawRoundedRect(QRectF(0, 0, B, H), 0.22 * H, 0.22 * H);

    p.setPen(Qt::NoPen);
    p.setBrush(frame);
    // The nub starts a little beyond the body and ends exactly at W, since 0.15 n and 0.85 n add
    // up to n.
    p.drawRoundedRect(QRectF(B + 0.15 * n, 0.3 * H, 0.85 * n, 0.4 * H), 0.3 * n, 0.3 * n);

    const double pad = 0.18 * H;
    const double inner = B - 2 * pad;
    const double innerH = H - 2 * pad;
    const double gap = 0.012 * (inner + W);
    // Ten segments have nine gaps between them. The count divides here, so it must be at least 1.
    const double seg = (inner - (segments - 1) * gap) / segments;
    p.setBrush(levelColour);
    // The smaller count wins, so a filled value above segments cannot paint past the body; zero or
    // less paints nothing.
    for (int i = 0; i < std::min(filled, segments); ++i) p.drawRect(QRectF(pad + i * (seg + gap), pad, seg, innerH));

    if (charging) {
        const double cx = B / 2;
        const double cy = H / 2;
        const double u = 0.085 * B;
        const double v = 0.34 * H;
        QPainterPath bolt;
        // The six points mirror each other through the centre: the tip at (0.4 u, -v) answers the
        // one at (-0.4 u, v).
        bolt.moveTo(cx + 0.4 * u, cy - v);
        bolt.lineTo(cx - 1.1 * u, cy + 0.18 * v);
        bolt.lineTo(cx - 0.1 * u, cy + 0.18 * v);
        bolt.lineTo(cx - 0.4 * u, cy + v);
        bolt.lineTo(cx + 1.1 * u, cy - 0.18 * v);
        bolt.lineTo(cx + 0.1 * u, cy - 0.18 * v);
        bolt.closeSubpath();
        QPen edge(QColor(0, 0, 0, int(0.45 * 255)), 0.9 * u);
        edge.setJoinStyle(Qt::RoundJoin);
        // The dark edge goes down first, so the white fill covers its inner half and the outer
        // half remains as an outline against the segments.
        p.strokePath(bolt, edge);
        p.fillPath(bolt, QColor(255, 255, 255, int(0.95 * 255)));
    }
}

BatteryGauge::BatteryGauge(QQuickItem* parent) : QQuickPaintedItem(parent) {
    // A property write by itself does not repaint the item; this connection turns each
    // looksChanged into an update.
    connect(this, &BatteryGauge::looksChanged, this, [this] { update(); });
}

void BatteryGauge::paint(QPainter* painter) {
    paintBattery(*painter, size(), kBatterySegments, filled_, levelColour_, frameColour_, charging_);
}

}  // namespace lintra
