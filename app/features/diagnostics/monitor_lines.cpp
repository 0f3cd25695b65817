/*
 * Formats input samples as text for a monitor: a filtered list, a compact line and a three-line
 * tile per sample. Samples whose source is "gamepads" take the controller layout and all others
 * the key layout. Missing fields mostly become a dash, so a line keeps its shape.
 */
#include "app/features/diagnostics/monitor_lines.h"

#include <charconv>
#include <cmath>

namespace lintra {

namespace {
bool isController(const GamepadInputSample& s) { return s.source == QLatin1String("gamepads"); }
// The cast to unsigned comes first so that -1 prints as ffffffff and not as sixteen digits. A
// missing value prints as 0, just like a real zero.
QString hex(std::optional<int> v) { return QString::number(static_cast<qulonglong>(static_cast<unsigned>(v.value_or(0))), 16); }
QString orDash(const std::optional<QString>& v) { return v ? *v : QStringLiteral("-"); }
QString withDecimal(QString text) {
    // A whole number such as 5 becomes 5.0; the letters catch exponents, nan and inf, which stay
    // as they are.
    if (!text.contains(u'.') && !text.contains(u'e') && !text.contains(u'n') && !text.contains(u'i')) text += QStringLiteral(".0");
    return text;
}
}  // namespace

QList<GamepadInputSample> monitorVisibleSamples(const QList<GamepadInputSample>& samples, bool raw) {
    QList<GamepadInputSample> out;
    out.reserve(samples.size());
    // Walks from the back, so the last sample in the input comes first in the result.
    for (auto it = samples.crbegin(); it != samples.crend(); ++it) {
        if (raw || it->eventType == QLatin1String("DOWN") || it->eventType == QLatin1String("UP")) out.append(*it);
    }
    return out;
}

QString monitorEmptyText(int total) {
    if (total == 0) return QStringLiteral("No input yet");
    return QStringLiteral("No press or release in %1 events (see Raw)").arg(total);
}

QString monitorRoundedValue(double v) {
    if (!std::isfinite(v)) return QString::number(v);
    const double r = std::round(v * 100) / 100;
    QString text = QString::number(r, 'f', 2);
    // Drops at most one zero, so one decimal remains: 1 gives 1.0, 0.5 gives 0.5 and 0.126 gives
    // 0.13.
    if (text.endsWith(u'0')) text.chop(1);
    return text;
}

QString monitorFullValue(double v) {
    if (!std::isfinite(v)) return QString::number(v);
    char buf[64];
    const auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    // Fixed notation of a value like 1e300 needs more than the 64 characters of buf; such values
    // fall back to 17 significant digits, with an exponent where needed.
    if (res.ec != std::errc()) return withDecimal(QString::number(v, 'g', 17));
    return withDecimal(QString::fromLatin1(buf, int(res.ptr - buf)));
}

QString monitorTranslatedLine(const GamepadInputSample& s) {
    // Padding lines UP up with DOWN, and longer types are not cut. A release of element a on
    // device 0 reads "UP   - dev0 a v=0.0".
    const QString type = s.eventType.leftJustified(4, u' ');
    if (isController(s)) {
        return type + QStringLiteral(" - dev") + s.deviceId.value_or(QStringLiteral("?")) + u' ' + orDash(s.element) +
               QStringLiteral(" v=") + (s.value ? monitorRoundedValue(*s.value) : QStringLiteral("-"));
    }
    // An empty label counts as missing here and the id takes its place, so id 65 shows as 0x41.
    const QString label = s.logicalKeyLabel && !s.logicalKeyLabel->isEmpty() ? *s.logicalKeyLabel : QStringLiteral("0x") + hex(s.logicalKeyId);
    return type + QStringLiteral(" - key ") + label + (s.isTriggerAccepted.value_or(false) ? QStringLiteral(" accepted") : QString());
}

QStringList monitorTileLines(const GamepadInputSample& s) {
    if (isController(s)) {
        const QString who = s.controllerName ? *s.controllerName : orDash(s.deviceId);
        return {s.eventType.toUpper() + QStringLiteral("  controller=") + who,
                QStringLiteral("source=") + s.source + QStringLiteral("  device=") + orDash(s.deviceId),
                QStringLiteral("element=") + orDash(s.element) + QStringLiteral("  value=") +
                    (s.value ? monitorFullValue(*s.value) : QStringLiteral("-"))};
    }
    // Three states are kept apart here, while the compact line treats a missing answer like a
    // refusal.
    const QString accepted = !s.isTriggerAccepted ? QStringLiteral("-") : *s.isTriggerAccepted ? QStringLiteral("true") : QStringLiteral("false");
    return {s.eventType + QStringLiteral("  logical=") + orDash(s.logicalKeyLabel) + QStringLiteral("  physical=-"),
            QStringLiteral("t=") + QString::number(s.timestampUs / 1000) + QStringLiteral("ms  logicalKeyId=0x") + hex(s.logicalKeyId) +
                QStringLiteral("  physicalUsage=0x") + hex(s.physicalUsage),
            QStringLiteral("source=") + s.source + QStringLiteral("  deviceType=") + orDash(s.deviceType) + QStringLiteral("  accepted=") + accepted};
}

// Controller samples are highlighted whatever their type; a key needs an explicit acceptance.
bool monitorTileHighlighted(const GamepadInputSample& s) { return isController(s) || s.isTriggerAccepted.value_or(false); }

}  // namespace lintra
