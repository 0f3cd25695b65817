/*
 * Checks that text in the display faces and the icon font is drawn from the shipped font files,
 * and that a damaged file is refused. The DisplayFaces tests share one engine with the fonts
 * loaded; those about damaged files build a temporary folder and hand it to loadFrom, which runs a
 * separate font service and returns the result with its warnings. The last test follows a boot in
 * two steps, the first screen's fonts and then the others. Two tests also save a picture sheet to
 * the test output folder.
 */
#include "app/design/text/app_text_styles.h"
#include "app/infrastructure/fonts/font_catalog.h"
#include "app/infrastructure/fonts/font_service.h"
#include "app/infrastructure/fonts/unpacked_fonts.h"
#include "app/infrastructure/logging/app_log.h"
#include "tests/app/design/text/font_test_support.h"
#include "tests/app/design/text/test_locales.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QGlyphRun>
#include <QImage>
#include <QPainter>
#include <QRawFont>
#include <QTemporaryDir>
#include <QTextLayout>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <utility>

namespace lintra {
namespace {

// Drawn with the fallback font and with each face alike, so two pictures can differ only through
// the font.
const QString kSample = QStringLiteral("Sphinx of black quartz, judge my vow 0123");

QString artefactDir() {
    const QString dir = QStringLiteral(LINTRA_TEST_OUTPUT_DIR);
    QDir().mkpath(dir);
    return dir;
}

using test::Drawn;
using test::drawnBy;

// The white fill is needed: a new QImage holds undefined pixels, and comparing two pictures would
// mean nothing. The default height of 56 is also the row height of the sheet of faces.
QImage render(const QFont& font, const QString& text, QSize size = {1300, 56}) {
    QImage img(size, QImage::Format_ARGB32);
    img.fill(Qt::white);
    QPainter p(&img);
    p.setFont(font);
    p.setPen(Qt::black);
    p.drawText(QRect(QPoint(8, 0), size), Qt::AlignVCenter | Qt::AlignLeft, text);
    return img;
}

class DisplayFaces : public test::WithShippedFonts {};

TEST_F(DisplayFaces, TheBuildTreesProgramsFindTheShippedFonts) {
    // Canonical paths have links and dots resolved, so two spellings of one folder compare equal.
    EXPECT_EQ(QDir(defaultShippedFontDir()).canonicalPath(), QDir(QStringLiteral(LINTRA_SHIPPED_FONTS_DIR)).canonicalPath());
}

TEST_F(DisplayFaces, EveryFaceIsDrawnInItsOwnFamilyAndLooksItsOwn) {
    struct Face {
        QString name;
        QFont font;
        QString drawnFamily;  // the family whose glyphs must draw it
    };
    std::vector<Face> faces;
    for (DisplayFace f : kAllDisplayFaces) {
        const TextStyle style = AppTextStyles::displayFace(f, Qt::black, 30);
        const QString family = AppTextStyles::displayFaceFamily(f);
        const QString standIn = shippedStandInFor(family);
        faces.push_back({family, style.font, standIn.isEmpty() ? family : standIn});
    }
    faces.push_back({QStringLiteral("message input"), AppTextStyles::messageInput(Qt::black, 30).font,
                     QStringLiteral("Montserrat Alternates")});

    // The look a face must not have. Qt replaces an unknown family without an error, so a picture
    // equal to this one shows that the face was not used.
    QFont fallback(QStringLiteral("DejaVu Sans"));
    fallback.setPixelSize(30);
    const QImage plain = render(fallback, kSample);
    QImage sheet(1300, 56 * int(faces.size()), QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter sheetPainter(&sheet);
    int row = 0;
    for (const Face& f : faces) {
        QFont font = f.font;
        // The comparison picture was drawn at 30 pixels, so each face is brought to that size
        // whatever its style asked for.
        font.setPixelSize(30);
        const Drawn d = drawnBy(font, kSample);
        // Files cut from a variable font may register "Outfit Thin" for Outfit.
        ASSERT_EQ(d.families.size(), 1) << f.name.toStdString();
        EXPECT_TRUE(d.families[0].startsWith(f.drawnFamily, Qt::CaseInsensitive))
            << f.name.toStdString() << " drawn in " << d.families[0].toStdString();
        EXPECT_FALSE(d.missing) << f.name.toStdString();
        const QImage img = render(font, kSample);
        EXPECT_NE(img, plain) << f.name.toStdString() << " looks like the fallback family";
        sheetPainter.drawImage(0, 56 * row++, img);
    }
    // Ends the painting before the image is written out.
    sheetPainter.end();
    EXPECT_TRUE(sheet.save(artefactDir() + QStringLiteral("/display_faces.png")));
}

TEST_F(DisplayFaces, SingleWeightFacesIgnoreTheWeightOthersKeepIt) {
    // Weight 700 is asked for each time. The first two faces answer 400, the one weight they have,
    // while Lora keeps 700.
    EXPECT_EQ(AppTextStyles::displayFace(DisplayFace::bangers, Qt::black, 20, 700).weight, 400);
    EXPECT_EQ(AppTextStyles::displayFace(DisplayFace::topazA500, Qt::black, 20, 700).weight, 400);
    EXPECT_EQ(AppTextStyles::displayFace(DisplayFace::lora, Qt::black, 20, 700).weight, 700);
    // A shipped weight is drawn from its own file, not made bold by the renderer.
    QFont bold = AppTextStyles::displayFace(DisplayFace::outfit, Qt::black, 30, 700).font;
    QFont regular = AppTextStyles::displayFace(DisplayFace::outfit, Qt::black, 30, 400).font;
    // A bold made by the renderer would start from the regular file and carry its style name, so
    // two different names show two different fonts.
    EXPECT_NE(QRawFont::fromFont(bold).styleName(), QRawFont::fromFont(regular).styleName());
}

// Every symbol the shell and the column chrome name, by code point.
TEST_F(DisplayFaces, TheSymbolFontHasEveryNamedIcon) {
    // The codes lie in Unicode's private use area, where a font gives its own meaning to each
    // code, so another font's glyph for the same code would be a different picture or none. Each
    // fits in one QChar.
    const struct {
        const char* name;
        char16_t code;
    } icons[] = {{"menu", 0xe5d2},          {"close", 0xe5cd},      {"history", 0xe889},   {"summarize", 0xf071},
                 {"settings", 0xe8b8},      {"info", 0xe88e},       {"slideshow", 0xe41b}, {"open_in_new", 0xe89e},
                 {"auto_awesome", 0xe65f},  {"arrow_forward", 0xe5c8}, {"screen_rotation", 0xe1c1},
                 {"add column", 0xf424},    {"detection level", 0xe31d}, {"cut activation", 0xe14e},
                 {"minimum length", 0xe425}, {"auto-speak", 0xe050}, {"flip", 0xe3e8},       {"rotate", 0xe41a},
                 {"text box", 0xe745},      {"line spacing", 0xe240}, {"remove", 0xe92e},   {"reset", 0xf053}};
    QFont font(AppTextStyles::iconFontFamily());
    font.setPixelSize(40);
    font.setWeight(QFont::Light);
    const QRawFont raw = QRawFont::fromFont(font);
    // QRawFont resolves to some other family when the asked one is absent; the checks below would
    // then describe the wrong font.
    ASSERT_EQ(raw.familyName(), AppTextStyles::iconFontFamily());
    const int perRow = 11;
    // The division rounds up to whole rows: 22 icons at 11 a row give (22 + 10) / 11 = 2 rows,
    // while a 23rd icon would open a third.
    QImage sheet(60 * perRow, 60 * ((std::size(icons) + perRow - 1) / perRow), QImage::Format_ARGB32);
    sheet.fill(Qt::white);
    QPainter p(&sheet);
    p.setFont(font);
    p.setPen(Qt::black);
    int i = 0;
    for (const auto& icon : icons) {
        // Asks the font's own character map. The drawnBy check alone would also accept a glyph
        // taken from a fallback family.
        EXPECT_TRUE(raw.supportsCharacter(QChar(icon.code))) << icon.name;
        const Drawn d = drawnBy(font, QString(QChar(icon.code)));
        EXPECT_FALSE(d.missing) << icon.name;
        p.drawText(QRect(60 * (i % perRow), 60 * (i / perRow), 60, 60), Qt::AlignCenter, QString(QChar(icon.code)));
        ++i;
    }
    p.end();
    EXPECT_TRUE(sheet.save(artefactDir() + QStringLiteral("/icons.png")));
}

// Loads the one catalog entry from `folder` through a font service of its own (whose workers
// check it ahead of the load when asked): whether it loaded, and the warnings it logged meanwhile.
std::pair<bool, QStringList> loadFrom(const QString& folder, const FontCatalogEntry& entry, bool checkedAhead = false) {
    test::TestEngine e;
    QTemporaryDir logs;
    // Waits until the log has started, so the subscriber added next sees only what comes
    // afterwards. The log files go to a temporary folder that is removed on return.
    QCoro::waitFor(appLog(e.container).init(QStringLiteral("fonts"), LogLevel::trace, {}, logs.path()));
    QStringList warnings;
    appLog(e.container).subscribe([&](const LogRecord& r) {
        // Only records of exactly the warn level are gathered; the callers compare their number,
        // so a second warning for the same file would fail them.
        if (r.level == LogLevel::warn) warnings << r.message;
    });
    FontLoadingConfig config;
    config.shippedDir = folder;
    // With a catalog of one entry the service has no other file to turn to, so the result speaks
    // for this file alone.
    config.catalog = FontCatalog({entry});
    FontService service(config, appLog(e.container).get(QStringLiteral("ui.fonts")));
    if (checkedAhead) service.checkAhead();
    const bool loaded = service.loadCached(entry.family);
    return {loaded, warnings};
}

// A shipped file whose bytes differ from the catalog by one byte is never loaded, and says why.
TEST_F(DisplayFaces, AShippedFileWithOneByteChangedIsRefused) {
    FontCatalogEntry entry;
    // Keeps the last entry of the family. With no entry at all the default one remains, which the
    // assertion on its file name catches.
    for (const auto& e : builtInFontCatalog().forFamily(QStringLiteral("Bangers"))) entry = e;
    ASSERT_FALSE(entry.file.isEmpty());
    QFile original(QDir(QStringLiteral(LINTRA_SHIPPED_FONTS_DIR)).filePath(entry.file));
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    QByteArray bytes = original.readAll();

    // The unchanged copy goes first as the control: it shows that the folder and the catalog entry
    // work, so the later refusal can only come from the changed byte.
    for (bool corrupt : {false, true}) {
        QTemporaryDir dir;
        // The catalog's file name may include a folder, which must exist before the file can be
        // opened for writing.
        QDir().mkpath(QFileInfo(dir.filePath(entry.file)).path());
        QByteArray copy = bytes;
        // Flips the lowest bit of the middle byte, for example 0x41 to 0x40. The length stays the
        // same, so only the digest can tell the copies apart.
        if (corrupt) copy[copy.size() / 2] = char(copy[copy.size() / 2] ^ 0x01);
        QFile out(dir.filePath(entry.file));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(copy);
        // Closing writes out what is still buffered; the service opens the file by its path and
        // would otherwise read a short one.
        out.close();

        const auto [loaded, warnings] = loadFrom(dir.path(), entry);
        EXPECT_EQ(loaded, !corrupt);
        if (corrupt) {
            ASSERT_EQ(warnings.size(), 1);
            EXPECT_TRUE(warnings[0].contains(QStringLiteral("refused"))) << warnings[0].toStdString();
            EXPECT_TRUE(warnings[0].contains(QStringLiteral("SHA-256"))) << warnings[0].toStdString();
            EXPECT_TRUE(warnings[0].contains(entry.file)) << warnings[0].toStdString();
        } else {
            EXPECT_TRUE(warnings.isEmpty());
        }
    }
}

// The build unpacks each shipped WOFF2 file once; the unpacked file is loaded only with the
// length and digest the build recorded, else the packed file (checked against the catalog) is.
TEST_F(DisplayFaces, TheUnpackedCopyIsLoadedOnlyWithTheBuildsDigest) {
    FontCatalogEntry entry;
    for (const auto& e : builtInFontCatalog().forFamily(QStringLiteral("Bangers"))) entry = e;
    ASSERT_FALSE(entry.file.isEmpty());
    const auto& unpacked = unpackedShippedFonts();
    // An unpacked file is matched to its catalog entry by the digest of the packed file it was
    // made from, not by name.
    const auto row = std::find_if(unpacked.begin(), unpacked.end(), [&](const UnpackedFont& u) { return entry.sha256 == u.packedSha256; });
    ASSERT_NE(row, unpacked.end()) << "the build unpacked no copy of " << entry.file.toStdString();
    const QString unpackedFile = QString::fromUtf8(row->file);
    // Uses EXPECT because a gtest ASSERT returns without a value, which a lambda returning bytes
    // cannot do. A file that does not open yields empty bytes and a recorded failure.
    auto bytesOf = [](const QString& path) {
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << path.toStdString();
        return f.readAll();
    };
    const QDir shipped(QStringLiteral(LINTRA_SHIPPED_FONTS_DIR));
    const QByteArray packed = bytesOf(shipped.filePath(entry.file));
    const QByteArray plain = bytesOf(shipped.filePath(unpackedFile));
    // Confirms that the build's record describes the file on disk, since the cases below start
    // from these bytes.
    EXPECT_EQ(plain.size(), row->length);
    EXPECT_EQ(plain.left(4), QByteArray("\x00\x01\x00\x00", 4));  // a plain TrueType file, not "wOF2"

    // The first case has no packed file, so success proves that the unpacked one was used. In the
    // second the packed file saves the load but the refusal is still logged. In the third nothing
    // usable is left.
    const struct {
        const char* what;
        bool withPacked;
        bool corruptUnpacked;
        bool loads;
        const char* warning;  // empty: none
    } cases[] = {
        {"the unpacked copy alone", false, false, true, ""},
        {"a changed unpacked copy beside the packed file", true, true, true, "unpacked font file refused"},
        {"a changed unpacked copy alone", false, true, false, "unpacked font file refused"},
    };
    for (const auto& k : cases) {
        // Both ways must end alike: a refusal found by the check ahead is still logged exactly
        // once, not again at the load.
        for (bool ahead : {false, true}) {
            SCOPED_TRACE(std::string(k.what) + (ahead ? ", checked ahead" : ""));
            QTemporaryDir dir;
            // A failed ASSERT in here leaves only the lambda, not the test. The file is closed,
            // and so written out, when the lambda returns.
            auto put = [&](const QString& file, QByteArray bytes) {
                QDir().mkpath(QFileInfo(dir.filePath(file)).path());
                QFile out(dir.filePath(file));
                ASSERT_TRUE(out.open(QIODevice::WriteOnly));
                out.write(bytes);
            };
            QByteArray copy = plain;
            if (k.corruptUnpacked) copy[copy.size() / 2] = char(copy[copy.size() / 2] ^ 0x01);
            put(unpackedFile, copy);
            if (k.withPacked) put(entry.file, packed);

            const auto [loaded, warnings] = loadFrom(dir.path(), entry, ahead);
            EXPECT_EQ(loaded, k.loads);
            // Looks at the first character: an empty text starts with the terminating zero and
            // means that no warning may be logged.
            if (*k.warning) {
                ASSERT_EQ(warnings.size(), 1);
                EXPECT_TRUE(warnings[0].contains(QLatin1String(k.warning))) << warnings[0].toStdString();
                EXPECT_TRUE(warnings[0].contains(unpackedFile)) << warnings[0].toStdString();
            } else {
                EXPECT_TRUE(warnings.isEmpty()) << warnings.join(u'\n').toStdString();
            }
        }
    }
}

}  // namespace
}  // namespace lintra

namespace lintra {
namespace {

// The boot loads what the first screen draws at once (the message input's face, the interface's),
// checks the other families' files meanwhile, and loads every one of them before the first screen
// is built: a font added once windows draw drops the font caches they draw from. The screen hears
// of them at most once.
TEST(FirstScreenFonts, TheFirstScreensFamiliesComeFirstAndEveryOtherBeforeTheScreen) {
    // This test has no fixture to start the application, and Qt's font database needs one.
    test::guiApp();
    // The display faces this build has files of: what a boot that loads everything loads.
    test::TestEngine everything;
    configureFontLoading(everything.container, QString());
    QStringList shipped;
    for (DisplayFace f : kAllDisplayFaces)
        if (everything.container.read(fontServiceProvider).isLoaded(AppTextStyles::displayFaceFamily(f)))
            shipped << AppTextStyles::displayFaceFamily(f);
    // A short or empty list would let the loops below pass without having checked much.
    ASSERT_GE(shipped.size(), 5);

    test::TestEngine e;
    configureFontLoading(e.container, QString(), std::nullopt, FontLoadScope::firstScreen);
    // Asks the second engine's service, whose answers must not be swayed by the fonts that the
    // first engine loaded in the same process.
    FontService& fonts = e.container.read(fontServiceProvider);
    EXPECT_FALSE(fonts.isLoaded(AppTextStyles::iconFontFamily()));
    EXPECT_TRUE(fonts.isLoaded(QStringLiteral("Montserrat Alternates")));
    for (const QString& family : shipped) EXPECT_FALSE(fonts.isLoaded(family)) << "loaded with the first screen's: " << family.toStdString();

    int announced = 0;
    // The context object of the connection. It is declared after the counter and so destroyed
    // before it, which ends the connection while the counter still exists.
    QObject watch;
    QObject::connect(qGuiApp, &QGuiApplication::fontDatabaseChanged, &watch, [&] { ++announced; });
    loadEveryFont(e.container);
    EXPECT_TRUE(fonts.isLoaded(AppTextStyles::iconFontFamily()));
    for (const QString& family : shipped) EXPECT_TRUE(fonts.isLoaded(family)) << "not loaded: " << family.toStdString();
    // The families must be added as one batch: a signal for each would make the screen lay out its
    // texts again and again. No signal at all is accepted too.
    EXPECT_LE(announced, 1);
}

}  // namespace
}  // namespace lintra
