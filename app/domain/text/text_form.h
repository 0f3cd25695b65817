#pragma once

// The one plain text form of values that logs and record printouts use: doubles always show a
// fraction ("24.0"), non-finite doubles read "NaN", "Infinity" and "-Infinity", lists print as
// "[a, b]", maps as "{k: v}", an absent value as "null", and text as itself (no quotes).

#include <QList>
#include <QString>
#include <QStringList>

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <type_traits>

namespace lintra {

QString textForm(const QString& v);
inline QString textForm(const char* v) { return QString::fromUtf8(v); }
QString textForm(bool v);
QString textForm(double v);
QString textForm(std::int64_t v);
inline QString textForm(int v) { return textForm(static_cast<std::int64_t>(v)); }

// Objects print as "{key: value, ...}", arrays as "[a, b]", strings unquoted. Nesting deeper than
// a fixed bound prints as "[...]" or "{...}", so a hostile file cannot exhaust the stack.
QString textForm(const nlohmann::ordered_json& v);

template <typename T>
QString textForm(const std::optional<T>& v) {
    return v ? textForm(*v) : QStringLiteral("null");
}

template <typename T>
QString textForm(const QList<T>& list) {
    QString out = QStringLiteral("[");
    bool first = true;
    for (const auto& e : list) {
        if (!first) out += QStringLiteral(", ");
        first = false;
        out += textForm(e);
    }
    return out + QStringLiteral("]");
}

}  // namespace lintra
