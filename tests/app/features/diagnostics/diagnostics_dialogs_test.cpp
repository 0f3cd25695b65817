// The CUT bindings dialog and the keyboard and controller monitor in an offscreen window, on the
// real settings holder, router, controller and keyboard adapters and input monitor, driven by a
// scripted controller and scripted keys in virtual time; PNG renders in two palettes.

#include "app/features/diagnostics/controller_monitor_model.h"
#include "app/features/diagnostics/cut_bindings_model.h"
#include "app/features/audio/engagement/mic_engagement.h"
#include "app/design/qml/accessible_viewport.h"
#include "tests/app/features/diagnostics/diagnostics_scene.h"

#include <QAccessible>

#include <gtest/gtest.h>

#include <QPointer>
#include <functional>
#include <QtQml/QQmlExtensionPlugin>

// Exercises the dialogs from the outside: clicks on named items and scripted pad and key events go
// in, and the checks read both the shown text and the state behind it, namely the router, the
// stored bindings, the split counter and the monitor's samples. Each test builds its own scene
// around the fixture's animation driver. Within a test the steps build on one another, so
// connected pads, saved bindings and kept samples from earlier steps decide the later counts.
// Input is usually followed by settle() before displayed text is read, while router and settings
// state is often read directly.
Q_IMPORT_QML_PLUGIN(Lintra_DiagnosticsPlugin)

namespace lintra::test {
namespace {

// The scenes are locals of the test bodies, so they are destroyed before TearDown uninstalls the
// driver they hold a pointer to. That also holds when an ASSERT returns early.
class DiagnosticsDialogs : public ::testing::Test {
protected:
    void SetUp() override {
        guiApp();
        driver.install();
    }
    void TearDown() override { driver.uninstall(); }
    SteppedAnimationDriver driver;
};

// Both helpers return a reference into the provider's current state and are called afresh for each
// check. Take a copy, as the count before learning does, when a value has to outlive the next
// input.
const CutRouterState& routerOf(DiagnosticsScene& s) { return s.env.c.read(cutInputRouterProvider).state(); }
const QStringList& bindingsOf(DiagnosticsScene& s) { return s.env.c.read(settingProvider).state().cutBindings; }

// In a short window the dialog's "Add mapping" lies under the bottom of its scrolled body: a
// screen reader does not meet it as showing there, and meets it once it is scrolled into sight.
TEST_F(DiagnosticsDialogs, TheCutDialogReadsOutOnlyWhatItsBodyShows) {
    DiagnosticsScene s(QStringLiteral("CutBindingsDialog"), QStringLiteral("light"), &driver, {}, QSize(900, 420));
    s.render();
    QQuickItem* add = s.find(QStringLiteral("add-mapping"));
    QQuickItem* body = s.find(QStringLiteral("cut-bindings-scroll"));
    ASSERT_TRUE(add && body);
    // The name comes from the button's own accessible interface, so it is the same string the tree
    // walk collects. It must not be empty, because an unnamed node in the walk would then count as
    // a match.
    const QString name = QAccessible::queryAccessibleInterface(add)->text(QAccessible::Name);
    ASSERT_FALSE(name.isEmpty());
    // Settles first so the walk sees the current scroll position, then lists names depth first
    // from the view. The inner function is a std::function because it has to call itself.
    auto names = [&] {
        s.settle(32);
        QStringList out;
        std::function<void(QAccessibleInterface*)> read = [&](QAccessibleInterface* a) {
            // An invisible node ends its whole branch: neither its name nor its children's are
            // collected, so a hidden ancestor hides the button too.
            if (!a || a->state().invisible) return;
            out << a->text(QAccessible::Name);
            for (int i = 0; i < a->childCount(); ++i) read(a->child(i));
        };
        read(QAccessible::queryAccessibleInterface(s.view.get()));
        return out;
    };
    // The button's rectangle is mapped to the scene on every call, since scrolling moves the
    // button there while its own coordinates stay the same.
    auto inSight = [&] {
        return AccessibleViewport::inSight(add->mapRectToScene(QRectF(0, 0, add->width(), add->height())),
                                           AccessibleViewport::shownArea(body));
    };
    ASSERT_FALSE(inSight()) << "the window is short enough to hide it";
    EXPECT_FALSE(names().contains(name)) << "read out beneath the body's bottom";
    s.reveal(add);
    ASSERT_TRUE(inSight());
    EXPECT_TRUE(names().contains(name)) << "scrolled into sight";
}

TEST_F(DiagnosticsDialogs, TheCutDialogLearnsAControllerButtonAndAKeyChordWhileInputsTriggerNothing) {
    DiagnosticsScene s(QStringLiteral("CutBindingsDialog"), QStringLiteral("light"), &driver);
    auto* m = s.model<CutBindingsDialogModel>();
    ASSERT_NE(m, nullptr);
    // Opening the dialog is enough to put the router into configuration. That state lasts until
    // close, and the zero split counts below depend on it.
    EXPECT_TRUE(routerOf(s).configuring);
    EXPECT_EQ(s.text("controllers-note"), "No controller connected. Connect a USB or Bluetooth controller.");

    s.pads->plugIn(QStringLiteral("0"), QStringLiteral("Pad One"));
    s.settle(32);
    EXPECT_FALSE(s.shown(QStringLiteral("controllers-note")));
    EXPECT_EQ(s.text("controller-line"), "Pad One");

    // A mapped button only shows as the last input: no CUT, no push-to-talk.
    ASSERT_TRUE(bindingsOf(s).contains("pad:button:rightBumper"));
    // The scripted pad's "rightshoulder" is the "rightBumper" of the binding list. The mapping has
    // to be present beforehand, or zero splits would say nothing about suppression.
    s.pads->button(QStringLiteral("0"), QStringLiteral("rightshoulder"), true);
    s.pads->button(QStringLiteral("0"), QStringLiteral("rightshoulder"), false);
    // Pressed after the mapped button, so the last input reads y. It is released before learning
    // starts, which leaves no button held at that point.
    s.pads->button(QStringLiteral("0"), QStringLiteral("y"), true);
    s.settle(32);
    EXPECT_EQ(s.split->splits, 0);
    EXPECT_TRUE(s.env.c.read(pttTriggeredProvider).state().isEmpty());
    EXPECT_EQ(s.text("last-input"), "Last input: button:y");
    s.pads->button(QStringLiteral("0"), QStringLiteral("y"), false);
    s.save(QStringLiteral("cut-bindings-light"));

    // Learning a controller button: listening until it is released, then ready with Save focused.
    const qsizetype before = bindingsOf(s).size();
    s.click(QStringLiteral("add-mapping"));
    EXPECT_TRUE(routerOf(s).learning);
    EXPECT_EQ(s.text("learn-prompt"),
              "Press a key combination or controller button, then release it. Modifier keys alone are ignored.");
    EXPECT_FALSE(m->saveEnabled());
    s.pads->button(QStringLiteral("0"), QStringLiteral("a"), true);
    s.settle(32);
    // The panel shows the binding without its "pad:" prefix; the list stores "pad:button:a".
    EXPECT_EQ(s.text("learned-binding"), "button:a");
    EXPECT_TRUE(m->learning());
    s.pads->button(QStringLiteral("0"), QStringLiteral("a"), false);
    s.settle(48);
    EXPECT_EQ(s.text("learn-prompt"), "Ready to save");
    EXPECT_TRUE(m->saveEnabled());
    EXPECT_TRUE(s.find(QStringLiteral("save-mapping"))->hasActiveFocus());
    s.reveal(s.find(QStringLiteral("save-mapping")));
    s.save(QStringLiteral("cut-bindings-ready-light"));
    // Once ready, further inputs only change the last input.
    s.pads->button(QStringLiteral("0"), QStringLiteral("x"), true);
    s.pads->button(QStringLiteral("0"), QStringLiteral("x"), false);
    s.settle(32);
    EXPECT_EQ(s.text("last-input"), "Last input: button:x");
    EXPECT_EQ(s.text("learned-binding"), "button:a");
    s.click(QStringLiteral("save-mapping"));
    EXPECT_EQ(bindingsOf(s).size(), before + 1);
    EXPECT_EQ(bindingsOf(s).last(), "pad:button:a");
    // Row items are named from the stored binding, prefix included: "mapping-" here and "remove-"
    // for the button clicked further down.
    EXPECT_NE(s.find(QStringLiteral("mapping-pad:button:a")), nullptr);
    EXPECT_TRUE(s.shown(QStringLiteral("add-mapping")));

    // The same input again: "already mapped", and saving changes nothing.
    s.click(QStringLiteral("add-mapping"));
    s.pads->button(QStringLiteral("0"), QStringLiteral("a"), true);
    s.pads->button(QStringLiteral("0"), QStringLiteral("a"), false);
    s.settle(32);
    EXPECT_EQ(s.text("learned-binding"), "button:a  This input is already mapped.");
    // Save can still be clicked for a duplicate, and the list stays at before + 1.
    s.click(QStringLiteral("save-mapping"));
    EXPECT_EQ(bindingsOf(s).size(), before + 1);

    // A key chord: Control held, J pressed and released, then Control released.
    s.click(QStringLiteral("add-mapping"));
    // While learning, key() answers true for these presses: the chord is taken for the mapping
    // instead of going on to the focused control.
    EXPECT_TRUE(s.keys->key(Qt::Key_Control, CutKeyPhase::down));
    EXPECT_TRUE(s.keys->key(Qt::Key_J, CutKeyPhase::down));
    EXPECT_TRUE(s.keys->key(Qt::Key_J, CutKeyPhase::up));
    // Releasing J does not finish the chord, because Control is still down. Learning ends with the
    // last key released.
    EXPECT_TRUE(routerOf(s).learning);
    s.keys->key(Qt::Key_Control, CutKeyPhase::up);
    s.settle(32);
    // J comes first in the stored chord although Control was pressed first. With Qt's key codes
    // this gives "key:74,16777249".
    const QString chord = QStringLiteral("key:%1,%2").arg(int(Qt::Key_J)).arg(int(Qt::Key_Control));
    EXPECT_EQ(routerOf(s).learnedBinding, chord);
    EXPECT_EQ(s.text("learned-binding"), describeCutBinding(chord));
    s.click(QStringLiteral("save-mapping"));
    EXPECT_EQ(bindingsOf(s).last(), chord);
    s.settle(1000);  // the settings are saved a moment later
    ASSERT_NE(s.env.repo, nullptr);
    // back() on an empty list of saves is undefined, so this has to stop the test rather than
    // merely fail. The last save is the one that must hold the chord.
    ASSERT_FALSE(s.env.repo->saved.empty());
    EXPECT_EQ(s.env.repo->saved.back().cutBindings.last(), chord);

    // The mapped chord pressed while the dialog is open reaches the focused control, shows as the
    // last input and cuts nothing.
    EXPECT_FALSE(s.keys->key(Qt::Key_Control, CutKeyPhase::down));
    EXPECT_FALSE(s.keys->key(Qt::Key_J, CutKeyPhase::down));
    s.keys->key(Qt::Key_J, CutKeyPhase::up);
    s.keys->key(Qt::Key_Control, CutKeyPhase::up);
    s.settle(16);
    EXPECT_EQ(s.text("last-input"), QStringLiteral("Last input: ") + describeCutBinding(chord));
    EXPECT_EQ(s.split->splits, 0);

    // Removing a mapping, then closing: the router leaves configuration.
    s.click(QStringLiteral("remove-pad:button:a"));
    EXPECT_FALSE(bindingsOf(s).contains("pad:button:a"));
    EXPECT_EQ(s.split->splits, 0);
    s.click(QStringLiteral("close"));
    EXPECT_FALSE(routerOf(s).configuring);
    // The same button as at the start, whose mapping was never removed. One split now shows that
    // the earlier zeros came from configuration and not from an unconnected router.
    s.pads->button(QStringLiteral("0"), QStringLiteral("rightshoulder"), true);
    EXPECT_EQ(s.split->splits, 1);  // outside the dialog a mapped button cuts again
}

TEST_F(DiagnosticsDialogs, UnpluggingWhileLearningKeepsTheCapturedButtonAndAFailedInputReplacesTheList) {
    DiagnosticsScene s(QStringLiteral("CutBindingsDialog"), QStringLiteral("dark"), &driver);
    auto* m = s.model<CutBindingsDialogModel>();
    s.pads->plugIn(QStringLiteral("0"), QStringLiteral("Pad One"));
    s.settle(16);
    s.click(QStringLiteral("add-mapping"));
    s.pads->unplug(QStringLiteral("0"));  // before any input: nothing changes
    s.settle(16);
    EXPECT_TRUE(m->learning());
    s.pads->plugIn(QStringLiteral("1"), QStringLiteral("Pad Two"));
    // No release is sent for this button; the unplug below stands in for it and moves learning to
    // ready. The pad is also not the one connected when learning began.
    s.pads->button(QStringLiteral("1"), QStringLiteral("start"), true);
    s.pads->unplug(QStringLiteral("1"));
    s.settle(32);
    EXPECT_FALSE(m->learning());
    // The binding carries no device id, so nothing in it ties the mapping to pad "1".
    EXPECT_EQ(routerOf(s).learnedBinding, "pad:button:start");
    EXPECT_TRUE(m->saveEnabled());
    s.reveal(s.find(QStringLiteral("save-mapping")));
    s.save(QStringLiteral("cut-bindings-ready-dark"));

    s.pads->failInput(QStringLiteral("device gone"));
    s.settle(16);
    EXPECT_EQ(s.text("controllers-note"), "Controller input is unavailable. Reconnect the controller and reopen Lintra.");
    // After the failure the controller line is gone from the scene, not just hidden, and the note
    // item carries the failure text.
    EXPECT_EQ(s.find(QStringLiteral("controller-line")), nullptr);
    s.click(QStringLiteral("cancel-learning"));
    // Differs from learning(), which was already false once the button was captured: the panel
    // stays up in the ready state until cancel.
    EXPECT_FALSE(m->learnPanelShown());
    s.save(QStringLiteral("cut-bindings-dark"));
}

TEST_F(DiagnosticsDialogs, TheMonitorShowsTheSamplesNewestFirstInBothViewsAndClearsThem) {
    // Each theme gets a new scene, so the second round starts with no samples again.
    for (const char* theme : {"light", "dark"}) {
        DiagnosticsScene s(QStringLiteral("KeyboardControllerMonitorDialog"), QString::fromLatin1(theme), &driver);
        auto* panel = s.dialog()->property("panel").value<QQuickItem*>();
        ASSERT_NE(panel, nullptr);
        auto* m = panel->property("model").value<ControllerMonitorModel*>();
        ASSERT_NE(m, nullptr);
        EXPECT_EQ(s.text("monitor-empty"), "No input yet");
        EXPECT_FALSE(s.find(QStringLiteral("monitor-clear"))->isEnabled());

        s.pads->plugIn(QStringLiteral("0"), QStringLiteral("Pad One"));
        s.pads->analog(QStringLiteral("0"), QStringLiteral("righttrigger"), 0.125);  // below the press point: "input"
        s.settle(16);
        // The analog sample is kept but is neither a press nor a release. The translated view
        // therefore counts 0 while its note reports 1 event, and Clear is enabled because a sample
        // exists.
        EXPECT_EQ(s.text("monitor-empty"), "No press or release in 1 events (see Raw)");
        EXPECT_EQ(s.text("monitor-count"), "0");
        EXPECT_TRUE(s.find(QStringLiteral("monitor-clear"))->isEnabled());

        s.pads->button(QStringLiteral("0"), QStringLiteral("a"), true);
        s.keys->key(Qt::Key_K, CutKeyPhase::down);
        s.settle(16);
        // Three samples are held by now, but the trigger's is left out here, giving two lines with
        // the later key press on top.
        const QStringList lines = m->translatedText().split(u'\n');
        ASSERT_EQ(lines.size(), 2);
        EXPECT_EQ(lines[0], "DOWN - key K");
        EXPECT_EQ(lines[1], "DOWN - dev0 button:a v=1.0");
        EXPECT_EQ(s.text("monitor-count"), "2");
        s.save(QStringLiteral("controller-monitor-translated-%1").arg(QString::fromLatin1(theme)));

        s.click(QStringLiteral("monitor-raw"));
        EXPECT_TRUE(m->raw());
        // The count follows the chosen view: the same samples give 2 translated and 3 raw.
        EXPECT_EQ(s.text("monitor-count"), "3");
        const QVariantList tiles = m->tiles();
        ASSERT_EQ(tiles.size(), 3);
        EXPECT_EQ(tiles[0].toMap().value("lines").toStringList().first(), "DOWN  logical=K  physical=-");
        // The oldest sample is the last tile, with the trigger's value unrounded.
        EXPECT_EQ(tiles[2].toMap().value("lines").toStringList().last(), "element=button:rightTrigger  value=0.125");
        EXPECT_TRUE(s.shown(QStringLiteral("monitor-raw")));
        s.save(QStringLiteral("controller-monitor-raw-%1").arg(QString::fromLatin1(theme)));

        s.click(QStringLiteral("monitor-clear"));
        // Clear empties the shared sample state itself, not just the view. The check after closing
        // relies on this: a sample found there could only come from the L key.
        EXPECT_TRUE(s.env.c.read(gamepadInputMonitorProvider).state().isEmpty());
        EXPECT_EQ(s.text("monitor-empty"), "No input yet");
        s.click(QStringLiteral("close"));
        // Closed: what is typed is no longer kept.
        s.keys->key(Qt::Key_L, CutKeyPhase::down);
        EXPECT_TRUE(s.env.c.read(gamepadInputMonitorProvider).state().isEmpty());
    }
}

TEST_F(DiagnosticsDialogs, ThePanelsNamesOpenTheirDialogsAndAClosedDialogGoes) {
    DiagnosticsScene s(QStringLiteral("DiagnosticsDialogs {}"), QStringLiteral("light"), &driver);
    QObject* host = s.view->rootObject()->findChild<QObject*>(QStringLiteral("diagnostics-dialogs"));
    ASSERT_NE(host, nullptr);
    // Calls the QML function by name, passing and returning QVariants as untyped QML functions do.
    // The settle gives the dialog time to open before it is looked up.
    auto open = [&](const char* name) {
        QVariant opened;
        QMetaObject::invokeMethod(host, "open", Q_RETURN_ARG(QVariant, opened), Q_ARG(QVariant, QString::fromLatin1(name)),
                                  Q_ARG(QVariant, QVariantMap{}));
        s.settle(32);
        return opened.toBool();
    };
    EXPECT_FALSE(open("eventLog"));  // not one of these
    struct Case {
        const char* name;
        const char* dialog;
    };
    for (const Case c : {Case{"cutBindings", "cut-bindings-dialog"}, Case{"mediaEngineConsole", "media-engine-console"},
                         Case{"controllerMonitor", "controller-monitor-dialog"}}) {
        ASSERT_TRUE(open(c.name)) << c.name;
        // QPointer turns null when its object is destroyed, so the check after closing tells a
        // deleted dialog from a hidden one without touching a dangling pointer.
        QPointer<QObject> dialog = host->findChild<QObject*>(QString::fromLatin1(c.dialog));
        ASSERT_NE(dialog, nullptr) << c.name;
        EXPECT_TRUE(dialog->property("opened").toBool()) << c.name;
        if (QString::fromLatin1(c.name) == QLatin1String("cutBindings")) { EXPECT_TRUE(routerOf(s).configuring); }
        s.click(QStringLiteral("close"));
        s.settle(32);
        EXPECT_TRUE(dialog.isNull()) << c.name;
        // Checked after every dialog, though only cutBindings is expected to switch configuration
        // on.
        EXPECT_FALSE(routerOf(s).configuring);
    }
}

}  // namespace
}  // namespace lintra::test
