// Build tool: unpacks every shipped WOFF2 file of the font catalog into a plain font file in the
// output folder, once, so the application never decompresses one (the font system unpacks a WOFF2 file
// each time it opens it). A packed file is unpacked only when it has the catalog's length and
// SHA-256; each unpacked file's own length and BLAKE2b-256 digest go into a table the application checks
// the file against before it loads it.
//
//   font_unpack <catalog.json> <shipped fonts folder> <output folder> <table.cpp>

#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QSaveFile>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_TRUETYPE_TABLES_H

#include <cstdio>

namespace {

// The whole font the face was opened from, as the font system reconstructed it.
QByteArray unpacked(FT_Library lib, const QByteArray& packed) {
    FT_Face face = nullptr;
    if (FT_New_Memory_Face(lib, reinterpret_cast<const FT_Byte*>(packed.constData()), FT_Long(packed.size()), 0, &face))
        return {};
    QByteArray out;
    FT_ULong length = 0;
    if (face->num_faces == 1 && !FT_Load_Sfnt_Table(face, 0, 0, nullptr, &length) && length > 0) {
        out.resize(qsizetype(length));
        if (FT_Load_Sfnt_Table(face, 0, 0, reinterpret_cast<FT_Byte*>(out.data()), &length)) out.clear();
    }
    FT_Done_Face(face);
    return out;
}

QString cppString(const QString& s) {
    QString out = s;
    out.replace(u'\\', QStringLiteral("\\\\")).replace(u'"', QStringLiteral("\\\""));
    return u'"' + out + u'"';
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 5) {
        std::fprintf(stderr, "usage: font_unpack <catalog.json> <shipped fonts folder> <output folder> <table.cpp>\n");
        return 2;
    }
    QFile catalogFile(QString::fromLocal8Bit(argv[1]));
    if (!catalogFile.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "font_unpack: cannot read %s\n", argv[1]);
        return 1;
    }
    const QJsonArray fonts = QJsonDocument::fromJson(catalogFile.readAll()).object().value(u"fonts").toArray();
    const QDir dir(QString::fromLocal8Bit(argv[2]));
    const QDir outDir(QString::fromLocal8Bit(argv[3]));
    FT_Library lib = nullptr;
    if (FT_Init_FreeType(&lib)) return 1;

    QString rows;
    for (const QJsonValue& v : fonts) {
        const QJsonObject e = v.toObject();
        const QString file = e.value(u"file").toString();
        const QByteArray digest = e.value(u"sha256").toString().toLatin1();
        // A subset is merged into its face's unpacked file by font_merge.py, not unpacked alone.
        if (!file.endsWith(u".woff2") || file.contains(u"..") || digest.isEmpty() || e.contains(u"subset")) continue;
        QFile in(dir.filePath(file));
        if (!in.open(QIODevice::ReadOnly)) continue;  // not shipped in this build
        const QByteArray packed = in.readAll();
        if (packed.size() != qint64(e.value(u"length").toDouble()) ||
            QCryptographicHash::hash(packed, QCryptographicHash::Sha256).toHex() != digest) {
            std::fprintf(stderr, "font_unpack: %s differs from the catalog, left packed\n", qPrintable(file));
            continue;
        }
        const QByteArray font = unpacked(lib, packed);
        if (font.isEmpty()) {
            std::fprintf(stderr, "font_unpack: %s could not be unpacked, left packed\n", qPrintable(file));
            continue;
        }
        const QString target = file.chopped(6) + QStringLiteral(".ttf");
        QDir().mkpath(QFileInfo(outDir.filePath(target)).path());
        QSaveFile out(outDir.filePath(target));
        if (!out.open(QIODevice::WriteOnly) || out.write(font) != font.size() || !out.commit()) {
            std::fprintf(stderr, "font_unpack: cannot write %s\n", qPrintable(target));
            return 1;
        }
        rows += QStringLiteral("    {%1, %2, %3, %4},\n")
                    .arg(cppString(QString::fromLatin1(digest)), cppString(target),
                         cppString(QString::fromLatin1(QCryptographicHash::hash(font, QCryptographicHash::Blake2b_256).toHex())))
                    .arg(font.size());
    }
    FT_Done_FreeType(lib);

    QSaveFile table(QString::fromLocal8Bit(argv[4]));
    const QString text = QStringLiteral(
                             "// Made by font_unpack from the font catalog and the shipped font files.\n"
                             "#include \"app/infrastructure/fonts/unpacked_fonts.h\"\n\n"
                             "namespace lintra {\n\n"
                             "const std::vector<UnpackedFont>& unpackedShippedFonts() {\n"
                             "    static const std::vector<UnpackedFont> fonts{\n") +
                         rows + QStringLiteral("    };\n    return fonts;\n}\n\n}  // namespace lintra\n");
    if (!table.open(QIODevice::WriteOnly) || table.write(text.toUtf8()) < 0 || !table.commit()) {
        std::fprintf(stderr, "font_unpack: cannot write %s\n", argv[4]);
        return 1;
    }
    return 0;
}
