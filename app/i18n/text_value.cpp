/*
 * Gives argument values their text form and puts them into parameterised texts. A call of a text
 * function first matches the named arguments to the key's parameters, then forms each by the
 * parameter's kind and joins the pieces last, so a wrong argument list throws before any text is
 * joined. The ordered map is a plain list searched from the front.
 */
#include "app/i18n/text_value.h"

#include "app/i18n/text_table.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace lintra {

QString realTextForm(double value) {
    // Handled before the conversion, which would spell these values "nan" and "inf" and then have
    // ".0" added to them.
    if (std::isnan(value)) return QStringLiteral("NaN");
    if (std::isinf(value)) return value < 0 ? QStringLiteral("-Infinity") : QStringLiteral("Infinity");
    // Fixed notation of the shortest round-trip digits; the widest double needs about 330 places.
    char buffer[std::numeric_limits<double>::max_exponent10 + std::numeric_limits<double>::max_digits10 + 340];
    auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed);
    if (ec != std::errc()) return QString::number(value, 'g', std::numeric_limits<double>::max_digits10);
    QString text = QString::fromLatin1(buffer, end - buffer);
    // A whole value is written without a point: 2.0 gives "2" and becomes "2.0", while 0.5 already
    // has one.
    if (!text.contains(u'.')) text += QStringLiteral(".0");
    return text;
}

QString TextArg::text() const {
    struct Form {
        QString operator()(const QString& s) const { return s; }
        QString operator()(std::int64_t i) const { return QString::number(i); }
        QString operator()(std::uint64_t u) const { return QString::number(u); }
        QString operator()(double d) const { return realTextForm(d); }
        QString operator()(bool b) const { return b ? QStringLiteral("true") : QStringLiteral("false"); }
    };
    return std::visit(Form{}, value_);
}

QString TextArg::realText() const {
    // The integer 2 gives "2.0" here but "2" through text(). Beyond 2^53 the cast can round to a
    // neighbouring double. Texts, truth values and doubles keep their usual form.
    if (auto i = std::get_if<std::int64_t>(&value_)) return realTextForm(static_cast<double>(*i));
    if (auto u = std::get_if<std::uint64_t>(&value_)) return realTextForm(static_cast<double>(*u));
    return text();
}

QStringList TextFunction::parameterNames() const {
    QStringList names;
    for (const auto& p : key_->parameters()) names << QString::fromUtf16(p.name);
    return names;
}

QString TextFunction::operator()(const std::vector<NamedTextArg>& args) const {
    const auto params = key_->parameters();
    const QString key = key_->nameView().toString();
    // One slot per parameter, null until its argument is seen: a filled slot reveals a repeat, and
    // one still null after the loop a missing argument. The slots point into `args`, so nothing is
    // copied.
    std::vector<const TextArg*> byParam(params.size(), nullptr);
    for (const auto& arg : args) {
        std::size_t i = 0;
        while (i < params.size() && arg.name != QStringView(params[i].name)) ++i;
        if (i == params.size()) {
            throw TextArgumentError(QStringLiteral("%1 takes no parameter named \"%2\"").arg(key, arg.name).toStdString());
        }
        if (byParam[i]) {
            throw TextArgumentError(QStringLiteral("%1: parameter \"%2\" given twice").arg(key, arg.name).toStdString());
        }
        byParam[i] = &arg.value;
    }
    std::vector<QString> forms;
    forms.reserve(params.size());
    for (std::size_t i = 0; i < params.size(); ++i) {
        if (!byParam[i]) {
            throw TextArgumentError(QStringLiteral("%1 needs the parameter \"%2\"")
                                        .arg(key, QString::fromUtf16(params[i].name))
                                        .toStdString());
        }
        // The kind is the parameter's, not the argument's, so an integer passed for a real
        // parameter still gets its fraction digit.
        forms.push_back(params[i].kind == i18n_detail::ParamKind::real ? byParam[i]->realText() : byParam[i]->text());
    }
    QString out;
    for (std::uint16_t p = 0; p < entry_->pieceCount; ++p) {
        const auto& piece = entry_->pieces[p];
        if (piece.param < 0) {
            out += QStringView(piece.text, piece.length);
        } else {
            out += forms[static_cast<std::size_t>(piece.param)];
        }
    }
    return out;
}

void OrderedTextMap::insert(QString key, QString value) {
    // A repeated key keeps its first place and takes the new value: inserting a, b, a leaves the
    // order a, b.
    for (auto& e : entries_) {
        if (e.first == key) {
            e.second = std::move(value);
            return;
        }
    }
    entries_.emplace_back(std::move(key), std::move(value));
}

std::optional<QString> OrderedTextMap::value(QStringView key) const {
    for (const auto& e : entries_) {
        if (e.first == key) return e.second;
    }
    // Tells an absent key from one stored with an empty text.
    return std::nullopt;
}

}  // namespace lintra
