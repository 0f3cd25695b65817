/*
 * Renders scalars and JSON trees as one plain text form. The JSON overload recurses through the
 * tree and hands booleans, signed integers and floats to the scalar overloads, so a value reads
 * the same inside a document as alone. Doubles switch between fixed and scientific notation by
 * magnitude.
 */
#include "app/domain/text/text_form.h"

#include <charconv>
#include <cmath>
#include <string>

namespace lintra {

namespace {

// The root has depth 0, so containers at depths 0 to 63 are opened and one at depth 64 prints as a
// placeholder.
constexpr int kMaxJsonDepth = 64;

QString jsonText(const nlohmann::ordered_json& v, int depth) {
    using J = nlohmann::ordered_json;
    switch (v.type()) {
    case J::value_t::null:
        return QStringLiteral("null");
    case J::value_t::boolean:
        return textForm(v.get<bool>());
    case J::value_t::number_integer:
        return textForm(v.get<std::int64_t>());
    // Kept apart from signed integers: a value above the int64 maximum would turn negative there.
    case J::value_t::number_unsigned:
        return QString::number(v.get<std::uint64_t>());
    case J::value_t::number_float:
        return textForm(v.get<double>());
    case J::value_t::string:
        return QString::fromStdString(v.get_ref<const std::string&>());
    case J::value_t::array: {
        if (depth >= kMaxJsonDepth) return QStringLiteral("[...]");
        QString out = QStringLiteral("[");
        bool first = true;
        for (const auto& e : v) {
            if (!first) out += QStringLiteral(", ");
            first = false;
            out += jsonText(e, depth + 1);
        }
        return out + QStringLiteral("]");
    }
    case J::value_t::object: {
        if (depth >= kMaxJsonDepth) return QStringLiteral("{...}");
        QString out = QStringLiteral("{");
        bool first = true;
        for (const auto& [k, e] : v.items()) {
            if (!first) out += QStringLiteral(", ");
            first = false;
            out += QString::fromStdString(k) + QStringLiteral(": ") + jsonText(e, depth + 1);
        }
        return out + QStringLiteral("}");
    }
    case J::value_t::binary:
    case J::value_t::discarded:
        break;
    }
    return QStringLiteral("null");
}

// "1e-07" -> "1e-7", "1e+21" stays.
std::string trimExponent(std::string s) {
    // For "1e-07", digits is 3 and nz stops at 4, so one zero goes. The scan spares the last
    // character, so an exponent never loses its final digit.
    auto e = s.find('e');
    if (e == std::string::npos) return s;
    std::size_t digits = e + 1;
    if (digits < s.size() && (s[digits] == '-' || s[digits] == '+')) ++digits;
    std::size_t nz = digits;
    while (nz + 1 < s.size() && s[nz] == '0') ++nz;
    s.erase(digits, nz - digits);
    return s;
}

}  // namespace

QString textForm(const QString& v) { return v; }

QString textForm(bool v) { return v ? QStringLiteral("true") : QStringLiteral("false"); }

QString textForm(std::int64_t v) { return QString::number(v); }

QString textForm(double v) {
    if (std::isnan(v)) return QStringLiteral("NaN");
    if (std::isinf(v)) return v > 0 ? QStringLiteral("Infinity") : QStringLiteral("-Infinity");
    char buf[64];
    const double mag = std::fabs(v);
    // Zero is excluded here and prints as "0.0" below. 1e-6 is still fixed, while 1e21 is already
    // scientific.
    if (mag != 0.0 && (mag < 1e-6 || mag >= 1e21)) {
        auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
        return QString::fromStdString(trimExponent(std::string(buf, r.ptr)));
    }
    auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
    std::string s(buf, r.ptr);
    // The shortest fixed form of 24.0 is "24", which would read as an integer.
    if (s.find('.') == std::string::npos) s += ".0";
    return QString::fromStdString(s);
}

QString textForm(const nlohmann::ordered_json& v) { return jsonText(v, 0); }

}  // namespace lintra
