// A first start's fonts: the welcome page draws no icon, so the icon font comes in only after its
// first frame. The rails built once the device is signed in must still draw their icons from that
// font, not as letters or empty boxes from a stand-in. Each case starts with no font of the
// application's in the process, as a fresh start does, so it runs in a program of its own.
#include "tests/app/app_shell/shell_scene.h"

#include "app/infrastructure/fonts/font_service.h"
#include "app/infrastructure/fonts/unpacked_fonts.h"
#include "platform/toolkit_engine/render_thread_fonts.h"

#include <QDir>
#include <QFontDatabase>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRawFont>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Lintra_ShellPlugin)

namespace lintra::test {
namespace {

// The pixels of `box` far from its corner's colour, as a mask cropped to where they lie.
QImage inkIn(const QImage& image, QRect box) {
    box &= image.rect();
    const QColor ground = image.pixelColor(box.topLeft());
    QRect bounds;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) + std::abs(c.blue() - ground.blue()) > 150)
                bounds |= QRect(x, y, 1, 1);
        }
    QImage mask(bounds.size().expandedTo({1, 1}), QImage::Format_Grayscale8);
    mask.fill(0);
    for (int y = bounds.top(); y <= bounds.bottom(); ++y)
        for (int x = bounds.left(); x <= bounds.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) + std::abs(c.blue() - ground.blue()) > 150)
                mask.setPixel(x - bounds.left(), y - bounds.top(), 255);
        }
    return bounds.isEmpty() ? QImage() : mask;
}

// How much two masks laid on each other by their top-left corners share: 1 is the same shape.
double overlap(const QImage& a, const QImage& b) {
    if (a.isNull() || b.isNull()) return 0;
    int both = 0, either = 0;
    const QSize size = a.size().expandedTo(b.size());
    for (int y = 0; y < size.height(); ++y)
        for (int x = 0; x < size.width(); ++x) {
            const bool inA = a.rect().contains(x, y) && qGray(a.pixel(x, y)) > 0;
            const bool inB = b.rect().contains(x, y) && qGray(b.pixel(x, y)) > 0;
            both += inA && inB;
            either += inA || inB;
        }
    return either ? double(both) / either : 0;
}

// `text` painted in white on black straight from the shipped file of `family` at `weight`, not
// through the font database the screen draws from.
QImage paintedFromFile(Container& c, const QString& family, int weight, const QString& text, double pixelSize) {
    const FontLoadingConfig& config = c.read(fontServiceProvider).config();
    for (const FontCatalogEntry& e : config.catalog.forFamily(family)) {
        if (e.weight != weight || e.italic) continue;
        for (const UnpackedFont& u : unpackedShippedFonts()) {
            if (e.sha256 != QLatin1String(u.packedSha256)) continue;
            const QRawFont font(QDir(config.shippedDir).filePath(QString::fromUtf8(u.file)), pixelSize);
            if (!font.isValid()) return {};
            const QList<quint32> glyphs = font.glyphIndexesForString(text);
            if (glyphs.size() != 1 || glyphs[0] == 0) return {};
            QPainterPath path = font.pathForGlyph(glyphs[0]);
            const QRectF at = path.boundingRect();
            QImage image(at.size().toSize() + QSize(8, 8), QImage::Format_RGB32);
            image.fill(Qt::black);
            QPainter p(&image);
            p.setRenderHint(QPainter::Antialiasing);
            p.translate(4 - at.left(), 4 - at.top());
            p.fillPath(path, Qt::white);
            return image;
        }
    }
    return {};
}

Settings threeColumns() {
    Settings s = withLiveColumns(3);
    s.theme = QStringLiteral("dark");
    return s;
}

struct SignInCase {
    const char* name;
    // The device is signed in before the first frame is out (a pass handed in at once) or after it.
    bool beforeFirstFrame;
};

class ShellFirstStart : public ::testing::TestWithParam<SignInCase> {
protected:
    void SetUp() override {
        guiApp();
        QFontDatabase::removeAllApplicationFonts();
        driver.install();
    }
    void TearDown() override { driver.uninstall(); }
    VirtualAnimationDriver driver;
};

TEST_P(ShellFirstStart, TheRailsIconsAreTheIconFontsGlyphs) {
    const SignInCase& c = GetParam();
    // As a start: every family in before the first screen is built.
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::notReady, &driver);
    // As every window of a start: no glyph-cache rebuild when a font comes in.
    keepGlyphCachesAcrossFontChanges(*s.view);
    ASSERT_TRUE(s.shown(s.find("onboarding")));
    // The pointer away from the rails: no tooltip over an icon.
    QTest::mouseMove(s.view.get(), QPoint(640, 400));
    auto signIn = [&] { s.env.c.read(provisioningStatusProvider).set(ProvisioningStatus::ready); };
    if (c.beforeFirstFrame) signIn();
    s.render();
    s.settle(100);
    if (!c.beforeFirstFrame) signIn();
    ASSERT_TRUE(s.waitForBody());
    QTest::mouseMove(s.view.get(), QPoint(640, 400));
    s.settle(1500);
    const QImage frame = s.view->grabWindow();
    QDir().mkpath(QStringLiteral(LINTRA_TEST_OUTPUT_DIR));
    frame.save(QStringLiteral(LINTRA_TEST_OUTPUT_DIR "/first_start_%1.png").arg(QLatin1String(c.name)));

    for (const char* name : {"rail-settings", "rail-summary", "focus-enter", "add-column"}) {
        QQuickItem* icon = s.find(QString::fromLatin1(name) + QStringLiteral("-icon"));
        ASSERT_NE(icon, nullptr) << name;
        const QString glyph = icon->property("text").toString();
        const QFont font = icon->property("font").value<QFont>();
        const QImage own = paintedFromFile(s.env.c, font.family(), font.weight(), glyph, font.pixelSize());
        ASSERT_FALSE(own.isNull()) << name << ": the icon font's file does not draw it";
        const QImage drawn = inkIn(frame, icon->mapRectToScene(QRectF(0, 0, icon->width(), icon->height())).toRect());
        const QImage ownInk = inkIn(own, own.rect());
        // The fault this guards against draws a stand-in's letters or its empty box: the same
        // place with a letter of the interface's face is a shape apart from the icon's.
        QImage letter(own.size() * 2, QImage::Format_RGB32);
        letter.fill(Qt::black);
        {
            QPainter p(&letter);
            QFont face(QStringLiteral("Montserrat Alternates"));
            face.setPixelSize(font.pixelSize());
            p.setFont(face);
            p.setPen(Qt::white);
            p.drawText(letter.rect(), Qt::AlignCenter, QStringLiteral("s"));
        }
        // The line between them is the same for both: a distance-field glyph (OpenGL) keeps to its
        // outline less closely than a painted one, and a stand-in's box comes nowhere near it.
        ASSERT_LT(overlap(ownInk, inkIn(letter, letter.rect())), 0.5) << name << ": the measure tells no letter from the icon";
        EXPECT_GT(overlap(drawn, ownInk), 0.5) << name << ": not drawn as the icon font's glyph";
        EXPECT_LE(std::abs(drawn.width() - ownInk.width()), 3) << name;
        EXPECT_LE(std::abs(drawn.height() - ownInk.height()), 3) << name;
    }
}

INSTANTIATE_TEST_SUITE_P(SignIns, ShellFirstStart,
                         ::testing::Values(SignInCase{"signed_in_before_the_first_frame", true},
                                           SignInCase{"signed_in_after_the_first_frame", false}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace lintra::test
