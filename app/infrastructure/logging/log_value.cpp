#include "app/infrastructure/logging/log_value.h"

namespace lintra {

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
