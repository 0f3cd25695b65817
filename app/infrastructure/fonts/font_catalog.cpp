/*
 * Reads a font list from JSON into checked entries and answers which files belong to a family.
 * Each entry is judged alone: a bad one is noted and dropped while the others stay, and a document
 * without a "fonts" array gives an empty catalog. The built-in catalog passes through the same
 * checks.
 */
#include "app/infrastructure/fonts/font_catalog.h"

#include <nlohmann/json.hpp>

#include <QRegularExpression>

namespace lintra {

namespace font_catalog_data {
extern const char kBuiltInCatalogJson[];
}

namespace {

// 64 MiB, or 67,108,864 bytes; a declared length of exactly this much is still accepted.
constexpr qint64 kMaxFontBytes = 64ll * 1024 * 1024;

// Lower case is required because matchesCatalog compares with the output of toHex(), which is
// lower case; an upper-case digest could never match.
bool isDigest(const QByteArray& d) {
    static const QRegularExpression re(QStringLiteral("^[0-9a-f]{64}$"));
    return re.match(QString::fromLatin1(d)).hasMatch();
}

}  // namespace

bool isSafeCatalogPath(const QString& path) {
    // A colon could start a scheme, "?" and "#" would end the path, and "%" could hide dots from
    // the check below, as in "%2e%2e".
    if (path.isEmpty() || path.startsWith(u'/') || path.contains(u'\\') || path.contains(u':') || path.contains(u'?') ||
        path.contains(u'#') || path.contains(u'%'))
        return false;
    // An empty part comes from "a//b" or a trailing slash; "onest/Onest-Bold.ttf" splits into two
    // plain parts and passes.
    for (const QString& part : path.split(u'/')) {
        if (part.isEmpty() || part == u"." || part == u"..") return false;
    }
    return true;
}

FontCatalog FontCatalog::fromJson(const QByteArray& json, QStringList* problems) {
    auto note = [&](const QString& p) {
        if (problems) *problems << p;
    };
    QList<FontCatalogEntry> out;
    // With exceptions turned off, malformed JSON comes back as a discarded value, tested next.
    const auto doc = nlohmann::json::parse(json.constBegin(), json.constEnd(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object() || !doc.contains("fonts") || !doc["fonts"].is_array()) {
        note(QStringLiteral("catalog is not an object with a \"fonts\" list"));
        return FontCatalog{};
    }
    int index = 0;
    for (const auto& f : doc["fonts"]) {
        // Counts skipped entries too, so the number in a note is the zero-based position in the
        // list.
        const QString where = QStringLiteral("entry %1").arg(index++);
        if (!f.is_object()) {
            note(where + QStringLiteral(": not an object"));
            continue;
        }
        FontCatalogEntry e;
        // A missing or wrongly typed field reads as empty, which the checks below reject, except
        // for `subset`, where empty marks a face's own file.
        auto text = [&](const char* k) {
            return f.contains(k) && f[k].is_string() ? QString::fromStdString(f[k].get<std::string>()) : QString();
        };
        e.family = text("family");
        e.file = text("file");
        e.sha256 = text("sha256").toLatin1();
        e.subset = text("subset");
        if (f.contains("weight") && f["weight"].is_number_integer()) e.weight = f["weight"].get<int>();
        if (f.contains("italic") && f["italic"].is_boolean()) e.italic = f["italic"].get<bool>();
        if (f.contains("length") && f["length"].is_number_integer()) e.length = f["length"].get<qint64>();
        // The first failed check is the one noted, so an entry adds at most one problem.
        if (e.family.isEmpty()) {
            note(where + QStringLiteral(": no family"));
        } else if (!isSafeCatalogPath(e.file)) {
            note(where + QStringLiteral(" (") + e.family + QStringLiteral("): unsafe or missing file path"));
        } else if (!isDigest(e.sha256)) {
            note(where + QStringLiteral(" (") + e.family + QStringLiteral("): no SHA-256 digest"));
        } else if (e.length <= 0 || e.length > kMaxFontBytes) {
            note(where + QStringLiteral(" (") + e.family + QStringLiteral("): no usable length"));
        } else if (e.weight < 1 || e.weight > 1000) {
            note(where + QStringLiteral(" (") + e.family + QStringLiteral("): weight out of range"));
        } else {
            out << e;
        }
    }
    return FontCatalog(std::move(out));
}

QList<FontCatalogEntry> FontCatalog::forFamily(const QString& family) const {
    QList<FontCatalogEntry> out;
    for (const auto& e : entries_) {
        if (e.family == family && e.subset.isEmpty()) out << e;
    }
    return out;
}

const FontCatalog& builtInFontCatalog() {
    // Parsed once, on the first call; no problem list is passed, so a dropped entry leaves no
    // note.
    static const FontCatalog catalog = FontCatalog::fromJson(QByteArray(font_catalog_data::kBuiltInCatalogJson));
    return catalog;
}

}  // namespace lintra
