#include "app/design/controls/anchored_toast.h"
#include "app/design/controls/touch_feedback.h"
#include "app/design/qml/control_models.h"
#include "app/design/qml/design_bridge.h"
#include "app/design/text/app_text_styles.h"
#include "app/design/theme/theme_selection.h"
#include "app/i18n/locale_resolution.h"
#include "app/i18n/locale_settings.h"
#include "tests/support/fake_scheduler.h"
#include "tests/support/mirror_test_support.h"
#include "tests/support/quick_test_support.h"

#include <QAccessible>
#include <QDir>
#include <QGuiApplication>
#include <QQmlApplicationEngine>
#include <QQmlComponent>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Lintra_DesignPlugin)

namespace lintra {
namespace {

struct Scene {
    struct AppFirst {
        AppFirst() { test::guiApp(); }
    } appFirst;
    test::FakeScheduler scheduler;
    Container engine{scheduler};
    QQmlApplicationEngine qml;
    QList<QQmlError> warnings;
    QQuickWindow* window = nullptr;

    Scene() {
        configureFontLoading(engine, QString());
        recordBootTheme(engine, "light", "Lintra_2026");
        attachDesignEngine(qml, engine);
        qml.addImportPath("qrc:/qt/qml");
        QObject::connect(&qml, &QQmlEngine::warnings, [this](const QList<QQmlError>& w) { warnings << w; });
        qml.load(QUrl::fromLocalFile(QStringLiteral(LINTRA_TEST_SOURCE_DIR "/controls_scene.qml")));
        if (!qml.rootObjects().isEmpty()) window = qobject_cast<QQuickWindow*>(qml.rootObjects().first());
        if (window) {
            window->requestActivate();
            // On an X server the activation comes back from the server: a key sent before it
            // reaches no focused item.
            activated = QTest::qWaitForWindowActive(window);
            settle();
        }
    }
    bool activated = false;
    void settle() {
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            if (window) window->requestUpdate();
        }
    }
    // Items in popups live under the window's overlay, outside the QObject tree of the scene.
    QQuickItem* find(const char* name) const {
        if (!window) return nullptr;
        if (auto* direct = window->findChild<QQuickItem*>(name)) return direct;
        return test::findItem(window->contentItem(), QString::fromLatin1(name));
    }
    QObject* object(const char* name) const { return window ? window->findChild<QObject*>(name) : nullptr; }
    QRectF sceneRect(QQuickItem* item) const { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }
    QPoint centre(QQuickItem* item) const { return sceneRect(item).center().toPoint(); }
    // Waits for the window to draw its next frame (the platform paces frames on its own clock).
    bool nextFrame() {
        QSignalSpy drawn(window, &QQuickWindow::afterFrameEnd);
        window->update();
        const bool ok = drawn.wait(10000);
        QCoreApplication::processEvents();
        return ok;
    }
    void click(QPoint at) {
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier, at);
        settle();
    }
    void key(Qt::Key k) {
        QTest::keyClick(window, k);
        settle();
    }
    QString warningText() const {
        QStringList out;
        for (const auto& w : warnings) out << w.toString();
        return out.join('\n');
    }
};

TEST(ControlsWindow, ASecondToastReplacesTheFirstAndEachHidesAfterItsDuration) {
    Scene s;
    ASSERT_NE(s.window, nullptr) << s.warningText().toStdString();
    // No bubble shows before the first toast (none is built for it until then).
    auto* bubble = s.find("anchored-toast");
    EXPECT_TRUE(bubble == nullptr || !bubble->isVisible());

    // A tap on the button shows a toast anchored to it: 6 below, centred on it.
    auto* button = s.find("toast-button");
    s.click(s.centre(button));
    bubble = s.find("anchored-toast");
    ASSERT_NE(bubble, nullptr);
    ASSERT_TRUE(bubble->isVisible());
    EXPECT_EQ(s.find("anchored-toast-text")->property("label").toString(), "Saved to the room list");
    const QRectF anchor = s.sceneRect(button);
    const QRectF placed = s.sceneRect(bubble);
    EXPECT_DOUBLE_EQ(placed.top(), anchor.bottom() + 6);
    EXPECT_GE(placed.left(), 12);

    // A second toast (from C++, anchored lower) takes its place: still one bubble.
    s.scheduler.advance(1500);
    auto& toasts = s.engine.read(anchoredToastProvider);
    ASSERT_TRUE(toasts.show({.text = "Microphone unavailable", .anchor = QRectF(600, 560, 40, 30), .durationMs = 3000}));
    s.settle();
    EXPECT_EQ(s.find("anchored-toast-text")->property("label").toString(), "Microphone unavailable");
    // No room below the anchor: it flips above.
    EXPECT_DOUBLE_EQ(s.sceneRect(bubble).bottom(), 560 - 6);
    EXPECT_LE(s.sceneRect(bubble).right(), 800 - 12);

    // The first toast's 2 s have passed: the second stays until its own 3 s are over.
    s.scheduler.advance(1000);
    s.settle();
    EXPECT_TRUE(bubble->isVisible());
    s.scheduler.advance(2000);
    s.settle();
    EXPECT_FALSE(bubble->isVisible());
    EXPECT_TRUE(s.warnings.isEmpty()) << s.warningText().toStdString();
}

TEST(ControlsWindow, TheDropdownOpensAtItsAnchorFiltersAsYouTypeAndSelectsWithReturn) {
    Scene s;
    ASSERT_NE(s.window, nullptr) << s.warningText().toStdString();
    auto* popup = s.object("dropdown");
    ASSERT_NE(popup, nullptr);
    auto* anchorButton = s.find("dropdown-anchor");
    s.click(s.centre(anchorButton));
    ASSERT_TRUE(popup->property("opened").toBool());

    // Below its anchor with the 6 gap, left edges aligned, at least its minimum width.
    const QRectF anchor = s.sceneRect(anchorButton);
    EXPECT_DOUBLE_EQ(popup->property("x").toDouble(), anchor.left());
    EXPECT_DOUBLE_EQ(popup->property("y").toDouble(), anchor.bottom() + 6);
    EXPECT_GE(popup->property("width").toDouble(), 240);

    auto* rows = qvariant_cast<QAbstractItemModel*>(popup->property("rows"));
    ASSERT_NE(rows, nullptr);
    // auto, #Recent, fr, ---, de, en, fr, ur; the selected value is highlighted.
    EXPECT_EQ(rows->rowCount(), 8);
    EXPECT_EQ(rows->property("highlightedValue").toString(), "en");

    // Typing goes to the search field.
    for (char c : {'f', 'r', 'a'}) QTest::keyClick(s.window, c);
    s.settle();
    EXPECT_EQ(s.find("dropdown-search")->property("text").toString(), "fra");
    ASSERT_EQ(rows->rowCount(), 1);
    EXPECT_EQ(rows->property("highlightedValue").toString(), "fr");
    s.key(Qt::Key_Return);
    EXPECT_FALSE(popup->property("visible").toBool());
    EXPECT_EQ(s.window->property("lastSelected").toString(), "fr");

    // Opened again, the search is empty and arrows move over options only (past the header).
    s.click(s.centre(anchorButton));
    ASSERT_TRUE(popup->property("opened").toBool());
    EXPECT_EQ(rows->rowCount(), 8);
    s.key(Qt::Key_Up);  // en -> de
    s.key(Qt::Key_Up);  // de -> fr (pinned), skipping the divider
    s.key(Qt::Key_Up);  // fr -> auto, skipping the header
    EXPECT_EQ(rows->property("highlightedValue").toString(), "auto");
    s.key(Qt::Key_Return);
    EXPECT_EQ(s.window->property("lastSelected").toString(), "auto");
    EXPECT_EQ(s.window->property("selections").toInt(), 2);
    EXPECT_TRUE(s.warnings.isEmpty()) << s.warningText().toStdString();
}

TEST(ControlsWindow, TheDropdownClosesWithoutAChoiceOnEscapeAndOnATapOutsideAndATapOnARowChooses) {
    Scene s;
    ASSERT_NE(s.window, nullptr) << s.warningText().toStdString();
    auto* popup = s.object("dropdown");
    auto* anchorButton = s.find("dropdown-anchor");

    s.click(s.centre(anchorButton));
    ASSERT_TRUE(popup->property("opened").toBool());
    s.key(Qt::Key_Escape);
    EXPECT_FALSE(popup->property("visible").toBool());

    s.click(s.centre(anchorButton));
    ASSERT_TRUE(popup->property("opened").toBool());
    s.click(QPoint(760, 560));
    EXPECT_FALSE(popup->property("visible").toBool());
    EXPECT_EQ(s.window->property("selections").toInt(), 0);

    // A tap on the "German" row.
    s.click(s.centre(anchorButton));
    ASSERT_TRUE(popup->property("opened").toBool());
    auto* list = s.find("dropdown-list");
    ASSERT_NE(list, nullptr);
    const QRectF listRect = s.sceneRect(list);
    // Rows: auto 40, header 30, fr 40, divider 9, de 40 -> de's middle is 139 below the top.
    s.click(QPoint(int(listRect.left() + 60), int(listRect.top() + 40 + 30 + 40 + 9 + 20)));
    EXPECT_FALSE(popup->property("visible").toBool());
    EXPECT_EQ(s.window->property("lastSelected").toString(), "de");
    EXPECT_EQ(s.window->property("selections").toInt(), 1);
}

TEST(ControlsWindow, TheKnobFollowsADragAndADoubleTapResetsIt) {
    Scene s;
    ASSERT_NE(s.window, nullptr) << s.warningText().toStdString();
    ASSERT_TRUE(s.activated) << "the window never became active";
    auto* knob = s.find("knob");
    ASSERT_NE(knob, nullptr);
    const QPoint start = s.centre(knob);
    QTest::mousePress(s.window, Qt::LeftButton, Qt::NoModifier, start);
    for (int dy = 2; dy <= 40; dy += 2) QTest::mouseMove(s.window, start - QPoint(0, dy));
    QTest::mouseRelease(s.window, Qt::LeftButton, Qt::NoModifier, start - QPoint(0, 40));
    s.settle();
    EXPECT_NEAR(s.window->property("knobValue").toDouble(), 10.0, 1e-9) << "40 px up from 0";

    QTest::mouseDClick(s.window, Qt::LeftButton, Qt::NoModifier, start);
    s.settle();
    EXPECT_NEAR(s.window->property("knobValue").toDouble(), 0.0, 1e-9);

    // The keyboard: arrows step, Return resets.
    knob->forceActiveFocus();
    s.key(Qt::Key_Down);
    EXPECT_NEAR(s.window->property("knobValue").toDouble(), -1.0, 1e-9);
    s.key(Qt::Key_Return);
    EXPECT_NEAR(s.window->property("knobValue").toDouble(), 0.0, 1e-9);
}

TEST(ControlsWindow, TabReachesTheKnobAndTheButtonsAndSpaceWorksThem) {
    Scene s;
    ASSERT_NE(s.window, nullptr) << s.warningText().toStdString();
    auto* knob = s.find("knob");
    auto* toastButton = s.find("toast-button");
    bool knobReached = false;
    bool buttonReached = false;
    for (int i = 0; i < 8 && !(knobReached && buttonReached); ++i) {
        s.key(Qt::Key_Tab);
        knobReached = knobReached || knob->hasActiveFocus();
        if (toastButton->hasActiveFocus()) {
            buttonReached = true;
            s.key(Qt::Key_Space);
            EXPECT_TRUE(s.find("anchored-toast")->isVisible()) << "Space pressed the focused button";
        }
    }
    EXPECT_TRUE(knobReached);
    EXPECT_TRUE(buttonReached);
}

TEST(ControlsWindow, TheKnobKeepsAValueSetBeforeItsBounds) {
    test::guiApp();
    // QML may set the value first: 6 must survive the default bounds of 0..1 it meets then.
    GainKnobModel knob;
    knob.setValue(6);
    knob.setFrom(-12);
    knob.setTo(12);
    EXPECT_DOUBLE_EQ(knob.value(), 6);
    EXPECT_DOUBLE_EQ(knob.fraction(), 0.75);
}

TEST(ControlsWindow, TheTooltipWaitsItsTimeInVirtualTime) {
    Scene s;
    ASSERT_NE(s.window, nullptr) << s.warningText().toStdString();
    auto* target = s.find("tooltip-target");
    auto* tip = s.find("tooltip");
    QTest::mouseMove(s.window, s.centre(target));
    s.settle();
    s.scheduler.advance(499);
    s.settle();
    EXPECT_FALSE(tip->property("shown").toBool());
    s.scheduler.advance(1);
    s.settle();
    EXPECT_TRUE(tip->property("shown").toBool());
    QTest::mouseMove(s.window, QPoint(700, 80));
    s.settle();
    EXPECT_FALSE(tip->property("shown").toBool());
}

TEST(ControlsWindow, ATapToldOnlyItsSideRingsWhereThePointerWentDownInItsRegion) {
    Scene s;
    ASSERT_NE(s.window, nullptr) << s.warningText().toStdString();
    auto* region = s.find("ripples");
    ASSERT_NE(region, nullptr);
    const QPoint at(360, 470);
    s.click(at);
    s.engine.read(touchFeedbackProvider).tap(TouchFeedback::sideRegion(false));
    s.settle();
    auto* ring = s.find("touch-ring");
    ASSERT_NE(ring, nullptr);
    EXPECT_EQ(s.sceneRect(ring).center(), QPointF(at));
    // Gone from the region once it has faded.
    s.scheduler.advance(TouchFeedback::kRingLifeMs);
    s.settle();
    EXPECT_EQ(s.find("touch-ring"), nullptr);
}

TEST(ControlsWindow, AnIdleWindowDrawsNoFramesAfterAToastCameAndWent) {
    Scene s;
    ASSERT_NE(s.window, nullptr) << s.warningText().toStdString();
    ASSERT_TRUE(s.nextFrame());
    auto& toasts = s.engine.read(anchoredToastProvider);
    toasts.show({.text = "Saved", .durationMs = 1000});
    ASSERT_TRUE(s.nextFrame());
    s.scheduler.advance(1000);
    ASSERT_TRUE(s.nextFrame());
    // The frames that show the toast gone may still be on their way; after them, none.
    QSignalSpy frames(s.window, &QQuickWindow::frameSwapped);
    for (int i = 0; i < 5 && frames.wait(300); ++i) {
    }
    EXPECT_FALSE(frames.wait(400)) << "nothing changes, so nothing is drawn";
}

TEST(ControlsWindow, MenuTextsTakeTheirOwnParagraphDirectionInARightToLeftInterface) {
    Scene s;
    ASSERT_NE(s.window, nullptr) << s.warningText().toStdString();
    auto* mixed = s.find("menu-mixed");
    auto* latin = s.find("menu-latin");
    const QString mixedLabel = u"Vexa کو سکھانا"_qs;
    // A left-to-right interface leaves the text as it is.
    EXPECT_EQ(mixed->property("text").toString(), mixedLabel);

    localeSettings(s.engine).setLocaleSync(parseUiLocaleTag("ur"));
    s.settle();
    // Urdu starting with a Latin word still reads right to left, from the right edge.
    EXPECT_EQ(mixed->property("text").toString(), QChar(0x200F) + mixedLabel);
    EXPECT_EQ(mixed->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignRight));
    // A Latin-only text stays left to right even in the Urdu interface.
    EXPECT_EQ(latin->property("text").toString(), QChar(0x200E) + QStringLiteral("Vexa 2026"));
    EXPECT_EQ(latin->property("effectiveHorizontalAlignment").toInt(), int(Qt::AlignLeft));
    // Assistive technology reads the text without the marks.
    EXPECT_EQ(QAccessible::queryAccessibleInterface(mixed) ? QAccessible::queryAccessibleInterface(mixed)->text(QAccessible::Name)
                                                           : QString(),
              mixedLabel);
}

// In an Arabic or Urdu interface a toast mirrors: its tone icon moves from the bubble's left to
// its right, drawn as it was, and the message reads from the right.
class ToastRightToLeft : public ::testing::TestWithParam<const char*> {};

TEST_P(ToastRightToLeft, TheToneIconMovesToTheRightDrawnAsItWas) {
    Scene s;
    ASSERT_NE(s.window, nullptr) << s.warningText().toStdString();
    struct Drawn {
        QImage image;
        QRectF bubble, icon, text;
        int alignment = 0;
    };
    auto toast = [&](const QString& text) {
        EXPECT_TRUE(s.engine.read(anchoredToastProvider).show({.text = text, .anchor = QRectF(300, 200, 40, 30), .durationMs = 3000}));
        s.settle();
        s.nextFrame();
        Drawn d;
        QQuickItem* message = s.find("anchored-toast-text");
        QQuickItem* bubble = s.find("anchored-toast");
        EXPECT_TRUE(message && bubble && bubble->isVisible());
        if (!message || !bubble) return d;
        QQuickItem* icon = message->parentItem()->childItems().value(0);
        d.image = s.window->grabWindow();
        d.bubble = test::sceneBox(bubble);
        d.icon = test::sceneBox(icon);
        d.text = test::sceneBox(message);
        d.alignment = message->property("effectiveHorizontalAlignment").toInt();
        d.image.save(QStringLiteral(LINTRA_TEST_OUTPUT_DIR "/toast-%1.png").arg(text.left(4)));
        s.scheduler.advance(3500);
        s.settle();
        return d;
    };
    QDir().mkpath(QStringLiteral(LINTRA_TEST_OUTPUT_DIR));
    const Drawn ltr = toast(QStringLiteral("Microphone unavailable"));
    localeSettings(s.engine).setLocaleSync(parseUiLocaleTag(GetParam()));
    s.settle();
    const Drawn rtl = toast(u"مائیکروفون دستیاب نہیں"_qs);
    ASSERT_FALSE(ltr.image.isNull());
    ASSERT_FALSE(rtl.image.isNull());
    QDir().mkpath(QStringLiteral(LINTRA_TEST_OUTPUT_DIR));
    rtl.image.save(QStringLiteral(LINTRA_TEST_OUTPUT_DIR "/toast-%1.png").arg(GetParam()));
    EXPECT_LT(ltr.icon.right(), ltr.text.left());
    EXPECT_GT(rtl.icon.left(), rtl.text.right());
    EXPECT_NEAR(rtl.bubble.right() - rtl.icon.right(), ltr.icon.left() - ltr.bubble.left(), 1.0);
    const QRect iconL = ltr.icon.toAlignedRect();
    EXPECT_TRUE(test::drawnAgainAt(ltr.image, iconL, rtl.image, rtl.icon.toAlignedRect().topLeft(),
                                   ltr.image.pixelColor(iconL.topLeft() - QPoint(2, 0))));
    EXPECT_EQ(ltr.alignment, int(Qt::AlignLeft));
    EXPECT_EQ(rtl.alignment, int(Qt::AlignRight));
}

INSTANTIATE_TEST_SUITE_P(ArabicAndUrdu, ToastRightToLeft, ::testing::Values("ar", "ur"));

// The toast that says the settings could not be saved holds its whole text in every interface
// language it is checked in, inside the window; the renders are kept to be looked at.
class SaveFailedToast : public ::testing::TestWithParam<const char*> {};

TEST_P(SaveFailedToast, ShowsItsWholeTextInsideTheWindow) {
    Scene s;
    ASSERT_NE(s.window, nullptr) << s.warningText().toStdString();
    localeSettings(s.engine).setLocaleSync(parseUiLocaleTag(GetParam()));
    s.settle();
    const QString text = t(s.engine).settings.status.saveFailed();
    ASSERT_TRUE(s.engine.read(anchoredToastProvider).show({.text = text, .durationMs = 6000}));
    s.settle();
    ASSERT_TRUE(s.nextFrame());
    QQuickItem* message = s.find("anchored-toast-text");
    QQuickItem* bubble = s.find("anchored-toast");
    ASSERT_TRUE(message && bubble && bubble->isVisible());
    EXPECT_EQ(message->property("label").toString(), text);
    EXPECT_FALSE(message->property("truncated").toBool()) << "the text is cut off";
    const QRectF window(0, 0, s.window->width(), s.window->height());
    const QRectF box = test::sceneBox(bubble);
    EXPECT_TRUE(window.contains(box)) << box.x() << "," << box.y() << " " << box.width() << "x" << box.height();
    EXPECT_TRUE(box.contains(test::sceneBox(message)));
    QDir().mkpath(QStringLiteral(LINTRA_TEST_OUTPUT_DIR));
    const QImage image = s.window->grabWindow();
    ASSERT_FALSE(image.isNull());
    image.save(QStringLiteral(LINTRA_TEST_OUTPUT_DIR "/toast-save-failed-%1.png").arg(GetParam()));
    // Ink in the message's box: its glyphs were drawn, not only the bubble.
    const QRect inside = test::sceneBox(message).toAlignedRect().intersected(image.rect());
    const QColor paper = image.pixelColor(test::sceneBox(bubble).toAlignedRect().topLeft() + QPoint(6, 6));
    int ink = 0;
    for (int y = inside.top(); y <= inside.bottom(); y += 2)
        for (int x = inside.left(); x <= inside.right(); x += 2)
            if (qAbs(image.pixelColor(x, y).lightness() - paper.lightness()) > 60) ++ink;
    EXPECT_GT(ink, 20);
}

INSTANTIATE_TEST_SUITE_P(Languages, SaveFailedToast, ::testing::Values("en", "de", "ar", "ur", "ja", "th"));

// A dialog action looks different pressed than hovered, and greyed with no hover while disabled.
TEST(ControlsWindow, ADialogActionShowsItsPressAndItsDisabledState) {
    Scene s;
    ASSERT_NE(s.window, nullptr) << s.warningText().toStdString();
    QQmlComponent component(&s.qml);
    component.setData("import QtQuick\nimport Lintra.Design\nDialogAction { x: 500; y: 40; text: \"Save\" }", QUrl());
    auto* action = qobject_cast<QQuickItem*>(component.create());
    ASSERT_NE(action, nullptr) << component.errorString().toStdString();
    action->setParentItem(s.window->contentItem());
    s.settle();
    auto* background = action->property("background").value<QQuickItem*>();
    auto* content = action->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(background && content);
    auto fill = [&] { return background->property("color").value<QColor>(); };
    const QPoint at = s.centre(action);
    const QColor idle = fill();
    QTest::mouseMove(s.window, at);
    s.settle();
    const QColor hovered = fill();
    QTest::mousePress(s.window, Qt::LeftButton, Qt::NoModifier, at);
    s.settle();
    const QColor pressed = fill();
    QTest::mouseRelease(s.window, Qt::LeftButton, Qt::NoModifier, at);
    s.settle();
    EXPECT_EQ(idle.alpha(), 0);
    EXPECT_GT(hovered.alpha(), 0);
    EXPECT_NE(pressed, hovered);
    EXPECT_GT(pressed.alpha(), 0);
    EXPECT_DOUBLE_EQ(content->opacity(), 1.0);

    action->setEnabled(false);
    QTest::mouseMove(s.window, at + QPoint(1, 0));
    s.settle();
    EXPECT_LT(content->opacity(), 0.5);
    EXPECT_EQ(fill().alpha(), 0);
    delete action;
}

TEST(ControlsWindow, SizeReportingIgnoresMovesOfHalfAPixel) {
    Scene s;
    ASSERT_NE(s.window, nullptr) << s.warningText().toStdString();
    ASSERT_TRUE(s.nextFrame());
    for (double h : {100.4, 101.0}) {
        s.window->setProperty("reportedChildHeight", h);
        ASSERT_TRUE(s.nextFrame());
    }
    const QVariantList reports = s.window->property("reports").toList();
    ASSERT_EQ(reports.size(), 2) << "100, then 100.4 ignored, then 101";
    EXPECT_DOUBLE_EQ(reports[0].toDouble(), 100.0);
    EXPECT_DOUBLE_EQ(reports[1].toDouble(), 101.0);
}

}  // namespace
}  // namespace lintra
