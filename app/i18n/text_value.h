#pragma once

#include <QString>
#include <QStringList>
#include <QStringView>

#include <concepts>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <variant>
#include <vector>

namespace lintra {

namespace i18n_detail {
struct KeyInfo;
struct TextEntry;

template <typename T>
concept PlainInteger = std::integral<T> && !std::same_as<T, bool> && !std::same_as<T, char> &&
                       !std::same_as<T, signed char> && !std::same_as<T, unsigned char> &&
                       !std::same_as<T, wchar_t> && !std::same_as<T, char8_t> &&
                       !std::same_as<T, char16_t> && !std::same_as<T, char32_t>;
}  // namespace i18n_detail

// Text form of a real number: the shortest decimal that reads back as the same value, with "."
// and at least one fraction digit ("2.0", "0.5", "-0.3"), never in exponent notation.
QString realTextForm(double value);

// One argument of a parameterised text. Any value is accepted; it is inserted in its text form:
// a text unchanged, an integer in ASCII digits with a leading minus and no grouping, a real number
// as realTextForm, a truth value as "true"/"false".
class TextArg {
public:
    TextArg(const QString& text) : value_(text) {}
    TextArg(QString&& text) : value_(std::move(text)) {}
    TextArg(QStringView text) : value_(text.toString()) {}
    TextArg(QLatin1String text) : value_(QString(text)) {}
    TextArg(const char* utf8) : value_(QString::fromUtf8(utf8)) {}
    TextArg(const char16_t* utf16) : value_(QString::fromUtf16(utf16)) {}
    TextArg(bool value) : value_(value) {}
    template <i18n_detail::PlainInteger I>
    TextArg(I value) {
        if constexpr (std::is_unsigned_v<I>) {
            value_ = static_cast<std::uint64_t>(value);
        } else {
            value_ = static_cast<std::int64_t>(value);
        }
    }
    template <std::floating_point F>
    TextArg(F value) : value_(static_cast<double>(value)) {}

    QString text() const;
    // For a parameter that takes a real number: a whole number is written as a real ("2.0").
    QString realText() const;

private:
    std::variant<QString, std::int64_t, std::uint64_t, double, bool> value_;
};

// A named argument of a text function obtained through the flat lookup.
struct NamedTextArg {
    QString name;
    TextArg value;
};

// A call of a text function that lacks one of its parameters, repeats one or names an unknown one.
class TextArgumentError : public std::invalid_argument {
public:
    using std::invalid_argument::invalid_argument;
};

// The value of a parameterised key: builds the text of its table from named arguments. It refers to
// constant text data only, so it can be kept after the table that gave it is gone.
class TextFunction {
public:
    // The key's parameter names, in alphabetical order.
    QStringList parameterNames() const;
    // Throws TextArgumentError unless every parameter is given exactly once and nothing else is.
    QString operator()(const std::vector<NamedTextArg>& args) const;

private:
    friend class TextSource;
    TextFunction(const i18n_detail::KeyInfo& key, const i18n_detail::TextEntry& entry) : key_(&key), entry_(&entry) {}
    const i18n_detail::KeyInfo* key_;
    const i18n_detail::TextEntry* entry_;
};

// What the flat lookup answers: nothing, a text, or a text function for a parameterised key.
using FlatValue = std::variant<std::monostate, QString, TextFunction>;

// A map of texts that keeps the order in which entries were inserted.
class OrderedTextMap {
public:
    using Entry = std::pair<QString, QString>;

    void insert(QString key, QString value);
    std::optional<QString> value(QStringView key) const;
    std::size_t size() const { return entries_.size(); }
    const std::vector<Entry>& entries() const { return entries_; }
    auto begin() const { return entries_.begin(); }
    auto end() const { return entries_.end(); }
    friend bool operator==(const OrderedTextMap&, const OrderedTextMap&) = default;

private:
    std::vector<Entry> entries_;
};

}  // namespace lintra
