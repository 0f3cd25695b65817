// The onboarding page offscreen in virtual time: it starts on studio and changes by itself, a
// touch holds it, the style menu lists and switches the nine styles, the invite's QR code reads
// back as the install address, and every style is rendered to PNG at two moments.
#include "app/design/qml/design_bridge.h"
#include "app/design/text/app_text_styles.h"
#include "app/features/onboarding/core/onboarding_timeline.h"
#include "app/features/onboarding/ui/onboarding_items.h"
#include "app/features/onboarding/ui/onboarding_page_model.h"
#include "app/infrastructure/fonts/cut_faces.h"
#include "app/infrastructure/gateway/config/provisioning_store.h"
#include "platform/motion/reduced_motion.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/window_test_support.h"
#include "app/i18n/locale_resolution.h"
#include "app/i18n/locale_settings.h"
#include "app/i18n/strings.h"
#include "tests/support/mirror_test_support.h"
#include "tests/support/quick_test_support.h"

#include <QAnimationDriver>
#include <QDir>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickView>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#define ZX_USE_UTF8 1
#include <ZXing/ReadBarcode.h>

#include <QAccessible>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QRawFont>
#include <QTextLayout>
#include <QRegularExpression>
#include <QPainter>
#include <QSet>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Lintra_OnboardingPlugin)

namespace lintra {
namespace {

using Frames = test::SteppedAnimationDriver;

std::string decodeQr(const QImage& source) {
    const QImage img = source.convertToFormat(QImage::Format_Grayscale8);
    ZXing::ImageView view(img.constBits(), img.width(), img.height(), ZXing::ImageFormat::Lum, int(img.bytesPerLine()));
    ZXing::DecodeHints hints;
    hints.setFormats(ZXing::BarcodeFormat::QRCode);
    const auto result = ZXing::ReadBarcode(view, hints);
    return result.isValid() ? result.text() : std::string();
}

class OnboardingPage : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        test::guiApp();
        static Frames* frames = [] {
            auto* f = new Frames;
            f->install();
            return f;
        }();
        frames_ = frames;
    }

    void load(bool showInvite = false, std::optional<QString> passName = std::nullopt, QSize size = {1280, 800}) {
        if (passName) {
            engine.overrideWith(provisioningProvider, [passName](Container&) -> std::unique_ptr<ProvisioningStore> {
                return std::make_unique<MapProvisioningStore>(
                    QVariantMap{{QStringLiteral("vexa_backend"), QVariantMap{{QStringLiteral("pass_name"), *passName}}}});
            });
        }
        engine.overrideWith(reducedMotionProvider, [this](Container&) {
            auto source = std::make_unique<SimulatedMotionSource>();
            desktop = source.get();
            return std::make_unique<ReducedMotion>(std::move(source));
        });
        configureFontLoading(engine, QString());
        view = std::make_unique<QQuickView>();
        attachDesignEngine(*view->engine(), engine);
        view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
        view->setInitialProperties({{QStringLiteral("ctaLabel"), QStringLiteral("Get started with QR")},
                                    {QStringLiteral("showInvite"), showInvite}});
        view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Lintra/Onboarding/OnboardingPage.qml")));
        ASSERT_EQ(view->status(), QQuickView::Ready) << view->errors().value(0).toString().toStdString();
        test::showActive(*view);
        model = view->rootObject()->property("pageModel").value<OnboardingPageModel*>();
        ASSERT_NE(model, nullptr);
        settle(0);
    }
    ~OnboardingPage() override { view.reset(); }

    void settle(int ms) {
        for (int done = 0;; done += 16) {
            QCoreApplication::processEvents();
            frames_->step(16);
            sched.advance(std::min(16, std::max(ms - done, 0)));
            QCoreApplication::processEvents();
            if (done >= ms) break;
        }
    }
    QQuickItem* find(const QString& name) const { return test::findItem(view->rootObject(), name); }
    QPoint centreOf(QQuickItem* item) const { return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint(); }
    void click(QPoint at) {
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
    }
    QString style() const { return model->style(); }

    static inline Frames* frames_ = nullptr;
    test::FakeScheduler sched;
    Container engine{sched};
    std::unique_ptr<QQuickView> view;
    OnboardingPageModel* model = nullptr;
    SimulatedMotionSource* desktop = nullptr;
};

TEST_F(OnboardingPage, FreshPageTypesTheGreetingAndTurnsWarmAfterFifteenSeconds) {
    load();
    EXPECT_EQ(style(), QStringLiteral("studio"));
    QQuickItem* greeting = find(QStringLiteral("onboarding-greeting"));
    ASSERT_NE(greeting, nullptr);
    settle(100);
    const QString typing = greeting->property("text").toString();
    EXPECT_FALSE(typing.isEmpty());
    EXPECT_LT(typing.size(), QStringLiteral("Welcome to").size());
    settle(500);
    EXPECT_EQ(greeting->property("text").toString(), QStringLiteral("Welcome to"));
    settle(16000 - 600);
    EXPECT_EQ(style(), QStringLiteral("warm"));
    EXPECT_NE(find(QStringLiteral("warm-proof-layer")), nullptr);
    // The card reads the greeting out whole, whatever is typed.
    EXPECT_FALSE(greeting->parentItem()->property("visible").isNull());
}

TEST_F(OnboardingPage, ATouchHoldsTheStyleForFifteenSeconds) {
    load();
    settle(10000);
    click(QPoint(640, 400));  // on the card; the hold runs to 25 s
    settle(14000);
    EXPECT_EQ(style(), QStringLiteral("studio"));
    settle(1600);
    EXPECT_EQ(style(), QStringLiteral("warm"));
}

TEST_F(OnboardingPage, StyleMenuListsTheNineStylesAndSwitches) {
    load();
    click(centreOf(find(QStringLiteral("onboarding-menu-opener"))));
    settle(16);
    ASSERT_TRUE(model->menuOpen());
    QStringList labels;
    for (int i = 0; i < 9; ++i) {
        QQuickItem* row = find(QStringLiteral("style-row-%1").arg(i));
        ASSERT_NE(row, nullptr);
        EXPECT_TRUE(row->isVisible());
        labels << row->property("modelData").toString();
    }
    EXPECT_EQ(labels, (QStringList{"Studio", "Warm", "Elegant", "Swiss", "Synth", "Manga", "Kids", "8-Bit", "A500"}));
    EXPECT_TRUE(find(QStringLiteral("style-row-0"))->property("selected").toBool());
    click(centreOf(find(QStringLiteral("style-row-5"))));
    settle(600);
    EXPECT_FALSE(model->menuOpen());
    EXPECT_EQ(style(), QStringLiteral("manga"));
    EXPECT_NE(find(QStringLiteral("manga-sfx-layer")), nullptr);
    // A tap outside closes the menu without a pick.
    click(centreOf(find(QStringLiteral("onboarding-menu-opener"))));
    settle(16);
    ASSERT_TRUE(model->menuOpen());
    click(QPoint(1000, 600));
    settle(16);
    EXPECT_FALSE(model->menuOpen());
    EXPECT_EQ(style(), QStringLiteral("manga"));
}

TEST_F(OnboardingPage, InviteQrReadsBackAsTheInstallAddressWithTheChannel) {
    load(true, QStringLiteral("  Team-East_2 "), {1280, 1500});
    QQuickItem* qr = find(QStringLiteral("onboarding-invite-qr"));
    ASSERT_NE(qr, nullptr);
    ASSERT_TRUE(qr->isVisible());
    EXPECT_TRUE(model->inviteUri().toString().endsWith(QStringLiteral("/?ch=team-east_2")));
    auto* code = qobject_cast<OnboardingQrItem*>(qr);
    ASSERT_NE(code, nullptr);
    // Drawn on its own, at its page size and larger.
    for (int side : {148, 400}) {
        QImage img(side, side, QImage::Format_ARGB32);
        img.fill(Qt::white);
        QPainter p(&img);
        code->setSize(QSizeF(side, side));
        code->paint(&p);
        p.end();
        EXPECT_EQ(decodeQr(img), model->inviteUri().toString().toStdString()) << side;
    }
    // And as the window shows it.
    const QImage shot = view->grabWindow();
    const QRectF r = qr->mapRectToScene(QRectF(-12, -12, qr->width() + 24, qr->height() + 24));
    EXPECT_EQ(decodeQr(shot.copy(r.toRect())), model->inviteUri().toString().toStdString());
    EXPECT_EQ(find(QStringLiteral("onboarding-invite-link"))->property("text").toString(), model->inviteShown());
    EXPECT_FALSE(find(QStringLiteral("onboarding-sign-in-hint"))->isVisible());
}

TEST_F(OnboardingPage, ReducedMotionKeepsTheStyleAndIgnoresMangaTaps) {
    load();
    view->rootObject()->setProperty("reducedMotion", true);
    settle(20000);
    EXPECT_EQ(style(), QStringLiteral("studio"));
    model->pick(5);
    settle(16);
    EXPECT_EQ(style(), QStringLiteral("manga"));  // at once, without a fade
    auto* manga = qobject_cast<MangaSfxItem*>(find(QStringLiteral("manga-sfx-layer")));
    ASSERT_NE(manga, nullptr);
    for (int i = 0; i < 20; ++i) click(QPoint(300 + 20 * i, 500));
    settle(100);
    EXPECT_EQ(manga->popCount(), 0);
}

TEST(SynthDeckState, SweepsUntilHeldAndRestsAtOneHundredWithoutMotion) {
    SynthDeckState deck;
    EXPECT_EQ(deck.amp(), 100);
    EXPECT_EQ(deck.speed(), 50);
    double lo = 1e9, hi = -1e9;
    for (int i = 0; i < 200; ++i) {
        deck.step(0.016);
        lo = std::min(lo, deck.amp());
        hi = std::max(hi, deck.amp());
    }
    EXPECT_NEAR(lo, 50, 1);
    EXPECT_NEAR(hi, 150, 1);
    deck.ampDragStart();
    deck.dragAmp(500, 120);  // right of the track: the top
    deck.step(0.016);
    EXPECT_EQ(deck.amp(), 200);
    deck.ampDragEnd();
    deck.setReducedMotion(true);
    EXPECT_EQ(deck.amp(), 100);
    for (int i = 0; i < 50; ++i) deck.step(0.016);
    EXPECT_EQ(deck.amp(), 100);
    deck.dragAmp(10, 120);  // by hand it still moves, and stays where it is left
    deck.step(0.016);
    EXPECT_EQ(deck.amp(), 0);
    deck.dragSpeed(60, 120);
    EXPECT_EQ(deck.speed(), 50);
}

TEST_F(OnboardingPage, SynthStyleFeedsTheDeckIntoTheWave) {
    load();
    model->pick(4);
    settle(700);
    ASSERT_EQ(style(), QStringLiteral("synth"));
    auto* wave = qobject_cast<OnboardingWaveItem*>(find(QStringLiteral("onboarding-wave")));
    ASSERT_NE(wave, nullptr);
    ASSERT_NE(find(QStringLiteral("synth-deck")), nullptr);
    EXPECT_TRUE(wave->useSpeed());
    EXPECT_DOUBLE_EQ(wave->speed(), 0.5);
    settle(300);
    EXPECT_NE(wave->gain(), 1.0);  // the sweep drives the amplitude
    EXPECT_GE(wave->gain(), 0.5);
    EXPECT_LE(wave->gain(), 1.5);
}

// Every style at two moments, for a person to look at.
TEST_F(OnboardingPage, RendersEveryStyle) {
    load();
    QDir().mkpath(QStringLiteral(LINTRA_ONBOARDING_ARTEFACTS));
    const QStringList keys = {"studio", "warm", "elegant", "swiss", "synth", "manga", "kids", "eightBit", "a500"};
    for (int i = 0; i < 9; ++i) {
        model->pick(i);
        settle(700);
        ASSERT_EQ(style(), keys[i]);
        for (const char* moment : {"a", "b"}) {
            const QImage shot = view->grabWindow();
            // Not one flat colour.
            QSet<QRgb> colours;
            for (int y = 0; y < shot.height(); y += 8)
                for (int x = 0; x < shot.width(); x += 8) colours.insert(shot.pixel(x, y));
            EXPECT_GT(colours.size(), 8) << keys[i].toStdString();
            shot.save(QStringLiteral(LINTRA_ONBOARDING_ARTEFACTS "/%1-%2.png").arg(keys[i], QLatin1String(moment)));
            settle(1200);
        }
    }
}

// The wave's first picture is drawn on a worker while the page is built. The first frame takes it
// where nothing it was drawn from has changed since, and it is the very picture the frame would
// have drawn itself; a wave stepped in between is drawn afresh.
TEST(OnboardingWave, TheFirstPictureDrawnAheadIsTheOneTheFrameWouldDraw) {
    test::guiApp();
    struct Case {
        const char* what;
        double stepBeforeTheFirstFrame;
        int takenAhead;
    } cases[] = {{"nothing changed", 0, 1}, {"stepped before the first frame", 0.5, 0}};
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        QQuickView view;
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.setColor(Qt::black);
        const QString page = QStringLiteral("import QtQuick\nimport Lintra.Onboarding\n"
                                            "Item { width: 700; height: 140\n"
                                            "  OnboardingWaveItem { objectName: \"wave\"; x: 30; y: 20; width: 640; height: 96; style: \"studio\" } }");
        view.setSource(QUrl::fromEncoded("data:text/plain;charset=utf-8," + QUrl::toPercentEncoding(page)));
        ASSERT_EQ(view.status(), QQuickView::Ready) << view.errors().value(0).toString().toStdString();
        auto* wave = view.rootObject()->findChild<OnboardingWaveItem*>(QStringLiteral("wave"));
        ASSERT_NE(wave, nullptr);
        if (k.stepBeforeTheFirstFrame > 0) wave->step(k.stepBeforeTheFirstFrame);
        test::showActive(view);
        const QImage first = view.grabWindow();
        // The software renderer paints into a picture of its own kind: nothing is drawn ahead for it.
        const bool intoAnImage = view.rendererInterface()->graphicsApi() != QSGRendererInterface::Software;
        EXPECT_EQ(wave->picturesTakenAsDrawnAhead(), intoAnImage ? k.takenAhead : 0);
        // The same state drawn once more, in place.
        wave->update();
        const QImage inPlace = view.grabWindow();
        EXPECT_EQ(wave->picturesTakenAsDrawnAhead(), intoAnImage ? k.takenAhead : 0);
        ASSERT_FALSE(first.isNull());
        EXPECT_EQ(first, inPlace);
        // A wave, not a flat ground.
        QSet<QRgb> colours;
        for (int x = 30; x < 670; x += 4) colours.insert(first.pixel(x, 68));
        EXPECT_GT(colours.size(), 4);
    }
}

// The families a text's glyphs come from, as the font lays it out; of a text item, as its font
// lays out its text.
QStringList familiesDrawing(const QFont& font, const QString& text) {
    QTextLayout layout(text, font);
    layout.beginLayout();
    layout.createLine();
    layout.endLayout();
    QStringList out;
    for (const QGlyphRun& run : layout.glyphRuns()) out << run.rawFont().familyName();
    return out;
}

QStringList familiesDrawing(const QQuickItem* text) {
    return familiesDrawing(text->property("font").value<QFont>(), text->property("text").toString());
}

// Each CJK greeting draws from the face the build cut for it, in its own language's forms, pixel
// for pixel as the system face of those forms draws it in the same place; the greeting's name for
// a screen reader is its text. Each greeting is saved for a person to look at.
struct CjkGreeting {
    int index;
    const char* text;
    const char* cut;
    const char* system;
    const char* png;
};

void PrintTo(const CjkGreeting& c, std::ostream* os) { *os << c.png; }

class OnboardingCjkGreeting : public OnboardingPage, public ::testing::WithParamInterface<CjkGreeting> {};

TEST_P(OnboardingCjkGreeting, DrawsFromItsCutFaceAsTheSystemFaceOfItsFormsDoes) {
    if (cutFaces().empty()) GTEST_SKIP() << "built without fontTools or without the system's CJK faces: nothing is cut";
    const CjkGreeting& c = GetParam();
    QDir().mkpath(QStringLiteral(LINTRA_ONBOARDING_ARTEFACTS));
    load();
    // Typed in full, half a second into its cycle.
    settle(int(c.index * OnboardingTimeline::kCycleMs + 700));
    ASSERT_EQ(model->greetingFull(), QString::fromUtf8(c.text));
    QQuickItem* text = find(QStringLiteral("onboarding-greeting"));
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->property("text").toString(), model->greetingFull());
    EXPECT_EQ(familiesDrawing(text).join(u'|').toStdString(), c.cut);
    QQuickItem* cycler = find(QStringLiteral("onboarding-welcome-cycler"));
    QAccessibleInterface* read = QAccessible::queryAccessibleInterface(cycler);
    ASSERT_NE(read, nullptr);
    EXPECT_EQ(read->text(QAccessible::Name), model->greetingFull());
    const QRect box = test::sceneBox(cycler).toAlignedRect();
    const QImage shot = view->grabWindow();
    shot.save(QStringLiteral(LINTRA_ONBOARDING_ARTEFACTS "/greeting-%1.png").arg(QLatin1String(c.png)));

    // The same place drawn from the system face of the greeting's forms.
    QFont font = text->property("font").value<QFont>();
    ASSERT_EQ(font.families(), QStringList{QString::fromUtf8(c.cut)});
    font.setFamilies({QString::fromUtf8(c.system)});
    text->setProperty("font", font);
    settle(0);
    ASSERT_EQ(familiesDrawing(text).join(u'|').toStdString(), c.system);
    const QImage fromSystem = view->grabWindow();
    // The software renderer draws both alike to the bit; OpenGL samples each face's glyphs from
    // its own place in the glyph texture, which may shift an edge pixel's shade by a few levels.
    int inked = 0, differing = 0, apart = 0;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb a = shot.pixel(x, y), b = fromSystem.pixel(x, y);
            inked += QColor(a) != model->background();
            differing += a != b;
            apart += std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))}) > 24;
        }
    EXPECT_GT(inked, 500);
    EXPECT_EQ(apart, 0) << differing << " of " << box.width() * box.height() << " pixels differ";
    if (QQuickWindow::graphicsApi() == QSGRendererInterface::Software) {
        EXPECT_EQ(differing, 0);
    }
}

INSTANTIATE_TEST_SUITE_P(JapaneseChineseKorean, OnboardingCjkGreeting,
                         ::testing::Values(CjkGreeting{1, "ようこそ", "Lintra Welcome JP", "Noto Sans CJK JP", "ja"},
                                           CjkGreeting{2, "欢迎使用", "Lintra Welcome SC", "Noto Sans CJK SC", "zh-hans"},
                                           CjkGreeting{3, "歡迎使用", "Lintra Welcome TC", "Noto Sans CJK TC", "zh-hant"},
                                           CjkGreeting{4, "환영합니다", "Lintra Welcome KR", "Noto Sans CJK KR", "ko"}),
                         [](const auto& info) { return QString::fromLatin1(info.param.png).replace(u'-', u'_').toStdString(); });

// The rows and columns where `shot` differs from `blank` within `box`: a text's ink.
QRect inkBox(const QImage& shot, const QImage& blank, const QRect& box) {
    QRect ink;
    for (int y = box.top(); y <= box.bottom(); ++y)
        for (int x = box.left(); x <= box.right(); ++x) {
            const QRgb a = shot.pixel(x, y), b = blank.pixel(x, y);
            if (std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))}) > 40)
                ink |= QRect(x, y, 1, 1);
        }
    return ink;
}

// In every style each CJK greeting sits where it sits as a text of the style's heading face whose
// letters come from the system's faces (the page without cut faces): the heading face's line
// decides the baseline, however much deeper it reaches than the CJK faces. A build that cut no
// faces draws them from the system's, as the heading face does. Saved side by side (as drawn |
// heading face) for a person to look at.
class OnboardingCjkGreetingPlace : public OnboardingPage, public ::testing::WithParamInterface<const char*> {};

TEST_P(OnboardingCjkGreetingPlace, SitsWhereTheHeadingFacePutsIt) {
    const QString key = QString::fromLatin1(GetParam());
    QDir().mkpath(QStringLiteral(LINTRA_ONBOARDING_ARTEFACTS));
    load();
    const QStringList keys = {"studio", "warm", "elegant", "swiss", "synth", "manga", "kids", "eightBit", "a500"};
    model->pick(int(keys.indexOf(key)));
    settle(700);
    ASSERT_EQ(style(), key);
    QQuickItem* cycler = find(QStringLiteral("onboarding-welcome-cycler"));
    QQuickItem* text = find(QStringLiteral("onboarding-greeting"));
    ASSERT_NE(cycler, nullptr);
    ASSERT_NE(text, nullptr);
    // The greeting as a text of the heading face alone.
    QQmlComponent component(view->engine());
    component.setData("import QtQuick\nText { anchors.left: parent ? parent.left : undefined; "
                      "anchors.bottom: parent ? parent.bottom : undefined; lineHeight: 1.0; visible: false }",
                      QUrl());
    std::unique_ptr<QQuickItem> plain(qobject_cast<QQuickItem*>(component.create()));
    ASSERT_NE(plain, nullptr) << component.errorString().toStdString();
    plain->setParentItem(cycler);
    const char* langs[] = {"ja", "zh-hans", "zh-hant", "ko"};
    for (int i = 1; i <= 4; ++i) {
        settle(int(i * OnboardingTimeline::kCycleMs + 700 - sched.elapsedMs()));
        ASSERT_EQ(text->property("text").toString(), model->greetingFull());
        // Where the cycler is now: on a desktop renderer the page may still have moved since the
        // style was picked, and a box taken then cut the greeting's ink off.
        const QRect box = test::sceneBox(cycler).toAlignedRect().adjusted(0, -24, 0, 24);
        QFont heading;
        heading.setFamilies({model->headingFamily()});
        heading.setPixelSize(qRound(52 * cycler->property("fit").toDouble()));
        heading.setWeight(QFont::Weight(300));
        plain->setProperty("font", heading);
        plain->setProperty("text", model->greetingFull());
        plain->setProperty("color", model->ink());
        const QImage cut = view->grabWindow();
        text->setVisible(false);
        plain->setVisible(true);
        const QImage fromHeading = view->grabWindow();
        plain->setVisible(false);
        const QImage blank = view->grabWindow();
        text->setVisible(true);

        const QRect a = inkBox(cut, blank, box), b = inkBox(fromHeading, blank, box);
        const std::string where = key.toStdString() + " " + langs[i - 1];
        ASSERT_FALSE(a.isEmpty()) << where;
        ASSERT_FALSE(b.isEmpty()) << where;
        EXPECT_LE(std::abs(a.top() - b.top()), 1) << where << ": ink top " << a.top() << " vs " << b.top();
        EXPECT_LE(std::abs(a.bottom() - b.bottom()), 1) << where << ": ink bottom " << a.bottom() << " vs " << b.bottom();
        EXPECT_LE(std::abs(a.left() - b.left()), 1) << where << ": ink left " << a.left() << " vs " << b.left();
        EXPECT_GT(a.height(), 30) << where;
        // And the same line: the heading face's, however deep the CJK faces reach.
        const auto baseline = [](const QQuickItem* t) { return t->y() + t->property("baselineOffset").toDouble(); };
        EXPECT_NEAR(baseline(text), baseline(plain.get()), 0.02) << where;
        EXPECT_NEAR(text->height(), plain->height(), 0.02) << where;

        const QRect seen(box.left(), box.top(), std::min(box.width(), std::max(a.right(), b.right()) - box.left() + 24), box.height());
        QImage pair(seen.width() * 2, seen.height(), QImage::Format_RGB32);
        QPainter p(&pair);
        p.drawImage(0, 0, cut.copy(seen));
        p.drawImage(seen.width(), 0, fromHeading.copy(seen));
        p.end();
        pair.save(QStringLiteral(LINTRA_ONBOARDING_ARTEFACTS "/greeting-place-%1-%2.png").arg(key, QLatin1String(langs[i - 1])));
    }
}

INSTANTIATE_TEST_SUITE_P(EveryStyle, OnboardingCjkGreetingPlace,
                         ::testing::Values("studio", "warm", "elegant", "swiss", "synth", "manga", "kids", "eightBit", "a500"),
                         [](const auto& info) { return std::string(info.param); });

// The greetings in a script whose letters join, typed in the light heading weight: where the
// style's face lacks those letters they come from the face that draws them at the regular weight,
// as one joined word. At the light weight the font system took a monospaced face's loose letters.
// The greetings the face draws itself keep the light weight.
TEST_F(OnboardingPage, GreetingsInAJoiningScriptAreDrawnFromOneFaceThatJoinsThem) {
    load();
    const QStringList joining{QStringLiteral("مرحبًا بك في"), QStringLiteral("خوش آمدید")};
    for (const QString& g : joining) ASSERT_TRUE(onboardingGreetings().contains(g));
    const QStringList keys = {"studio", "warm", "elegant", "swiss", "synth", "manga", "kids", "eightBit", "a500"};
    for (int i = 0; i < keys.size(); ++i) {
        model->pick(i);
        settle(700);
        ASSERT_EQ(style(), keys[i]);
        const QString family = model->headingFamily();
        for (const QString& g : joining) {
            SCOPED_TRACE(keys[i].toStdString() + " " + g.toStdString());
            const QFont drawn = model->fontFor(family, g, 52, 300);
            QFont regular = drawn;
            regular.setWeight(QFont::Normal);
            const std::string faces = familiesDrawing(drawn, g).join(u',').toStdString();
            EXPECT_EQ(faces, familiesDrawing(regular, g).join(u',').toStdString());
            EXPECT_EQ(faces.find("Mono"), std::string::npos) << faces;
        }
        const QFont latin = model->fontFor(family, QStringLiteral("Witamy w"), 52, 300);
        if (QRawFont::fromFont(latin).supportsCharacter(U'W')) { EXPECT_EQ(latin.weight(), 300) << keys[i].toStdString(); }
    }
}

TEST_F(OnboardingPage, StudioPacksTheWordmarkTighterThanTheFaceSpacesIt) {
    load();
    QQuickItem* packed = find(QStringLiteral("wordmark-packed"));
    ASSERT_NE(packed, nullptr);
    ASSERT_TRUE(packed->isVisible());
    QFont face(model->headingFamily());
    face.setPixelSize(int(model->wordmarkSize()));
    face.setWeight(QFont::Black);
    const QFontMetricsF natural(face);
    double pos = 0;
    for (int i = 0; i < 6; ++i) {
        // Every letter starts before where the face's own advances would put it.
        if (i > 0) {
            EXPECT_LT(model->packedX(i), pos) << i;
        }
        pos += natural.horizontalAdvance(QString(QStringLiteral("Lintra")[i]));
        if (i > 0) {
            EXPECT_GT(model->packedX(i), model->packedX(i - 1)) << i;
        }
    }
    EXPECT_LT(packed->width(), natural.horizontalAdvance(QStringLiteral("Lintra")));
    EXPECT_LT(model->packedX(0), 0);  // the first letter's side bearing is taken off
}

TEST_F(OnboardingPage, KidsLettersDanceOnlyWhileMotionIsAllowedAndSettleAfterADrag) {
    load();
    model->pick(6);
    settle(700);
    ASSERT_EQ(style(), QStringLiteral("kids"));
    auto* physics = view->rootObject()->findChild<KidsWordmarkModel*>(QStringLiteral("kids-wordmark-physics"));
    ASSERT_NE(physics, nullptr);
    EXPECT_TRUE(physics->ticking());
    const int before = physics->version();
    settle(200);
    EXPECT_GT(physics->version(), before);  // the dance runs
    EXPECT_NE(physics->place(0).value(QStringLiteral("dy")).toDouble(), 0.0);

    view->rootObject()->setProperty("reducedMotion", true);
    settle(16);
    EXPECT_FALSE(physics->ticking());
    EXPECT_EQ(physics->place(2).value(QStringLiteral("dy")).toDouble(), 0.0);
    // A drag on the third letter pulls it; let go, it springs home and the frames stop.
    QQuickItem* box = find(QStringLiteral("wordmark-kids"));
    const auto& sims = physics->letters().sims();
    const QPointF letter = box->mapToScene(QPointF(sims[2].homeX, 1.05 * physics->fontSize()));
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, letter.toPoint());
    EXPECT_EQ(physics->grabbed(), 2);
    EXPECT_TRUE(physics->ticking());
    for (int k = 1; k <= 5; ++k) {
        QTest::mouseMove(view.get(), (letter + QPointF(10 * k, 6 * k)).toPoint());
        settle(16);
    }
    EXPECT_GT(sims[2].x, 20);
    EXPECT_GT(sims[3].x, 0);  // the neighbour is pulled along
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, (letter + QPointF(50, 30)).toPoint());
    EXPECT_EQ(physics->grabbed(), -1);
    settle(8000);
    EXPECT_FALSE(physics->ticking());
    for (const auto& l : sims) {
        EXPECT_EQ(l.x, 0);
        EXPECT_EQ(l.y, 0);
    }
}

TEST_F(OnboardingPage, SwissNumbersBlinkDimForTheFirstFifthOfEachSecond) {
    load();
    model->pick(3);
    settle(700);
    ASSERT_EQ(style(), QStringLiteral("swiss"));
    QQuickItem* number = find(QStringLiteral("swiss-section-01"));
    ASSERT_NE(number, nullptr);
    ASSERT_TRUE(number->isVisible());
    int dim = 0, full = 0;
    for (int f = 0; f < 125; ++f) {  // two seconds of frames
        settle(16);
        const double o = number->opacity();
        EXPECT_TRUE(o == 1.0 || std::abs(o - 0.6) < 1e-9) << o;
        (o < 1 ? dim : full)++;
    }
    EXPECT_NEAR(double(dim) / (dim + full), 0.2, 0.05);
    view->rootObject()->setProperty("reducedMotion", true);
    for (int f = 0; f < 70; ++f) {
        settle(16);
        EXPECT_EQ(number->opacity(), 1.0);
    }
}

TEST(OnboardingTextures, PaperAndWoodAreTheSameOnEveryStartAndNotFlat) {
    const QImage paper = onboardingPaperTexture(256);
    EXPECT_EQ(paper, onboardingPaperTexture(256));
    const QImage wood = onboardingWoodTexture(36, 512);
    EXPECT_EQ(wood, onboardingWoodTexture(36, 512));
    for (const QImage* img : {&paper, &wood}) {
        QSet<QRgb> colours;
        for (int y = 0; y < img->height(); y += 3)
            for (int x = 0; x < img->width(); x += 3) colours.insert(img->pixel(x, y));
        EXPECT_GT(colours.size(), 20);
    }
    // The paper is tiled: its edges meet without a seam.
    double seam = 0, inner = 0;
    for (int y = 0; y < 256; ++y) {
        seam += std::abs(qAlpha(paper.pixel(255, y)) - qAlpha(paper.pixel(0, y)));
        inner += std::abs(qAlpha(paper.pixel(127, y)) - qAlpha(paper.pixel(128, y)));
    }
    EXPECT_LT(seam, 2.0 * inner + 256);
}

TEST(WaxPencil, FinishedStrokesDrawnOnceLookTheSameAsDrawnWhole) {
    test::guiApp();
    WaxPencilItem pencil;
    pencil.setSize(QSizeF(640, 400));
    std::vector<WaxPencilItem::Stroke> strokes;
    for (int s = 0; s < 30; ++s) {
        WaxPencilItem::Stroke st{s, {}, {}};
        for (int k = 0; k < 20; ++k) {
            st.points.push_back(QPointF(20 + (s * 37 % 500) + 6 * k, 30 + (s * 53 % 300) + 20 * std::sin(k * 0.4)));
            st.speeds.push_back(k == 0 ? 0 : 8);
        }
        strokes.push_back(st);
    }
    const auto render = [&](auto draw) {
        QImage img(640, 400, QImage::Format_ARGB32_Premultiplied);
        img.fill(Qt::transparent);
        QPainter p(&img);
        draw(p);
        return img;
    };
    for (std::size_t i = 0; i < 20; ++i) pencil.addStroke(strokes[i]);
    render([&](QPainter& p) { pencil.paint(&p); });  // the first twenty go into the layer
    for (std::size_t i = 20; i < strokes.size(); ++i) pencil.addStroke(strokes[i]);
    const QImage cached = render([&](QPainter& p) { pencil.paint(&p); });
    const QImage whole = render([&](QPainter& p) {
        p.setRenderHint(QPainter::Antialiasing);
        for (const auto& s : strokes) WaxPencilItem::drawStroke(&p, s, QColor::fromRgba(0xFFC01A21));
    });
    EXPECT_EQ(cached, whole);
}

// What a person sees of an item: its rectangle in the window, cut by every clipping ancestor.
QRectF shownRect(QQuickItem* item) {
    QRectF r = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
    for (QQuickItem* a = item->parentItem(); a; a = a->parentItem())
        if (a->clip()) r &= a->mapRectToScene(QRectF(0, 0, a->width(), a->height()));
    return r;
}

bool shown(QQuickItem* item) {
    for (QQuickItem* a = item; a; a = a->parentItem())
        if (!a->isVisible() || a->opacity() <= 0) return false;
    return true;
}

class OnboardingPageLayout : public OnboardingPage, public ::testing::WithParamInterface<bool> {};

TEST_P(OnboardingPageLayout, AtTwelveEightyByEightHundredNothingOfTheCardLiesUnderTheCallToAction) {
    const bool invite = GetParam();
    load(invite, std::nullopt, {1280, 800});
    QQuickItem* cta = find(QStringLiteral("onboarding-cta"));
    ASSERT_NE(cta, nullptr);
    const QRectF button = cta->mapRectToScene(QRectF(0, 0, cta->width(), cta->height()));
    for (int i = 0; i < 9; ++i) {
        model->pick(i);
        settle(700);
        QQuickItem* text = find(invite ? QStringLiteral("onboarding-invite") : QStringLiteral("onboarding-sign-in-hint"));
        ASSERT_NE(text, nullptr);
        ASSERT_TRUE(text->isVisible());
        QQuickItem* card = find(QStringLiteral("onboarding-card"));
        ASSERT_NE(card, nullptr);
        // Scrolled to its top and to its end, the card shows nothing beneath the button.
        const double end = std::max(0.0, card->property("contentHeight").toDouble() - card->height());
        for (double y : {0.0, end}) {
            card->setProperty("contentY", y);
            settle(16);
            for (const char* name : {"onboarding-sign-in-hint", "onboarding-invite", "onboarding-wave", "synth-deck"}) {
                QQuickItem* piece = find(QString::fromLatin1(name));
                if (!piece || !shown(piece)) continue;
                const QRectF r = shownRect(piece);
                EXPECT_TRUE(r.isEmpty() || !r.intersects(button)) << name << " in " << style().toStdString() << " at " << y;
            }
        }
        // Scrolled to the end, the hint or the invite shows whole, above the button.
        const QRectF r = shownRect(text);
        EXPECT_LE(r.bottom(), button.top()) << style().toStdString();
        EXPECT_GE(r.height(), text->height() - 0.5) << style().toStdString();
        card->setProperty("contentY", 0.0);
    }
}
INSTANTIATE_TEST_SUITE_P(FirstRunAndAbout, OnboardingPageLayout, ::testing::Values(false, true));

// The about page's invite and its about layer, at the size of a laptop screen.
TEST_F(OnboardingPage, RendersTheAboutPage) {
    load(true, QStringLiteral("acme"), {1280, 800});
    QDir().mkpath(QStringLiteral(LINTRA_ONBOARDING_ARTEFACTS));
    // From its first frame the page shows its own scene, not a fade from black.
    EXPECT_EQ(QColor(view->grabWindow().pixel(5, 300)), model->background());
    QQuickItem* card = find(QStringLiteral("onboarding-card"));
    card->setProperty("contentY", std::max(0.0, card->property("contentHeight").toDouble() - card->height()));
    settle(16);
    view->grabWindow().save(QStringLiteral(LINTRA_ONBOARDING_ARTEFACTS "/about-invite.png"));
    card->setProperty("contentY", 0.0);
    model->showAbout();
    settle(400);
    EXPECT_FALSE(find(QStringLiteral("onboarding-card"))->isVisible());
    EXPECT_TRUE(find(QStringLiteral("onboarding-about"))->isVisible());
    view->grabWindow().save(QStringLiteral(LINTRA_ONBOARDING_ARTEFACTS "/about-layer.png"));
}

// In an Arabic or Urdu interface the welcome page mirrors: the style menu's opener at the
// top right, drawn as it is at the top left in English, the about button at the left, and in
// the about layer the texts and the back row at the right and the credit's letters running from
// the right.
class OnboardingPageRightToLeft : public OnboardingPage, public ::testing::WithParamInterface<const char*> {};

TEST_P(OnboardingPageRightToLeft, MirrorsTheWelcomeCardAndTheAboutLayer) {
    struct Drawn {
        QImage image;
        QRectF bar, opener, word;
    };
    auto topBar = [&] {
        settle(300);
        QQuickItem* opener = find(QStringLiteral("onboarding-menu-opener"));
        QQuickItem* word = nullptr;
        for (QQuickItem* child : opener->childItems())
            if (child->property("text").toString() == u"Lintra") word = child;
        EXPECT_NE(word, nullptr);
        Drawn d{view->grabWindow(), test::sceneBox(find(QStringLiteral("onboarding-top-bar"))), test::sceneBox(opener),
                word ? test::sceneBox(word) : QRectF()};
        return d;
    };
    load();
    const Drawn ltr = topBar();
    QHash<QString, QString> ltrTexts;
    for (const char* name : {"onboarding-tagline", "onboarding-sign-in-hint", "onboarding-about-button"})
        ltrTexts[QString::fromLatin1(name)] = find(QString::fromLatin1(name))->property("text").toString();
    // The interface switched while the page shows.
    localeSettings(engine).setLocaleSync(parseUiLocaleTag(QString::fromLatin1(GetParam())));
    const Drawn rtl = topBar();
    QDir().mkpath(QStringLiteral(LINTRA_ONBOARDING_ARTEFACTS));
    view->grabWindow().save(QStringLiteral(LINTRA_ONBOARDING_ARTEFACTS "/welcome-%1.png").arg(GetParam()));
    // The tagline's letters join: they come from the face that draws them at the regular weight,
    // not from a light weight's monospaced stand-in.
    if (QQuickItem* tagline = find(QStringLiteral("onboarding-tagline"))) {
        QFont regular = tagline->property("font").value<QFont>();
        regular.setWeight(QFont::Normal);
        EXPECT_EQ(familiesDrawing(tagline).join(u',').toStdString(),
                  familiesDrawing(regular, tagline->property("text").toString()).join(u',').toStdString());
    }
    // Its texts follow the switch: each now reads as the new language's table has it.
    for (const auto& [name, key] : {std::pair{"onboarding-tagline", "ui.onboarding.tagline"},
                                    std::pair{"onboarding-sign-in-hint", "ui.onboarding.signInHint"},
                                    std::pair{"onboarding-about-button", "ui.onboarding.whatIsLintra"}}) {
        SCOPED_TRACE(name);
        QQuickItem* item = find(QString::fromLatin1(name));
        ASSERT_NE(item, nullptr);
        const FlatValue value = t(engine)[QString::fromLatin1(key)];
        const QString* text = std::get_if<QString>(&value);
        ASSERT_TRUE(text && !text->isEmpty());
        EXPECT_EQ(item->property("text").toString(), *text);
        EXPECT_NE(item->property("text").toString(), ltrTexts.value(QString::fromLatin1(name))) << "still in English";
    }
    ASSERT_FALSE(ltr.image.isNull());
    EXPECT_LT(ltr.opener.center().x(), ltr.bar.center().x());
    EXPECT_GT(rtl.opener.center().x(), rtl.bar.center().x());
    EXPECT_NEAR(rtl.opener.left(), test::mirroredIn(ltr.opener, ltr.bar).left(), 1.0);
    // The opener's "Lintra" is drawn at its new place as it was (the page's scene behind it is the
    // same style's); its chevron moves to its left.
    const QRect wordL = ltr.word.toAlignedRect();
    EXPECT_TRUE(test::drawnAgainAt(ltr.image, wordL, rtl.image, rtl.word.toAlignedRect().topLeft(), model->background()));
    EXPECT_NEAR(rtl.word.right(), rtl.opener.right(), 1.0);
    QQuickItem* aboutButton = find(QStringLiteral("onboarding-about-button"));
    ASSERT_NE(aboutButton, nullptr);
    EXPECT_LT(test::sceneBox(aboutButton).center().x(), rtl.bar.center().x());
    QQuickItem* greeting = find(QStringLiteral("onboarding-greeting"));
    QQuickItem* cycler = find(QStringLiteral("onboarding-welcome-cycler"));
    EXPECT_NEAR(test::sceneBox(greeting).right(), test::sceneBox(cycler).right(), 1.0);

    model->showAbout();
    settle(400);
    view->grabWindow().save(QStringLiteral(LINTRA_ONBOARDING_ARTEFACTS "/about-layer-%1.png").arg(GetParam()));
    const QImage about = view->grabWindow();
    QQuickItem* layer = find(QStringLiteral("onboarding-about"));
    ASSERT_TRUE(layer && layer->isVisible());
    const QRectF box = test::sceneBox(layer);
    EXPECT_NEAR(box.right(), view->width() - 40, 1.0);
    QQuickItem* back = find(QStringLiteral("onboarding-about-back-row"));
    ASSERT_NE(back, nullptr);
    EXPECT_NEAR(test::sceneBox(back).right(), box.right(), 1.0);
    // The credit's first letter is its rightmost, and ink is drawn there.
    QQuickItem* credit = find(QStringLiteral("onboarding-credit"));
    ASSERT_NE(credit, nullptr);
    QList<QQuickItem*> letters;
    for (QQuickItem* child : credit->childItems())
        if (child->inherits("QQuickText")) letters << child;
    ASSERT_GT(letters.size(), 3);
    const QRectF first = test::sceneBox(letters.first());
    EXPECT_GT(first.left(), test::sceneBox(letters.last()).left());
    EXPECT_NEAR(first.right(), test::sceneBox(credit).right(), 2.0);
    EXPECT_GT(test::inkIn(about, first.toAlignedRect(), model->background()), 3);
    // The about title reads right to left although it begins with a Latin word.
    const QRect titleRow = QRectF(box.right() - 60, box.top(), 60, 30).toAlignedRect();
    EXPECT_GT(test::inkIn(about, titleRow, model->background()), 10);
}

// The about page's wordmark, its install heading and its QR stand at the right in Arabic and
// Urdu, where the card's column starts, and are drawn there.
TEST_P(OnboardingPageRightToLeft, TheAboutPagesWordmarkHeadingAndQrStandAtTheRight) {
    load(true, QStringLiteral("acme"), {1280, 800});
    localeSettings(engine).setLocaleSync(parseUiLocaleTag(QString::fromLatin1(GetParam())));
    settle(300);
    QQuickItem* wordmark = find(QStringLiteral("onboarding-wordmark"));
    ASSERT_NE(wordmark, nullptr);
    QQuickItem* drawnMark = nullptr;
    for (const char* name : {"wordmark-plain", "wordmark-packed", "wordmark-kids"})
        if (QQuickItem* i = find(QString::fromLatin1(name)); i && i->isVisible() && i->width() > 0) drawnMark = i;
    ASSERT_NE(drawnMark, nullptr);
    const QRectF column = test::sceneBox(wordmark);
    const QRectF mark = drawnMark->mapRectToScene(drawnMark->childrenRect().united(QRectF(0, 0, drawnMark->width(), drawnMark->height())));
    // A style's slant and shadow may reach a few pixels past its box.
    EXPECT_NEAR(mark.right(), column.right(), 6.0) << "the wordmark stands at the left";
    EXPECT_GT(mark.left(), column.center().x()) << "the wordmark stands at the left";
    const QImage top = view->grabWindow();
    EXPECT_GT(test::inkIn(top, QRectF(column.right() - 60, mark.top(), 60, mark.height()).toAlignedRect(), model->background()), 20);

    QQuickItem* card = find(QStringLiteral("onboarding-card"));
    card->setProperty("contentY", std::max(0.0, card->property("contentHeight").toDouble() - card->height()));
    settle(16);
    const QImage image = view->grabWindow();
    image.save(QStringLiteral(LINTRA_ONBOARDING_ARTEFACTS "/about-invite-%1.png").arg(GetParam()));
    QQuickItem* invite = find(QStringLiteral("onboarding-invite"));
    QQuickItem* heading = find(QStringLiteral("onboarding-invite-heading"));
    QQuickItem* qr = find(QStringLiteral("onboarding-invite-qr"));
    ASSERT_TRUE(invite && heading && qr);
    const QRectF inviteBox = test::sceneBox(invite), headingBox = test::sceneBox(heading), qrBox = test::sceneBox(qr);
    EXPECT_NEAR(headingBox.right(), inviteBox.right(), 1.0) << "the heading stands at the left";
    EXPECT_GT(qrBox.left(), inviteBox.center().x()) << "the QR stands at the left";
    EXPECT_GT(test::inkIn(image, headingBox.toAlignedRect(), model->background()), 20);
    EXPECT_GT(test::inkIn(image, qrBox.toAlignedRect(), QColor(Qt::white)), 200) << "no QR drawn there";
}

INSTANTIATE_TEST_SUITE_P(ArabicAndUrdu, OnboardingPageRightToLeft, ::testing::Values("ar", "ur"));

int framesDrawnOver(QQuickView& view, Frames& frames, int steps) {
    int drawn = 0;
    auto c = QObject::connect(&view, &QQuickWindow::afterRendering, [&] { ++drawn; });
    for (int k = 0; k < steps; ++k) {
        frames.step(16);
        QTest::qWait(20);
    }
    QObject::disconnect(c);
    return drawn;
}

// Items that asked to be drawn again since the last frame, for the message of a failure.
QString runningAnimations(QObject* root) {
    QStringList out;
    for (QObject* o : root->findChildren<QObject*>())
        if (o->metaObject()->indexOfProperty("running") >= 0 && o->property("running").toBool() && !o->inherits("QQuickItem"))
            out << QString::fromLatin1(o->metaObject()->className()) + QLatin1Char('<') +
                       QString::fromLatin1(o->parent() ? o->parent()->metaObject()->className() : "");
    return out.join(QLatin1Char(','));
}

TEST_F(OnboardingPage, AStillPageDrawsNoFrames) {
    load();
    settle(700);
    // Moving, the page draws.
    EXPECT_GT(framesDrawnOver(*view, *frames_, 15), 0);
    view->rootObject()->setProperty("reducedMotion", true);
    for (int i : {0, 1, 3, 4, 6, 8}) {  // studio, warm, swiss, synth, kids, a500
        model->pick(i);
        settle(800);
        ASSERT_TRUE(test::drawPendingFrame(*view));  // the switch's own frames come before the count
        EXPECT_EQ(framesDrawnOver(*view, *frames_, 15), 0) << style().toStdString() << " " << runningAnimations(view->rootObject()).toStdString();
    }
    // Hidden, it draws nothing either, whatever moves while it shows.
    view->rootObject()->setProperty("reducedMotion", false);
    model->pick(4);
    settle(800);
    view->rootObject()->setVisible(false);
    framesDrawnOver(*view, *frames_, 25);  // what was under way when it hid runs out
    EXPECT_EQ(framesDrawnOver(*view, *frames_, 15), 0) << runningAnimations(view->rootObject()).toStdString();
}

// The attached accessibility record of an item, if QML gave it one.
QObject* accessibleOf(QQuickItem* item) {
    for (QObject* c : item->children())
        if (qstrcmp(c->metaObject()->className(), "QQuickAccessibleAttached") == 0) return c;
    return nullptr;
}

// What assistive technology reads of an item: nothing unless QML exposed it (Qt 6.4 leaves a
// plain item out of the tree) and gave it a role.
QString exposedName(QQuickItem* item) {
    QObject* a = accessibleOf(item);
    if (!a || a->property("ignored").toBool()) return {};
    QAccessibleInterface* iface = QAccessible::queryAccessibleInterface(item);
    if (!iface || iface->role() == QAccessible::NoRole) return {};
    return iface->text(QAccessible::Name);
}

bool decorative(QQuickItem* item) {
    QObject* a = accessibleOf(item);
    return a && a->property("ignored").toBool();
}

bool meaningful(const QString& text) {
    for (QChar c : text)
        if (c.isLetterOrNumber()) return true;
    return false;
}

QString squeeze(QString s) { return s.remove(QRegularExpression(QStringLiteral("\\s"))); }

// Every shown control has a role and a name, and every text a person reads is exposed, itself or
// through an ancestor that reads it out.
void walkAccessibility(QQuickItem* root, const std::string& where) {
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        if (!shown(item)) return;
        const QString cls = QString::fromLatin1(item->metaObject()->className());
        bool interactive = cls.contains(QLatin1String("Button"));
        for (QObject* c : item->children())
            if (qstrcmp(c->metaObject()->className(), "QQuickTapHandler") == 0 && !item->inherits("QQuickMouseArea")) interactive = true;
        if (interactive && !decorative(item)) {
            EXPECT_FALSE(exposedName(item).isEmpty())
                << where << ": a control without role or name: " << item->objectName().toStdString() << " " << cls.toStdString();
        }
        if (auto text = item->property("text"); item->inherits("QQuickText") && meaningful(text.toString())) {
            bool read = false;
            for (QQuickItem* a = item; a && !read; a = a->parentItem()) read = squeeze(exposedName(a)).contains(squeeze(text.toString()));
            EXPECT_TRUE(read) << where << ": a text nobody reads out: " << text.toString().toStdString();
        }
        for (QQuickItem* c : item->childItems()) visit(c);
    };
    visit(root);
}

TEST_F(OnboardingPage, EveryControlHasARoleAndANameAndEveryTextIsExposed) {
    load(true, QStringLiteral("acme"), {1280, 1400});
    for (int i = 0; i < 9; ++i) {
        model->pick(i);
        settle(700);
        walkAccessibility(view->rootObject(), style().toStdString());
    }
    model->openMenu();
    settle(16);
    walkAccessibility(view->rootObject(), "style menu");
    model->closeMenu();
    model->showAbout();
    settle(400);
    walkAccessibility(view->rootObject(), "about layer");
}

TEST_F(OnboardingPage, TheKeyboardReachesTheMenuTheAboutButtonAndTheCallToAction) {
    load();
    view->requestActivate();
    QStringList order;
    for (int k = 0; k < 6; ++k) {
        QTest::keyClick(view.get(), Qt::Key_Tab);
        QCoreApplication::processEvents();
        if (QQuickItem* f = view->activeFocusItem()) order << f->objectName();
    }
    EXPECT_TRUE(order.contains(QStringLiteral("onboarding-menu-opener"))) << order.join(',').toStdString();
    EXPECT_TRUE(order.contains(QStringLiteral("onboarding-about-button"))) << order.join(',').toStdString();
    EXPECT_TRUE(order.contains(QStringLiteral("onboarding-cta"))) << order.join(',').toStdString();
    // Return on the opener opens the menu.
    while (view->activeFocusItem() && view->activeFocusItem()->objectName() != QStringLiteral("onboarding-menu-opener"))
        QTest::keyClick(view.get(), Qt::Key_Tab);
    // Its ring is laid out beside it: drawn, the row keeps its width.
    settle(16);
    QDir().mkpath(QStringLiteral(LINTRA_ONBOARDING_ARTEFACTS));
    view->grabWindow().save(QStringLiteral(LINTRA_ONBOARDING_ARTEFACTS "/menu-opener-focus.png"));
    QTest::keyClick(view.get(), Qt::Key_Return);
    QCoreApplication::processEvents();
    EXPECT_TRUE(model->menuOpen());
}

TEST_F(OnboardingPage, TheDesktopsAnimationsSwitchStillsThePage) {
    load();
    ASSERT_NE(desktop, nullptr);
    EXPECT_FALSE(model->reducedMotion());
    desktop->set(true);
    EXPECT_TRUE(model->reducedMotion());
    EXPECT_TRUE(view->rootObject()->property("reducedMotion").toBool());
    settle(20000);
    EXPECT_EQ(style(), QStringLiteral("studio"));  // no greeting cycles, no change of style
    desktop->set(false);
    EXPECT_FALSE(model->reducedMotion());
    settle(16000);
    EXPECT_EQ(style(), QStringLiteral("warm"));
}

}  // namespace
}  // namespace lintra

namespace lintra {
namespace {

// A fresh page builds only what its first frame shows; the about layer, the style menu, the
// invite and the fading scene arrive when first asked for, named as before.
TEST_F(OnboardingPage, WhatTheFirstFrameDoesNotShowIsBuiltWhenFirstAskedFor) {
    load();
    for (const char* name : {"onboarding-about", "onboarding-about-back", "onboarding-credit", "onboarding-style-menu",
                             "onboarding-menu-catcher", "style-row-0", "onboarding-invite", "onboarding-invite-qr",
                             "onboarding-background-leaving", "swiss-section-01", "swiss-section-02", "wordmark-plain",
                             "wordmark-kids"})
        EXPECT_EQ(find(QString::fromLatin1(name)), nullptr) << name;
    // Spinners in the page's tree (an unloaded one may wait a moment to be deleted).
    const auto spinners = [&] {
        int n = 0;
        std::function<void(QQuickItem*)> visit = [&](QQuickItem* i) {
            if (QByteArray(i->metaObject()->className()).startsWith("BusySpinner")) ++n;
            for (QQuickItem* c : i->childItems()) visit(c);
        };
        visit(view->rootObject());
        return n;
    };
    EXPECT_EQ(spinners(), 0);

    // The menu, on a tap of its opener; a pick closes it and the old scene fades out over the new.
    click(centreOf(find(QStringLiteral("onboarding-menu-opener"))));
    settle(16);
    QQuickItem* menu = find(QStringLiteral("onboarding-style-menu"));
    ASSERT_NE(menu, nullptr);
    EXPECT_TRUE(shown(menu));
    EXPECT_EQ(exposedName(menu), model->menuHeader());
    EXPECT_EQ(exposedName(find(QStringLiteral("style-row-1"))), QStringLiteral("Warm"));
    QDir().mkpath(QStringLiteral(LINTRA_ONBOARDING_ARTEFACTS));
    view->grabWindow().save(QStringLiteral(LINTRA_ONBOARDING_ARTEFACTS "/style-menu.png"));
    click(centreOf(find(QStringLiteral("style-row-1"))));
    QQuickItem* leaving = nullptr;
    for (int ms = 0; ms < 1000 && !leaving; ms += 16) {
        settle(16);
        leaving = find(QStringLiteral("onboarding-background-leaving"));
    }
    ASSERT_NE(leaving, nullptr) << "no cross-fade on the first change of style";
    EXPECT_EQ(leaving->property("scene").toString(), QStringLiteral("solid"));  // studio's, going
    settle(100);
    EXPECT_TRUE(shown(leaving));
    const double fading = leaving->parentItem()->opacity();
    EXPECT_GT(fading, 0.0);
    EXPECT_LT(fading, 1.0);
    settle(800);
    EXPECT_EQ(find(QStringLiteral("onboarding-background-leaving")), nullptr) << "the faded scene is kept";
    ASSERT_EQ(style(), QStringLiteral("warm"));
    EXPECT_FALSE(shown(find(QStringLiteral("onboarding-style-menu"))));

    // The about layer, on "What is Lintra?": it fades in as the card fades out.
    QQuickItem* aboutButton = find(QStringLiteral("onboarding-about-button"));
    EXPECT_EQ(exposedName(aboutButton), QStringLiteral("What is Lintra?"));
    click(centreOf(aboutButton));
    settle(64);
    QQuickItem* about = find(QStringLiteral("onboarding-about"));
    ASSERT_NE(about, nullptr);
    EXPECT_GT(about->opacity(), 0.0);
    EXPECT_LT(about->opacity(), 1.0) << "the about layer appeared without its fade";
    settle(400);
    EXPECT_EQ(about->opacity(), 1.0);
    EXPECT_FALSE(find(QStringLiteral("onboarding-card"))->isVisible());
    QQuickItem* back = find(QStringLiteral("onboarding-about-back"));
    ASSERT_NE(back, nullptr);
    EXPECT_FALSE(exposedName(back).isEmpty());
    EXPECT_EQ(exposedName(back), back->property("text").toString());
    EXPECT_FALSE(exposedName(find(QStringLiteral("onboarding-credit"))).isEmpty());
    // Closed, it fades out and is kept for the next time.
    click(centreOf(back));
    settle(400);
    EXPECT_FALSE(model->aboutOpen());
    EXPECT_EQ(find(QStringLiteral("onboarding-about")), about);
    EXPECT_FALSE(about->isVisible());
    EXPECT_TRUE(find(QStringLiteral("onboarding-card"))->isVisible());

    // The invite, once the page is asked to show it.
    view->rootObject()->setProperty("showInvite", true);
    settle(16);
    QQuickItem* link = find(QStringLiteral("onboarding-invite-link"));
    ASSERT_NE(link, nullptr);
    EXPECT_TRUE(shown(find(QStringLiteral("onboarding-invite"))));
    // Below the card's fold at 1280 x 800 it is read once the keyboard brings it into sight.
    link->forceActiveFocus(Qt::TabFocusReason);
    settle(400);
    EXPECT_EQ(exposedName(link), model->inviteShown());
    EXPECT_EQ(exposedName(find(QStringLiteral("onboarding-invite-qr"))), model->inviteShown());

    // The call to action's spinner, only while its action runs.
    click(centreOf(find(QStringLiteral("onboarding-cta"))));
    settle(16);
    EXPECT_EQ(spinners(), 1);
    QMetaObject::invokeMethod(view->rootObject(), "actionFailed");
    settle(16);
    EXPECT_EQ(spinners(), 0);
}

TEST_F(OnboardingPage, WithoutMotionAChangeOfStyleBuildsNoFadingScene) {
    load();
    view->rootObject()->setProperty("reducedMotion", true);
    for (int i : {1, 5, 7}) {
        model->pick(i);
        for (int ms = 0; ms < 1000; ms += 16) {
            settle(16);
            EXPECT_EQ(find(QStringLiteral("onboarding-background-leaving")), nullptr) << style().toStdString() << " at " << ms;
        }
    }
}

}  // namespace
}  // namespace lintra
