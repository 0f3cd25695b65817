#pragma once

#include "app/i18n/text_value.h"

#include <QString>
#include <QStringView>

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>

// The constant data behind every text table, as the build generates it from app/i18n/data, and
// the one reader of it that typed accessors and the flat lookup share.
namespace lintra::i18n_detail {

inline constexpr std::size_t kKeyCount = 591;
inline constexpr std::size_t kLocaleCount = 71;

enum class ParamKind : std::uint8_t { integer, real, text, any };

struct ParamInfo {
    const char16_t* name;
    ParamKind kind;
};

struct KeyInfo {
    const char16_t* name;  // the flat key, "settings.row.uiLanguage"
    std::uint16_t nameLength;
    const ParamInfo* params;  // alphabetical
    std::uint8_t paramCount;
    bool shared;  // carried by every locale table (else English in every locale)
    bool typed;   // has a typed accessor (else the flat lookup alone answers it)

    QStringView nameView() const { return QStringView(name, nameLength); }
    std::span<const ParamInfo> parameters() const { return {params, paramCount}; }
};

// One piece of a text: literal text, or the argument at `param` (an index into the key's parameters).
struct TextPiece {
    const char16_t* text;
    std::uint32_t length;
    std::int16_t param;  // -1 for literal text
};

// A table's text for one key; `pieces == nullptr` means the table does not carry the key.
struct TextEntry {
    const TextPiece* pieces;
    std::uint16_t pieceCount;

    bool present() const { return pieces != nullptr; }
};

extern const KeyInfo kKeys[kKeyCount];
extern const std::uint16_t kKeysByName[kKeyCount];  // key ids sorted by key name
// Per interface locale (in AppLocale order) its kKeyCount entries, or null while it has no data file.
extern const TextEntry* const kLocaleEntries[kLocaleCount];

inline std::span<const KeyInfo> keys() { return kKeys; }
// The id of the key with exactly this name (case-sensitive, whole string).
std::optional<std::size_t> findKey(QStringView name);

}  // namespace lintra::i18n_detail

namespace lintra {

// Reads one table's texts: its own entry for a key it carries, else the English one.
class TextSource {
public:
    // `own` may be null (a table that carries nothing); `english` must hold every key.
    TextSource(const i18n_detail::TextEntry* own, const i18n_detail::TextEntry* english)
        : own_(own), english_(english) {}

    QString plain(std::size_t key) const;
    // `args` are the text forms of the key's parameters, in its (alphabetical) parameter order.
    QString compose(std::size_t key, std::initializer_list<QString> args) const;
    FlatValue flat(QStringView key) const;

private:
    const i18n_detail::TextEntry& entry(std::size_t key) const;
    const i18n_detail::TextEntry* own_;
    const i18n_detail::TextEntry* english_;
};

}  // namespace lintra
