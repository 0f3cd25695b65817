// The guides over the shell in an offscreen window on a real engine, with in-memory secure
// stores: the tour's prompt after enrolment, its steps, the feature guide with its demo, and a
// store that fails. PNG renders of each step under build/artefacts/guides.

#include "app/binding/shell_seams.h"
#include "app/design/qml/design_bridge.h"
#include "app/design/text/app_text_styles.h"
#include "app/features/guides/guide_flags.h"
#include "app/features/guides/guide_views.h"
#include "app/features/guides/ptt_guidance.h"
#include "app/features/provisioning/status/provisioning_status.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/i18n/locale_resolution.h"
#include "app/i18n/locale_settings.h"
#include "tests/app/features/sign_in_flow/sign_in_rig.h"
#include "platform/motion/reduced_motion.h"
#include "tests/support/fake_gateway/event_pump.h"
#include "tests/support/focus_test_support.h"
#include "tests/support/mirror_test_support.h"
#include "tests/support/quick_test_support.h"
#include "tests/support/window_test_support.h"

#include <QAccessible>
#include <QAnimationDriver>
#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>

#include <gtest/gtest.h>

#include <functional>

namespace lintra::test {
namespace {

// Qt Quick's animations advance only when the test says so, in frames of 16 ms.
class ManualAnimations final : public test::SteppedAnimationDriver {
public:
    ManualAnimations() : SteppedAnimationDriver(16) {}
};

const QString kTour = QString::fromLatin1(kFirstLaunchGuideHiddenKey);
const QString kSeen = QString::fromLatin1(kFeatureGuideSeenKey);

struct Guides : SignInEngine {
    explicit Guides(QString locale = QStringLiteral("en")) {
        guiApp();
        animations.install();
        Settings s;
        s.theme = QStringLiteral("light");
        writeFile(s);
        c.overrideWith(guideStorageProvider, [this](Container&) { return std::make_unique<GuideSecretStore>(tourKeys); });
        c.overrideWith(featureGuideStoreProvider, [this](Container&) { return std::make_unique<GuideSecretStore>(seenKeys); });
        c.overrideWith(reducedMotionProvider, [this](Container&) {
            auto source = std::make_unique<SimulatedMotionSource>();
            desktopMotion = source.get();
            return std::make_unique<ReducedMotion>(std::move(source));
        });
        // The shipped fonts, the icon font among them, as the boot loads them.
        configureFontLoading(c, QString());
        started();
        localeSettings(c).setLocaleSync(parseUiLocaleTag(locale));
        provisioning(c).set(ProvisioningStatus::notReady);
    }
    ~Guides() {
        view.reset();
        settle(10);
        animations.uninstall();
    }

    void load(QSize size = {1100, 760}) {
        // A stand-in for the shell's columns under the overlays.
        loadQml("import QtQuick\nimport Lintra.SignIn\nItem {\n"
                "  Row { anchors.fill: parent; anchors.margins: 40; spacing: 16\n"
                "    Repeater { model: 2; Rectangle { width: (parent.width - 16) / 2; height: parent.height;"
                " radius: 8; color: '#F4F1EA'; border.color: '#C8C2B4' } } }\n"
                "  ShellOverlays { anchors.fill: parent }\n}",
                size);
    }
    void loadQml(const QByteArray& qml, QSize size) {
        view = std::make_unique<QQuickView>();
        attachDesignEngine(*view->engine(), c);
        view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
        view->setColor(QColor("#3A6EA5"));
        QQmlComponent component(view->engine());
        component.setData(qml, QUrl(QStringLiteral("qrc:/test/Scene.qml")));
        ASSERT_TRUE(component.isReady()) << component.errorString().toStdString();
        view->setContent(QUrl(), &component, component.create());
        ASSERT_NE(view->rootObject(), nullptr) << component.errorString().toStdString();
        test::showActive(*view);
        settle(20);
    }
    void setMicMode(const char* mode) {
        Settings st = settings(c).state();
        st.micActivationMode = QString::fromLatin1(mode);
        settings(c).setState(st);
    }
    // Enrolment done: the record is ready and the shell opens its gate.
    void enrol() {
        provisioning(c).set(ProvisioningStatus::ready);
        c.read(shellFlagsProvider).setEnvSetup();
        settle(50);
    }
    QQuickItem* find(const char* name) const { return findItem(view->rootObject(), QString::fromLatin1(name)); }
    bool shown(const char* name) const {
        QQuickItem* item = find(name);
        if (!item) return false;
        for (QQuickItem* i = item; i; i = i->parentItem())
            if (!i->isVisible() || i->opacity() <= 0) return false;
        return true;
    }
    void settle(int ms) {
        for (int done = 0; done <= ms; done += 16) {
            QCoreApplication::processEvents();
            animations.step(16);
            sched.advance(16);
        }
        QCoreApplication::processEvents();
    }
    void click(const char* name) {
        view->grabWindow();
        QQuickItem* item = find(name);
        ASSERT_TRUE(item) << name;
        ASSERT_TRUE(shown(name)) << name;
        const QPoint at = item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, at);
        settle(50);
    }
    QString textOf(const char* name) const {
        QQuickItem* item = find(name);
        return item ? item->property("text").toString() : QString();
    }
    void render(const QString& name) {
        settle(30);
        const QImage image = view->grabWindow();
        ASSERT_FALSE(image.isNull());
        QDir().mkpath(QStringLiteral(LINTRA_ARTEFACTS_DIR));
        EXPECT_TRUE(image.save(QStringLiteral(LINTRA_ARTEFACTS_DIR "/%1.png").arg(name)));
    }
    std::optional<QString> stored(const MemoryKeychain& k, const QString& key) const {
        auto it = k.items().find({QStringLiteral("lintra"), key});
        if (it == k.items().end()) return std::nullopt;
        return it->second;
    }
    FeatureGuideDemoFrames* demo() const {
        QQuickItem* item = find("feature-guide-demo");
        return item ? item->property("frames").value<FeatureGuideDemoFrames*>() : nullptr;
    }

    ManualAnimations animations;
    SimulatedMotionSource* desktopMotion = nullptr;  // the desktop's animations switch
    std::shared_ptr<MemoryKeychain> tourKeys = std::make_shared<MemoryKeychain>();
    std::shared_ptr<MemoryKeychain> seenKeys = std::make_shared<MemoryKeychain>();
    std::unique_ptr<QQuickView> view;
};

TEST(Guides, AfterEnrolmentTheTourPromptThenSkipWithDoNotShowThenTheFeatureGuide) {
    Guides g;
    g.load();
    EXPECT_FALSE(g.shown("guide-overlay"));
    EXPECT_FALSE(g.shown("feature-guide"));

    g.enrol();
    ASSERT_TRUE(g.shown("guide-overlay"));
    ASSERT_TRUE(g.shown("guide-prompt"));
    const QColor scrim = g.find("guide-scrim")->property("color").value<QColor>();
    EXPECT_EQ(scrim.rgb() & 0xFFFFFF, 0u);
    EXPECT_NEAR(scrim.alphaF(), 0.66, 0.005);
    EXPECT_EQ(g.textOf("guide-prompt-title"), QStringLiteral("Would you like to see the guide?"));
    EXPECT_EQ(g.textOf("guide-do-not-show"), QStringLiteral("DO NOT SHOW IN FUTURE"));
    EXPECT_EQ(g.textOf("guide-skip"), QStringLiteral("Skip"));
    EXPECT_EQ(g.textOf("guide-show"), QStringLiteral("Show guide"));
    g.render(QStringLiteral("01-tour-prompt"));

    g.click("guide-do-not-show");
    EXPECT_TRUE(g.find("guide-do-not-show")->property("checked").toBool());
    g.render(QStringLiteral("02-tour-prompt-do-not-show"));
    g.click("guide-skip");
    EXPECT_EQ(g.stored(*g.tourKeys, kTour), QStringLiteral("true"));
    EXPECT_FALSE(g.shown("guide-overlay"));

    // The feature guide, page 1, with its silent demo.
    ASSERT_TRUE(g.shown("feature-guide"));
    const QColor barrier = g.find("feature-guide-barrier")->property("color").value<QColor>();
    EXPECT_EQ(barrier.alpha(), 153);
    EXPECT_EQ(g.textOf("feature-guide-title"), QStringLiteral("Read any message aloud"));
    EXPECT_EQ(g.textOf("feature-guide-counter"), QStringLiteral("1 / 3"));
    EXPECT_EQ(g.textOf("feature-guide-next"), QStringLiteral("Next"));
    EXPECT_FALSE(g.shown("feature-guide-back"));
    EXPECT_FALSE(g.shown("feature-guide-storage-failed"));
    ASSERT_TRUE(g.find("feature-guide-page-0"));
    ASSERT_TRUE(g.demo());
    g.render(QStringLiteral("03-feature-guide-page-1-start"));
    // The demo runs on its own: 0.72 of a cycle of 6 s in, the menu is open with Speak aloud chosen.
    const double v0 = g.demo()->value();
    ASSERT_LT(v0, 0.5);
    g.settle(int((0.72 - v0) * 6000));
    EXPECT_NEAR(g.demo()->value(), 0.72, 0.02);
    EXPECT_TRUE(g.shown("demo-menu-card"));
    EXPECT_TRUE(g.demo()->speakHighlighted());
    g.render(QStringLiteral("04-feature-guide-page-1-menu"));
    g.settle(600);
    EXPECT_TRUE(g.shown("demo-speaking"));
    g.render(QStringLiteral("05-feature-guide-page-1-speaking"));

    g.click("feature-guide-next");
    EXPECT_EQ(g.textOf("feature-guide-title"), QStringLiteral("Make the conversation easier to read"));
    EXPECT_TRUE(g.shown("feature-guide-back"));
    // A new page starts its demo from the beginning.
    EXPECT_LT(g.demo()->value(), 0.05);
    g.settle(1500);
    g.render(QStringLiteral("06-feature-guide-page-2"));
    g.click("feature-guide-next");
    EXPECT_EQ(g.textOf("feature-guide-counter"), QStringLiteral("3 / 3"));
    EXPECT_EQ(g.textOf("feature-guide-next"), QStringLiteral("Done"));
    g.settle(4500);
    g.render(QStringLiteral("07-feature-guide-page-3"));
    g.click("feature-guide-back");
    EXPECT_EQ(g.textOf("feature-guide-counter"), QStringLiteral("2 / 3"));
    g.click("feature-guide-next");
    g.click("feature-guide-next");
    EXPECT_EQ(g.stored(*g.seenKeys, kSeen), QStringLiteral("true"));
    EXPECT_FALSE(g.shown("feature-guide"));
    g.render(QStringLiteral("08-guides-done"));
}

// Controls behind the overlays that Tab would reach if the overlays let the keyboard through.
const QByteArray kControlsBehind =
    "import QtQuick\nimport QtQuick.Controls\nimport Lintra.SignIn\nItem {\n"
    "  Row { anchors.fill: parent; anchors.margins: 40; spacing: 16\n"
    "    Repeater { model: 3; Button { objectName: 'behind-' + index; text: 'Behind ' + index } } }\n"
    "  ShellOverlays { anchors.fill: parent }\n}";

// In Arabic and Urdu the prompt's check box stands at the right and its label's first word
// beside it, not under it.
TEST(Guides, ThePromptsCheckBoxKeepsClearOfItsLabelInArabicAndUrdu) {
    for (const char* locale : {"ar", "ur"}) {
        SCOPED_TRACE(locale);
        Guides g{QString::fromLatin1(locale)};
        g.load();
        g.enrol();
        ASSERT_TRUE(g.shown("guide-do-not-show"));
        g.render(QStringLiteral("tour-prompt-%1").arg(QLatin1String(locale)));
        QQuickItem* box = g.find("guide-do-not-show");
        auto* indicator = box->property("indicator").value<QQuickItem*>();
        auto* label = box->property("contentItem").value<QQuickItem*>();
        ASSERT_TRUE(indicator && label);
        const QRectF boxAt = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
        const QRectF tick = indicator->mapRectToScene(QRectF(0, 0, indicator->width(), indicator->height()));
        const qreal written = label->property("contentWidth").toReal();
        const bool right = label->property("effectiveHorizontalAlignment").toInt() == Qt::AlignRight;
        const qreal left = right ? label->width() - label->property("rightPadding").toReal() - written
                                 : label->property("leftPadding").toReal();
        const QRectF words = label->mapRectToScene(QRectF(left, 0, written, label->height()));
        EXPECT_GT(tick.center().x(), boxAt.center().x()) << "the box stands at the left";
        EXPECT_LE(words.right(), tick.left() + 0.5) << "the label runs under the box";
        // The pixel: the label's letters are drawn left of the box.
        const QImage image = g.view->grabWindow();
        const qreal dpr = image.devicePixelRatio();
        const QRect wordsBox = QRectF(words.topLeft() * dpr, words.size() * dpr).toAlignedRect();
        const QColor ground = image.pixelColor((QPointF(boxAt.left() + 1, boxAt.top() + 1) * dpr).toPoint());
        EXPECT_GT(inkIn(image, wordsBox, ground), 20);
    }
}

TEST(Guides, EachGuideHoldsTheKeyboardUntilEscapeClosesIt) {
    Guides g;
    g.loadQml(kControlsBehind, {1100, 760});
    QQuickItem* behind = g.find("behind-1");
    behind->forceActiveFocus();
    g.enrol();
    const auto settle = [&] { g.settle(20); };
    // The prompt: the box, Skip and Show guide, and nothing behind.
    ASSERT_TRUE(g.shown("guide-prompt"));
    expectTabStaysWithin(*g.view, g.find("first-launch-guide"), settle);
    // A step card: Tab walks its close and next buttons.
    g.click("guide-show");
    ASSERT_TRUE(g.shown("guide-step-card"));
    const auto stepStops = expectTabStaysWithin(*g.view, g.find("first-launch-guide"), settle);
    EXPECT_NE(std::find(stepStops.begin(), stepStops.end(), g.find("guide-next")), stepStops.end());
    // Escape ends the tour and the feature guide takes the keyboard in its turn.
    QTest::keyClick(g.view.get(), Qt::Key_Escape);
    g.settle(50);
    EXPECT_FALSE(g.shown("guide-overlay"));
    ASSERT_TRUE(g.shown("feature-guide"));
    const auto guideStops = expectTabStaysWithin(*g.view, g.find("feature-guide-overlay"), settle);
    EXPECT_NE(std::find(guideStops.begin(), guideStops.end(), g.find("feature-guide-next")), guideStops.end());
    QTest::keyClick(g.view.get(), Qt::Key_Escape);
    g.settle(50);
    EXPECT_FALSE(g.shown("feature-guide"));
    EXPECT_EQ(g.stored(*g.seenKeys, kSeen), QStringLiteral("true"));
    // The keyboard is back where it was before the guides came.
    EXPECT_EQ(g.view->activeFocusItem(), behind) << itemPath(g.view->activeFocusItem());
}

// What a screen reader hears as an overlay comes: the keyboard is on the overlay's first control
// before any Tab, not on the overlay's box, where nothing is read.
TEST(Guides, EachGuideStartsTheKeyboardOnItsFirstControl) {
    Guides g;
    g.loadQml(kControlsBehind, {1100, 760});
    g.find("behind-1")->forceActiveFocus();
    g.enrol();
    ASSERT_TRUE(g.shown("guide-prompt"));
    QQuickItem* at = g.view->activeFocusItem();
    EXPECT_TRUE(within(at, g.find("guide-prompt")) && at != g.find("guide-prompt")) << itemPath(at);
    EXPECT_TRUE(at && at->activeFocusOnTab()) << itemPath(at);
    g.click("guide-skip");
    ASSERT_TRUE(g.shown("feature-guide"));
    at = g.view->activeFocusItem();
    EXPECT_TRUE(within(at, g.find("feature-guide-card"))) << itemPath(at);
    EXPECT_TRUE(at && at->activeFocusOnTab()) << itemPath(at);
}

// On a first start the microphone primer and the tour's prompt are due together: the primer comes
// first and alone, modal (Escape refused, Tab and keys kept in it, presses beneath taken by its
// barrier), named as a dialog; the prompt waits and comes once Continue has closed the primer. A
// primer that comes over a prompt already shown hides it until then.
const QByteArray kFieldBehind =
    "import QtQuick\nimport QtQuick.Controls\nimport Lintra.SignIn\nItem {\n"
    "  property int pressesBehind: 0\n"
    "  TextField { objectName: 'behind-field'; x: 40; y: 40; width: 300 }\n"
    "  MouseArea { objectName: 'behind-area'; x: 40; y: 120; width: 300; height: 200; onPressed: parent.pressesBehind++ }\n"
    "  ShellOverlays { anchors.fill: parent }\n}";

TEST(Guides, TheMicrophonePrimerComesAloneAndModalAndTheTourPromptWaitsBehindIt) {
    for (const auto& [locale, promptFirst] : {std::pair{"en", false}, std::pair{"ar", false}, std::pair{"en", true}}) {
        SCOPED_TRACE(std::string(locale) + (promptFirst ? ", the prompt was up first" : ", both due at once"));
        Guides g{QString::fromLatin1(locale)};
        g.loadQml(kFieldBehind, {1100, 760});
        QQuickItem* field = g.find("behind-field");
        ASSERT_TRUE(field);
        field->forceActiveFocus();
        MicPrimerShow show = g.c.read(micPrimerProvider).state();
        ASSERT_TRUE(show);
        std::optional<StartedTask<void>> waiting;
        if (promptFirst) {
            g.enrol();
            ASSERT_TRUE(g.shown("guide-prompt"));
            waiting.emplace(startTask((*show)()));
        } else {
            waiting.emplace(startTask((*show)()));
            g.enrol();
        }
        g.settle(50);
        ASSERT_TRUE(g.shown("mic-primer-sheet"));
        EXPECT_FALSE(g.shown("guide-prompt")) << "two overlays at once";
        EXPECT_EQ(g.view->activeFocusItem(), g.find("mic-primer-continue")) << itemPath(g.view->activeFocusItem());
        QQuickItem* panel = g.find("mic-primer-sheet-panel");
        ASSERT_TRUE(panel);
        QAccessibleInterface* dialog = QAccessible::queryAccessibleInterface(panel);
        ASSERT_TRUE(dialog);
        EXPECT_EQ(dialog->role(), QAccessible::Dialog);
        EXPECT_EQ(dialog->text(QAccessible::Name), g.textOf("mic-primer-title"));
        if (*locale == 'e') { EXPECT_EQ(dialog->text(QAccessible::Name), QStringLiteral("Hear the room")); }
        EXPECT_FALSE(dialog->text(QAccessible::Name).isEmpty());
        if (!promptFirst) g.render(QStringLiteral("40-mic-primer-first-start-%1").arg(QString::fromLatin1(locale)));

        // Nothing beneath takes a key or a press, and Escape does not close it.
        for (const Qt::Key key : {Qt::Key_Escape, Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_A, Qt::Key_Escape}) {
            QTest::keyClick(g.view.get(), key, key == Qt::Key_Backtab ? Qt::ShiftModifier : Qt::NoModifier);
            g.settle(20);
            EXPECT_TRUE(g.shown("mic-primer-sheet"));
            EXPECT_EQ(g.view->activeFocusItem(), g.find("mic-primer-continue")) << itemPath(g.view->activeFocusItem());
        }
        QTest::mouseClick(g.view.get(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 200));
        g.settle(20);
        EXPECT_EQ(g.view->rootObject()->property("pressesBehind").toInt(), 0);
        EXPECT_EQ(field->property("text").toString(), QString());
        EXPECT_FALSE(g.shown("guide-prompt"));
        EXPECT_FALSE(g.shown("feature-guide"));
        EXPECT_FALSE(waiting->finished());

        // Continue closes it; the prompt comes in its turn and takes the keyboard.
        g.click("mic-primer-continue");
        g.settle(50);
        EXPECT_TRUE(waiting->finished());
        EXPECT_FALSE(g.shown("mic-primer-sheet"));
        ASSERT_TRUE(g.shown("guide-prompt"));
        EXPECT_TRUE(within(g.view->activeFocusItem(), g.find("guide-prompt"))) << itemPath(g.view->activeFocusItem());
        // Its own Escape is back: it skips the prompt.
        QTest::keyClick(g.view.get(), Qt::Key_Escape);
        g.settle(50);
        EXPECT_FALSE(g.shown("guide-prompt"));
    }
}

TEST(Guides, EscapeOnTheTourPromptSkipsIt) {
    Guides g;
    g.loadQml(kControlsBehind, {1100, 760});
    g.enrol();
    ASSERT_TRUE(g.shown("guide-prompt"));
    QTest::keyClick(g.view.get(), Qt::Key_Escape);
    g.settle(50);
    EXPECT_FALSE(g.shown("guide-overlay"));
    // As Skip: the feature guide follows, and without "do not show" the tour is not stored as hidden.
    EXPECT_TRUE(g.shown("feature-guide"));
    EXPECT_EQ(g.stored(*g.tourKeys, kTour), std::nullopt);
}

TEST(Guides, ShowGuideWithDoNotShowWritesFirstThenWalksTheFourSteps) {
    Guides g;
    g.load();
    g.enrol();
    g.click("guide-do-not-show");
    g.click("guide-show");
    EXPECT_EQ(g.stored(*g.tourKeys, kTour), QStringLiteral("true"));
    ASSERT_TRUE(g.shown("guide-step-card"));
    const char* titles[] = {"Select Language", "Select Audio Device", "Watch the VU meter", "Push-to-talk uses the whole column"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_EQ(g.textOf("guide-step-title"), QString::fromUtf8(titles[i])) << i;
        EXPECT_EQ(g.textOf("guide-step-counter"), QStringLiteral("%1 / 4").arg(i + 1));
        EXPECT_EQ(g.shown("guide-back"), i > 0) << i;
        EXPECT_EQ(g.textOf("guide-next"), i == 3 ? QStringLiteral("Done") : QStringLiteral("Next"));
        EXPECT_EQ(g.shown("guide-column-target"), i == 3) << i;
        EXPECT_EQ(g.shown("guide-target"), i != 3) << i;
        EXPECT_EQ(g.shown("guide-target-toast"), i == 2) << i;
        g.render(QStringLiteral("10-tour-step-%1").arg(i + 1));
        if (i == 1) {
            g.click("guide-back");
            EXPECT_EQ(g.textOf("guide-step-counter"), QStringLiteral("1 / 4"));
            g.click("guide-next");
        }
        g.click("guide-next");
    }
    EXPECT_FALSE(g.shown("guide-overlay"));
    EXPECT_TRUE(g.shown("feature-guide"));
}

// At both common screen sizes no step's marker lies under its card (step 3's "Input is live"
// marker sat beneath it at 1280 x 800), and each stays in the window.
TEST(Guides, NoStepsMarkerIsHiddenUnderItsCard) {
    for (const QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        Guides g;
        g.load(size);
        g.enrol();
        g.click("guide-show");
        for (int i = 0; i < 4; ++i) {
            g.settle(50);
            const QRectF card = test::sceneBox(g.find("guide-step-card"));
            QQuickItem* marker = g.find(i == 3 ? "guide-column-target" : "guide-target");
            ASSERT_TRUE(marker && g.shown(i == 3 ? "guide-column-target" : "guide-target")) << i;
            const QRectF box = test::sceneBox(marker);
            EXPECT_FALSE(box.intersects(card)) << i;
            EXPECT_TRUE(QRectF(0, 0, size.width(), size.height()).contains(box)) << i;
            if (i == 2) g.render(QStringLiteral("12-tour-step-3-%1x%2").arg(size.width()).arg(size.height()));
            if (i < 3) g.click("guide-next");
        }
    }
}

TEST(Guides, TheTourMirrorsForRightToLeft) {
    Guides g(QStringLiteral("ar"));
    g.load();
    g.enrol();
    g.click("guide-show");
    QQuickItem* card = g.find("guide-step-card");
    ASSERT_TRUE(card);
    // Step 1's card sits at the top start: the right edge.
    EXPECT_GT(card->x() + card->width(), g.view->width() - 40);
    g.render(QStringLiteral("11-tour-step-1-rtl"));
    g.click("guide-close");
    EXPECT_FALSE(g.shown("guide-overlay"));
    EXPECT_EQ(g.stored(*g.tourKeys, kTour), std::nullopt);
}

TEST(Guides, AStoreThatCannotBeWrittenKeepsTheFeatureGuideWithItsWayOn) {
    Guides g;
    QCoro::waitFor(g.tourKeys->write(kTour, QStringLiteral("true"), GuideSecretStore::options()));
    g.load();
    g.enrol();
    ASSERT_TRUE(g.shown("feature-guide"));
    g.seenKeys->failNext(MemoryKeychain::Failure::Locked);
    g.click("feature-guide-close");
    ASSERT_TRUE(g.shown("feature-guide"));
    ASSERT_TRUE(g.shown("feature-guide-storage-failed"));
    EXPECT_EQ(g.textOf("feature-guide-storage-failed"),
              QStringLiteral("The guide's saved state could not be read or updated. Please try again."));
    EXPECT_TRUE(g.shown("feature-guide-continue"));
    EXPECT_EQ(g.textOf("feature-guide-continue"), QStringLiteral("Continue for now"));
    EXPECT_FALSE(g.shown("feature-guide-retry"));  // the read did not fail
    g.render(QStringLiteral("20-feature-guide-write-failed"));
    g.click("feature-guide-continue");
    EXPECT_FALSE(g.shown("feature-guide"));
    EXPECT_EQ(g.stored(*g.seenKeys, kSeen), std::nullopt);
}

TEST(Guides, AStoreThatCannotBeReadOffersTryAgainAndHoldsNext) {
    Guides g;
    QCoro::waitFor(g.tourKeys->write(kTour, QStringLiteral("true"), GuideSecretStore::options()));
    g.seenKeys->failNext(MemoryKeychain::Failure::Locked);
    g.load();
    g.enrol();
    ASSERT_TRUE(g.shown("feature-guide"));
    EXPECT_TRUE(g.shown("feature-guide-storage-failed"));
    EXPECT_TRUE(g.shown("feature-guide-retry"));
    EXPECT_EQ(g.textOf("feature-guide-retry"), QStringLiteral("Try again"));
    EXPECT_FALSE(g.find("feature-guide-next")->isEnabled());
    EXPECT_TRUE(g.find("feature-guide-close")->isEnabled());
    g.render(QStringLiteral("21-feature-guide-read-failed"));
    g.click("feature-guide-retry");
    EXPECT_TRUE(g.shown("feature-guide"));
    EXPECT_FALSE(g.shown("feature-guide-storage-failed"));
    EXPECT_TRUE(g.find("feature-guide-next")->isEnabled());
}

TEST(Guides, ATourStoreThatCannotBeReadShowsNeitherGuide) {
    Guides g;
    g.tourKeys->failNext(MemoryKeychain::Failure::Locked);
    g.load();
    g.enrol();
    EXPECT_FALSE(g.shown("guide-overlay"));
    EXPECT_FALSE(g.shown("feature-guide"));
}

TEST(Guides, ThePushToTalkAreaHintShowsOverTheColumnOnceTheButtonWasPressed) {
    Guides g;
    g.setMicMode("pushToTalk");
    g.loadQml("import QtQuick\nimport Lintra.Guides\nItem {\n"
              "  Rectangle { id: column; x: 40; y: 40; width: 360; height: 560; radius: 8; color: '#F4F1EA'\n"
              "    PttAreaHint { colN: 1; anchors.fill: parent } } }",
              {440, 640});
    EXPECT_FALSE(g.shown("ptt-area-hint-1"));
    PttGuidanceController& guidance = g.c.read(pttGuidanceProvider);
    guidance.buttonPressed();
    g.settle(50);
    ASSERT_TRUE(g.shown("ptt-area-hint-1"));
    EXPECT_EQ(g.textOf("ptt-area-hint-text"), QStringLiteral("Tap & hold in a column to speak"));
    // Drawn only: nothing a screen reader reads says it.
    std::function<bool(QAccessibleInterface*)> says = [&](QAccessibleInterface* a) {
        if (!a) return false;
        if (a->text(QAccessible::Name).contains(QLatin1String("Tap & hold"))) return true;
        for (int i = 0; i < a->childCount(); ++i)
            if (says(a->child(i))) return true;
        return false;
    };
    EXPECT_FALSE(says(QAccessible::queryAccessibleInterface(g.view.get()))) << "the hint is read out";
    // The first swell, a sixth of nine durations in.
    g.settle(700);
    g.render(QStringLiteral("30-ptt-area-hint-swell"));
    g.settle(5000);
    EXPECT_DOUBLE_EQ(g.find("ptt-area-hint-1")->property("b").toDouble(), 0);
    g.render(QStringLiteral("31-ptt-area-hint-rest"));
    guidance.areaHeld();
    g.settle(50);
    EXPECT_FALSE(g.shown("ptt-area-hint-1"));
    // Only in the push-to-talk mode with its button.
    guidance.setState(PttGuidance::hint);
    g.setMicMode("pttNoButton");
    g.settle(50);
    EXPECT_FALSE(g.shown("ptt-area-hint-1"));
}

// The hint's line stands on one line over a wide column and wraps inside its box over a narrow
// one, as the column narrows and widens, and its width is never bound to itself.
TEST(Guides, ThePushToTalkHintsLineFitsItsColumnAsTheColumnNarrowsAndWidens) {
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
        if (type == QtWarningMsg) warnings << m;
    });
    Guides g;
    g.setMicMode("pushToTalk");
    g.loadQml("import QtQuick\nimport Lintra.Guides\nItem {\n"
              "  Rectangle { objectName: 'hint-column'; x: 20; y: 20; width: 360; height: 560; color: '#F4F1EA'\n"
              "    PttAreaHint { colN: 1; anchors.fill: parent } } }",
              {1000, 640});
    g.c.read(pttGuidanceProvider).buttonPressed();
    g.settle(50);
    ASSERT_TRUE(g.shown("ptt-area-hint-1"));
    QQuickItem* column = g.find("hint-column");
    QQuickItem* hint = g.find("ptt-area-hint-1");
    QQuickItem* label = g.find("ptt-area-hint-text");
    ASSERT_TRUE(column && hint && label);
    struct Width {
        double column;
        bool oneLine;
    };
    for (const Width& w : {Width{900, true}, Width{140, false}, Width{360, true}, Width{100, false}, Width{900, true}}) {
        SCOPED_TRACE(w.column);
        column->setWidth(w.column);
        g.settle(50);
        EXPECT_LE(label->width(), hint->width() - 64 + 0.5);
        EXPECT_EQ(label->property("lineCount").toInt() == 1, w.oneLine);
        // Its box holds it whole.
        QQuickItem* box = label->parentItem();
        EXPECT_GE(box->width(), label->width());
        EXPECT_GE(box->height(), label->height());
    }
    // Narrowed and widened a few pixels a frame, as a window being resized does.
    for (double w = 900; w >= 100; w -= 7) {
        column->setWidth(w);
        g.settle(16);
    }
    for (double w = 100; w <= 900; w += 9) {
        column->setWidth(w);
        g.settle(16);
    }
    g.render(QStringLiteral("32-ptt-area-hint-narrow"));
    qInstallMessageHandler(previous);
    for (const QString& warning : std::as_const(warnings)) EXPECT_FALSE(warning.contains("Binding loop")) << warning.toStdString();
}

// With the desktop's animations off the feature guide's demo shows its still frame and the
// push-to-talk hint holds its outline; switched off while they run, both stop where they are.
TEST(Guides, TheDemoAndThePushToTalkHintFollowTheDesktopsAnimationsSwitch) {
    Guides g;
    g.setMicMode("pushToTalk");
    g.loadQml("import QtQuick\nimport Lintra.Guides\nimport Lintra.SignIn\nItem {\n"
              "  Rectangle { x: 40; y: 40; width: 360; height: 560; color: '#F4F1EA'\n"
              "    PttAreaHint { colN: 1; anchors.fill: parent } }\n"
              "  ShellOverlays { anchors.fill: parent }\n}",
              {1100, 760});
    ASSERT_TRUE(g.desktopMotion);
    g.desktopMotion->set(true);
    g.settle(20);
    g.c.read(pttGuidanceProvider).buttonPressed();
    g.settle(50);
    ASSERT_TRUE(g.shown("ptt-area-hint-1"));
    QQuickItem* hint = g.find("ptt-area-hint-1");
    for (int ms : {0, 700, 3000}) {
        g.settle(ms);
        EXPECT_DOUBLE_EQ(hint->property("t").toDouble(), 0) << ms;
        EXPECT_DOUBLE_EQ(hint->property("b").toDouble(), 0.5) << ms;
    }

    g.enrol();
    g.click("guide-skip");
    ASSERT_TRUE(g.shown("feature-guide"));
    ASSERT_TRUE(g.demo());
    const double still = g.demo()->stillValue();
    EXPECT_DOUBLE_EQ(g.demo()->value(), still);
    g.settle(2000);
    EXPECT_DOUBLE_EQ(g.demo()->value(), still);

    // Animations back on: the demo runs again; off mid-cycle: it goes back to its still frame.
    g.desktopMotion->set(false);
    g.settle(1000);
    EXPECT_NE(g.demo()->value(), still);
    g.desktopMotion->set(true);
    g.settle(20);
    EXPECT_DOUBLE_EQ(g.demo()->value(), still);
    g.settle(1000);
    EXPECT_DOUBLE_EQ(g.demo()->value(), still);
}

}  // namespace
}  // namespace lintra::test
