/*
 * Finds texts in the constant tables by key id or dotted name. The flat lookup turns a name into
 * an id by binary search, then picks its entry as the typed calls do: the table's own, else the
 * English one. A text without parameters is handed out whole; others are joined from pieces.
 */
#include "app/i18n/text_table.h"

#include <algorithm>
#include <cassert>

namespace lintra::i18n_detail {

std::optional<std::size_t> findKey(QStringView name) {
    const auto* first = std::begin(kKeysByName);
    const auto* last = std::end(kKeysByName);
    // Works only while kKeysByName is sorted by this same case-sensitive comparison.
    const auto* it = std::lower_bound(first, last, name, [](std::uint16_t id, QStringView n) {
        return kKeys[id].nameView().compare(n, Qt::CaseSensitive) < 0;
    });
    // The search stops at the first name not below the wanted one, which may be a different key,
    // so equality is checked too.
    if (it != last && kKeys[*it].nameView() == name) return *it;
    return std::nullopt;
}

}  // namespace lintra::i18n_detail

namespace lintra {

using i18n_detail::kKeys;
using i18n_detail::TextEntry;

const TextEntry& TextSource::entry(std::size_t key) const {
    if (own_ && own_[key].present()) return own_[key];
    return english_[key];
}

QString TextSource::plain(std::size_t key) const {
    const TextEntry& e = entry(key);
    assert(e.pieceCount == 1 && e.pieces[0].param < 0);
    // The texts are constants: hand them out without copying.
    return QString::fromRawData(reinterpret_cast<const QChar*>(e.pieces[0].text), e.pieces[0].length);
}

QString TextSource::compose(std::size_t key, std::initializer_list<QString> args) const {
    const TextEntry& e = entry(key);
    assert(args.size() == kKeys[key].paramCount);
    QString out;
    for (std::uint16_t p = 0; p < e.pieceCount; ++p) {
        const auto& piece = e.pieces[p];
        if (piece.param < 0) {
            out += QStringView(piece.text, piece.length);
        } else {
            // The index follows the alphabetical parameter order, not the order in the text, so a
            // translation can move or repeat an argument.
            out += *(args.begin() + piece.param);
        }
    }
    return out;
}

FlatValue TextSource::flat(QStringView name) const {
    const auto key = i18n_detail::findKey(name);
    if (!key) return std::monostate{};
    const TextEntry& e = entry(*key);
    if (kKeys[*key].paramCount == 0) return plain(*key);
    return TextFunction(kKeys[*key], e);
}

}  // namespace lintra
