#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

namespace lintra {

// One font file the font host publishes: what it is, where it lies on the host, and the length
// and SHA-256 a copy must have before it is kept or loaded.
struct FontCatalogEntry {
    QString family;
    int weight = 400;
    bool italic = false;
    QString file;       // path below the font host's address, "onest/Onest-Bold.ttf"
    QByteArray sha256;  // 64 lower-case hex digits
    qint64 length = 0;  // bytes
    // More letters of the family's face of this weight ("latin-ext", "vietnamese"): the build
    // merges the file into that face's own, and it is never loaded by itself (the font system keeps
    // one file of a family's style and draws none of the others'). Empty for a face's own file.
    QString subset;

    // The file's name in the cache folder: "<sha256>.ttf".
    QString cacheFileName() const { return QString::fromLatin1(sha256) + QStringLiteral(".ttf"); }
    bool operator==(const FontCatalogEntry&) const = default;
};

class FontCatalog {
public:
    FontCatalog() = default;
    explicit FontCatalog(QList<FontCatalogEntry> entries) : entries_(std::move(entries)) {}

    // Reads {"fonts": [{"family", "weight", "italic", "file", "sha256", "length"}, ...]}. Entries
    // that cannot be checked (no digest, no length, a file path that leaves the host's folder) are
    // left out and described in `problems`; they are never downloaded.
    static FontCatalog fromJson(const QByteArray& json, QStringList* problems = nullptr);

    const QList<FontCatalogEntry>& entries() const { return entries_; }
    // The family's own files, without the subsets merged into them.
    QList<FontCatalogEntry> forFamily(const QString& family) const;
    bool hasFamily(const QString& family) const { return !forFamily(family).isEmpty(); }

private:
    QList<FontCatalogEntry> entries_;
};

// The catalog built into the application (app/infrastructure/fonts/data/font_catalog.json).
const FontCatalog& builtInFontCatalog();

// True for a file path that stays below the host's folder: relative, no "..", no "\", no scheme.
bool isSafeCatalogPath(const QString& path);

}  // namespace lintra
