#include "app/infrastructure/logging/log_value.h"

#include <QLocale>

#include <cmath>

namespace lintra {

QString textForm(double v) {
    if (std::isnan(v)) return QStringLiteral("NaN");
    if (std::isinf(v)) return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    if (v == std::floor(v) && std::fabs(v) < 1e15) return QString::number(v, 'f', 1);
    return QString::number(v, 'g', QLocale::FloatingPointShortest);
}

QString textForm(const LogValue& v) {
    struct Visitor {
        QString operator()(std::nullptr_t) const { return QStringLiteral("null"); }
        QString operator()(bool b) const { return b ? QStringLiteral("true") : QStringLiteral("false"); }
        QString operator()(std::int64_t i) const { return QString::number(i); }
        QString operator()(double d) const { return textForm(d); }
        QString operator()(const QString& s) const { return s; }
    };
    return std::visit(Visitor{}, v);
}

}  // namespace lintra
