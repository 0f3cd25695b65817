// The settings panel in the shell's offscreen window on the real settings holder (in a temporary
// folder), driven by synthesised events in virtual time; it also keeps PNG renders of every
// section in two palettes and in a right-to-left interface language.
#include "app/design/qml/design_bridge.h"
#include "app/features/guides/guide_flags.h"
#include "app/features/settings/state/settings_presets.h"
#include "app/features/settings/panel_kit/menu_expansion.h"
#include "app/features/settings_panel/model/settings_panel_model.h"
#include "app/features/provisioning/personas/persona_list.h"
#include "app/features/session/state/active_session_persona.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "tests/app/app_shell/shell_scene.h"
#include "tests/app/features/audience/two_engine_bridge.h"
#include "tests/support/focus_test_support.h"
#include "tests/support/mirror_test_support.h"

#include <gtest/gtest.h>

#include <QAccessible>
#include <functional>
#include <QDir>
#include <QQuickItemGrabResult>
#include <QQmlEngine>
#include <QQuickView>

namespace lintra {
namespace {

using test::ShellScene;
using test::VirtualAnimationDriver;

// Exercises the settings panel from the outside: opens it in a shell window, clicks, drags, types
// or sends accessible actions to items found by object name, and reads the outcome from the
// settings, the panel's model, item geometry or grabbed pixels. The shared start is three columns,
// 0 to 2, in English, Japanese and English, with 4 as the next number. A usual path is
// openSettingsPanel(), openFold(), then reveal() or clickIn(), which scrolls before it clicks.
// Animations and delayed work move on with settle(), so it stands between an action and its check.
// The last test builds its own view of the panel instead.
Settings threeColumns() {
    Settings s;
    ColumnSettingsList cols;
    for (int i = 0; i < 3; ++i) {
        ColumnSetting c;
        c.id = i;
        c.displayN = i + 1;
        c.channel = i + 1;
        c.language = i == 1 ? QStringLiteral("ja") : QStringLiteral("en");
        cols << c;
    }
    s.allColumns = cols;
    s.nextColN = 4;
    s.micActivationMode = QStringLiteral("talk/mute");
    return s;
}

// Clicks go through two routes. tap() clicks an item where it stands and suits dialogs and lists
// above the panel; clickIn() looks an item up by name and scrolls the panel to it first. The
// driver is a member so that it outlives the scene in the test body, and it is uninstalled once
// that scene is gone.
class SettingsPanelWindow : public ::testing::Test {
protected:
    void SetUp() override {
        test::guiApp();
        driver.install();
    }
    void TearDown() override { driver.uninstall(); }

    static SettingsPanelModel* modelOf(QQuickItem* panel) {
        return panel->property("model").value<SettingsPanelModel*>();
    }
    // Scrolls the panel so that `item` is on screen, then clicks it.
    static void tap(ShellScene& s, QQuickItem* item) {
        ASSERT_NE(item, nullptr);
        s.render();
        s.tapAt(s.centreOf(item));
        s.settle(400);
    }
    // The name is looked up anywhere in the window, so this also reaches items outside the
    // scrolled content; reveal() leaves the scroll position alone for those. The centre is taken
    // after the scroll, since scrolling moves the item. A missing name fails the test but returns
    // only from here.
    void clickIn(ShellScene& s, QQuickItem* panel, const QString& name) {
        s.render();
        QQuickItem* item = s.findAnywhere(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        reveal(s, panel, item);
        s.tapAt(s.centreOf(item));
        s.settle(400);
    }
    void reveal(ShellScene& s, QQuickItem* panel, QQuickItem* item) {
        QQuickItem* scroller = ShellScene::findIn(panel, QStringLiteral("settings-scroll"));
        QQuickItem* content = ShellScene::findIn(panel, QStringLiteral("settings-content"));
        // An item outside the scrolled content, such as one in a dialog, has no scroll position to
        // aim for, so nothing moves. The check goes by object name and not by identity.
        if (!scroller || !content || !ShellScene::findIn(content, item->objectName())) return;
        const double y = item->mapToItem(content, QPointF(0, 0)).y();
        // Leaves 80 above the item, kept within the scroll range. With content 2000 high and a
        // view of 700, an item at 500 gives 420, one at 30 gives 0 and one at 1900 gives 1300, the
        // last full screen. Content shorter than the view would give a negative bound, which the
        // outer max() turns into 0.
        const double top = std::max(0.0, std::min(y - 80, content->height() - scroller->height()));
        scroller->setProperty("contentY", top);
        s.settle(50);
        s.render();
    }
    void openFold(ShellScene& s, QQuickItem* panel, const QString& id) {
        // Calling this on an open fold must do nothing, because toggleFold() would close it. Tests
        // can therefore ask for a fold without knowing how the panel starts.
        if (modelOf(panel)->folds().value(id).toBool()) return;
        modelOf(panel)->toggleFold(id);
        s.settle(50);
        s.render();
    }

    VirtualAnimationDriver driver;
};

TEST_F(SettingsPanelWindow, OpensFromTheGearAndEachSectionsChangeReachesTheSettingsFile) {
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::ready, &driver);
    QQuickItem* panel = s.openSettingsPanel();
    ASSERT_NE(panel, nullptr);
    ASSERT_TRUE(s.shown(panel));
    SettingsPanelModel* model = modelOf(panel);
    ASSERT_NE(model, nullptr);

    // A fold opens and closes from its header.
    clickIn(s, panel, QStringLiteral("fold-Audio input"));
    EXPECT_TRUE(model->folds().value(QStringLiteral("audio")).toBool());
    clickIn(s, panel, QStringLiteral("fold-Audio input"));
    EXPECT_FALSE(model->folds().value(QStringLiteral("audio")).toBool());

    // Room presets: the font size through the value dialog.
    openFold(s, panel, QStringLiteral("columns"));
    clickIn(s, panel, QStringLiteral("font-size-scaler-chip"));
    QQuickItem* field = s.findAnywhere(QStringLiteral("settings-value-field"));
    ASSERT_NE(field, nullptr);
    // The field takes a percentage while the setting holds a factor: 150 is stored as 1.5.
    field->setProperty("text", QStringLiteral("150"));
    tap(s, s.findAnywhere(QStringLiteral("settings-value-ok")));
    EXPECT_DOUBLE_EQ(settings(s.env.c).state().uiSizeScaler, 1.5);

    // Device and audio: the colour theme through the choice list.
    openFold(s, panel, QStringLiteral("appearance"));
    clickIn(s, panel, QStringLiteral("gui-color-option-open"));
    QQuickItem* dark = s.findAnywhere(QStringLiteral("choice-dark"));
    tap(s, dark);
    EXPECT_EQ(settings(s.env.c).state().theme, QStringLiteral("dark"));

    // Advanced: a switch.
    openFold(s, panel, QStringLiteral("advancedSettings"));
    openFold(s, panel, QStringLiteral("interfaceLanguages"));
    clickIn(s, panel, QStringLiteral("touch-feedback-switch-switch"));
    EXPECT_FALSE(settings(s.env.c).state().touchFeedbackEnabled);

    // Developer tools: five taps on the version label, then a switch of theirs.
    for (int i = 0; i < 5; ++i) clickIn(s, panel, QStringLiteral("settings-version"));
    EXPECT_TRUE(s.env.c.read(developerToolsVisibleProvider).state());
    openFold(s, panel, QStringLiteral("developerSettings"));
    openFold(s, panel, QStringLiteral("gatewayDiagnostics"));
    // The switch is compared with its own former value, so the test holds whichever way it stands
    // at the start.
    const bool aiLogging = settings(s.env.c).state().aiLogging;
    clickIn(s, panel, QStringLiteral("ai-logging-switch"));
    EXPECT_EQ(settings(s.env.c).state().aiLogging, !aiLogging);

    s.settle(600);  // past the save's debounce
    // The checks above read the settings in memory, which change at once; the file follows later.
    // One wait serves the four changes, and reading the record back shows that a later save did
    // not lose an earlier change.
    const auto saved = s.env.fileRecord();
    ASSERT_TRUE(saved.has_value());
    EXPECT_DOUBLE_EQ(saved->uiSizeScaler, 1.5);
    EXPECT_EQ(saved->theme, QStringLiteral("dark"));
    EXPECT_FALSE(saved->touchFeedbackEnabled);
    EXPECT_EQ(saved->aiLogging, !aiLogging);
}

// The gain knob dragged with the mouse inside the scrolling panel turns the knob and stores the
// gain; the panel stays where it was.
TEST_F(SettingsPanelWindow, TheGainKnobDraggedWithTheMouseStoresTheGainAndThePanelStaysPut) {
    Settings initial = threeColumns();
    initial.audioDeviceId = QStringLiteral("mic");
    ShellScene s({1280, 800}, initial, ProvisioningStatus::ready, &driver);
    QQuickItem* panel = s.openSettingsPanel();
    ASSERT_NE(panel, nullptr);
    openFold(s, panel, QStringLiteral("audio"));
    QQuickItem* knob = nullptr;
    // Which input row exists depends on the settings, so the first of the three knobs that is
    // shown is used. A knob that exists but is hidden does not end the loop and may be left in the
    // variable, hence the repeated test after it.
    for (const char* key : {"input-unimic-knob", "input-col-0-knob", "input-col-1-knob"})
        if ((knob = s.findAnywhere(QString::fromLatin1(key))) && s.shown(knob)) break;
    ASSERT_TRUE(knob && s.shown(knob)) << "no input row with a gain knob";
    reveal(s, panel, knob);
    QQuickItem* scroller = ShellScene::findIn(panel, QStringLiteral("settings-scroll"));
    ASSERT_NE(scroller, nullptr);
    // Room to scroll both ways, so a drag the panel took would show.
    scroller->setProperty("contentY", scroller->property("contentY").toDouble() + 20);
    s.settle(50);
    s.render();
    // Read back after settling, so it holds the position the scroller really took, and taken
    // before the press so that the drag can be measured against it.
    const double scrolledTo = scroller->property("contentY").toDouble();
    const auto before = settings(s.env.c).state().channelGainDb;
    const QPoint start = s.centreOf(knob);
    QTest::mousePress(s.view.get(), Qt::LeftButton, Qt::NoModifier, start);
    // Ten moves of 4 px each, with time passing between them, instead of one jump of 40: the drag
    // reaches the items as a gradual movement, the kind a scroller could take over as its own.
    for (int dy = 4; dy <= 40; dy += 4) {
        QTest::mouseMove(s.view.get(), start - QPoint(0, dy), 16);
        s.settle(16);
    }
    QTest::mouseRelease(s.view.get(), Qt::LeftButton, Qt::NoModifier, start - QPoint(0, 40), 16);
    s.settle(400);
    EXPECT_DOUBLE_EQ(scroller->property("contentY").toDouble(), scrolledTo) << "the drag scrolled the panel";
    const auto after = settings(s.env.c).state().channelGainDb;
    EXPECT_NE(after, before) << "the drag stored no gain";
    bool raised = false;
    // One entry above 5 dB is enough, half of the 10 dB that 40 px stand for, so a few pixels lost
    // at the start of the drag do not fail the test.
    for (auto it = after.begin(); it != after.end(); ++it) raised = raised || it->second > 5;
    EXPECT_TRUE(raised) << "40 px up raises the gain by 10 dB";
    EXPECT_FALSE(knob->property("label").toString().isEmpty()) << "the knob has a name";
}

TEST_F(SettingsPanelWindow, RememberedFoldsComeBackInTheFileAndTheNextOpening) {
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::ready, &driver);
    QQuickItem* panel = s.openSettingsPanel();
    ASSERT_NE(panel, nullptr);
    openFold(s, panel, QStringLiteral("advancedSettings"));
    openFold(s, panel, QStringLiteral("interfaceLanguages"));
    // advancedSettings is already open when remembering is switched on, and appearance is opened
    // after it. The file must list both, so the folds open at that moment count as well as later
    // changes.
    clickIn(s, panel, QStringLiteral("remember-open-sections-switch"));
    clickIn(s, panel, QStringLiteral("fold-Camera & Appearance"));
    s.settle(600);
    const auto saved = s.env.fileRecord();
    ASSERT_TRUE(saved && saved->rememberedSections);
    EXPECT_EQ(saved->rememberedSections->value(QStringLiteral("appearance")), true);
    EXPECT_EQ(saved->rememberedSections->value(QStringLiteral("advancedSettings")), true);

    // Closed and opened again: the folds are as they were.
    s.click(QPoint(1200, 400));  // the barrier
    s.settle(700);
    // The pointer is taken again from the new opening and not reused, as the earlier panel item
    // may be gone by now.
    panel = s.openSettingsPanel();
    ASSERT_NE(panel, nullptr);
    EXPECT_TRUE(modelOf(panel)->folds().value(QStringLiteral("appearance")).toBool());
}

TEST_F(SettingsPanelWindow, APresetIsSavedRecalledAndDeleted) {
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::ready, &driver);
    QQuickItem* panel = s.openSettingsPanel();
    ASSERT_NE(panel, nullptr);
    openFold(s, panel, QStringLiteral("columns"));
    auto& bank = s.env.c.read(settingsPresetProvider);
    s.settle(50);

    // A long press opens the save dialog (the press-and-hold itself runs on the platform's clock).
    QMetaObject::invokeMethod(panel, "openPresetSave", Q_ARG(QVariant, QStringLiteral("columnsLanguages")), Q_ARG(QVariant, 2));
    s.settle(400);
    QQuickItem* name = s.findAnywhere(QStringLiteral("preset-name-field"));
    ASSERT_NE(name, nullptr);
    // Slots are numbered from 0 and named from 1, so slot 2 is offered the name PRESET 3. With
    // nothing saved in it there is nothing to delete, and the button is not shown.
    EXPECT_EQ(name->property("text").toString(), QStringLiteral("PRESET 3"));
    EXPECT_FALSE(s.shown(s.findAnywhere(QStringLiteral("preset-delete"))));
    name->setProperty("text", QStringLiteral("Morning"));
    tap(s, s.findAnywhere(QStringLiteral("preset-save")));
    ASSERT_TRUE(bank.state().slot(PresetGroup::columnsLanguages, 2));
    EXPECT_EQ(bank.state().slot(PresetGroup::columnsLanguages, 2)->name, QStringLiteral("Morning"));

    // Change the room, then a tap on the slot brings it back.
    settings(s.env.c).setColumnLanguage(0, QStringLiteral("de"));
    s.settle(50);
    clickIn(s, panel, QStringLiteral("preset-slot-columnsLanguages-2"));
    s.settle(100);
    // Column 0 starts in English, was saved so and then set to German; English here proves that
    // the slot's contents were applied.
    EXPECT_EQ(settings(s.env.c).state().columnSettings().first().language, QStringLiteral("en"));

    // Delete: Cancel in the confirmation keeps it; Delete clears the slot.
    QMetaObject::invokeMethod(panel, "openPresetSave", Q_ARG(QVariant, QStringLiteral("columnsLanguages")), Q_ARG(QVariant, 2));
    s.settle(400);
    tap(s, s.findAnywhere(QStringLiteral("preset-delete")));
    tap(s, s.findAnywhere(QStringLiteral("preset-delete-cancel")));
    // Cancel goes back to the save dialog, which is why the delete button can be tapped again
    // without reopening it. Confirming clears the slot and closes the save dialog too.
    EXPECT_TRUE(bank.state().slot(PresetGroup::columnsLanguages, 2));
    tap(s, s.findAnywhere(QStringLiteral("preset-delete")));
    tap(s, s.findAnywhere(QStringLiteral("preset-delete-yes")));
    EXPECT_FALSE(bank.state().slot(PresetGroup::columnsLanguages, 2));
    EXPECT_FALSE(s.shown(s.findAnywhere(QStringLiteral("preset-save"))));
}

TEST_F(SettingsPanelWindow, TheGatewayRowIsLockedWhileAColumnSpeaks) {
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::ready, &driver);
    QQuickItem* panel = s.openSettingsPanel();
    ASSERT_NE(panel, nullptr);
    SettingsPanelModel* model = modelOf(panel);
    // Five taps on the version bring out the developer tools, where the gateway row lives. Here
    // the model is tapped directly, since the clicks themselves are covered by another test.
    for (int i = 0; i < 5; ++i) model->tapVersion();
    s.settle(50);
    // Fetches the row anew on each call, so a check sees the label and state of that moment and
    // not a stored copy.
    auto gateway = [&] { return model->foldRows(QStringLiteral("gatewayDiagnostics"))->row(QStringLiteral("gateway-environment")); };
    EXPECT_EQ(gateway().value(QStringLiteral("label")).toString(), QStringLiteral("Gateway (resets on restart)"));
    EXPECT_TRUE(gateway().value(QStringLiteral("enabled")).toBool());

    auto& listener = s.env.c.read(audioListenerProvider);
    AudioSessionState speaking = listener.state();
    // Speech is faked by putting column 0 into the listener's state; no real speech is needed.
    // Emptying the set later releases the row without a restart.
    speaking.activeSpeechColumnIds = {0};
    listener.setState(speaking);
    s.settle(50);
    EXPECT_EQ(gateway().value(QStringLiteral("label")).toString(), QStringLiteral("Gateway (wait for current actions)"));
    EXPECT_FALSE(gateway().value(QStringLiteral("enabled")).toBool());
    const QString before = s.env.c.read(gatewayEnvironmentProvider).state();
    // The drawn row is disabled, but the model can be called without it, so the model has to
    // refuse the choice itself while a column speaks.
    model->choose(QStringLiteral("gateway-environment"), GatewayEnvironment::prod().baseUrl);
    EXPECT_EQ(s.env.c.read(gatewayEnvironmentProvider).state(), before);

    speaking.activeSpeechColumnIds = {};
    listener.setState(speaking);
    s.settle(50);
    EXPECT_EQ(gateway().value(QStringLiteral("label")).toString(), QStringLiteral("Gateway (resets on restart)"));
}

TEST_F(SettingsPanelWindow, ResetAsksFirstAndOnYesClosesThePanelAndRestoresTheDefaults) {
    Settings st = threeColumns();
    // Set away from its default, so that a reset can be seen: false must survive No and become
    // true after Yes.
    st.touchFeedbackEnabled = false;
    ShellScene s({1280, 800}, st, ProvisioningStatus::ready, &driver);
    QQuickItem* panel = s.openSettingsPanel();
    ASSERT_NE(panel, nullptr);
    // The popup and the panel item inside it are different objects: opened belongs to the popup,
    // which the gear button holds in its panel property.
    QObject* popup = s.find(QStringLiteral("rail-settings"))->property("panel").value<QObject*>();
    openFold(s, panel, QStringLiteral("advancedSettings"));
    openFold(s, panel, QStringLiteral("deviceMaintenance"));

    clickIn(s, panel, QStringLiteral("reset-configuration-tap"));
    ASSERT_TRUE(s.shown(s.findAnywhere(QStringLiteral("settings-confirm-yes"))));
    tap(s, s.findAnywhere(QStringLiteral("settings-confirm-no")));
    EXPECT_TRUE(popup->property("opened").toBool());
    EXPECT_FALSE(settings(s.env.c).state().touchFeedbackEnabled);

    clickIn(s, panel, QStringLiteral("reset-configuration-tap"));
    tap(s, s.findAnywhere(QStringLiteral("settings-confirm-yes")));
    s.settle(700);
    EXPECT_FALSE(popup->property("opened").toBool());
    EXPECT_TRUE(settings(s.env.c).state().touchFeedbackEnabled);
    // One event although the question was asked twice, so a refused reset is not counted as
    // confirmed.
    EXPECT_EQ(s.env.count(QStringLiteral("SubMenu-Advanced-ResetConfigurationConfirmed")), 1);
    // Both guides are forgotten as seen: the tour's prompt is back at once, without a restart.
    EXPECT_TRUE(s.guideKeys->items().empty());
    EXPECT_TRUE(s.env.c.read(firstLaunchGuideProvider).state().showing());
    EXPECT_TRUE(s.env.c.read(featureGuideProvider).state().showing());
    EXPECT_TRUE(s.shown(s.find(QStringLiteral("guide-prompt"))));
}

// Escape closes the panel wherever the keyboard is in it: a fold's header, a switch, a value field.
TEST_F(SettingsPanelWindow, EscapeClosesThePanelWhileOneOfItsRowsHasTheFocus) {
    for (const char* focused : {"fold-Audio input", "mic-activation-mode-open", "font-size-scaler-chip", "font-size-scaler-slider",
                                "persona-info", "preset-slot-columnsLanguages-0", "microphone-mode-perColumn"}) {
        SCOPED_TRACE(focused);
        ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::ready, &driver);
        QQuickItem* panel = s.openSettingsPanel();
        ASSERT_NE(panel, nullptr);
        QObject* popup = s.find(QStringLiteral("rail-settings"))->property("panel").value<QObject*>();
        ASSERT_TRUE(popup->property("opened").toBool());
        openFold(s, panel, QStringLiteral("columns"));
        openFold(s, panel, QStringLiteral("audio"));
        QQuickItem* row = s.findAnywhere(QString::fromLatin1(focused));
        if (!row) {
            // A missing row is recorded and the loop goes on, so one renamed item does not hide
            // the results for the others. An ASSERT would leave the test here.
            ADD_FAILURE() << "no row " << focused;
            continue;
        }
        // Tab as the reason makes Qt Quick Controls treat this as keyboard focus, the case the
        // test is about.
        row->forceActiveFocus(Qt::TabFocusReason);
        s.settle(50);
        // Without the focus really on the row, Escape could close the panel by another way and the
        // test would prove nothing.
        ASSERT_TRUE(row->hasActiveFocus());
        QTest::keyClick(s.view.get(), Qt::Key_Escape);
        s.settle(700);
        EXPECT_FALSE(popup->property("opened").toBool());
    }
}

// From the keyboard alone: Tab to the gear, Space opens the panel, Tab moves into its rows, and
// Escape closes it from there.
TEST_F(SettingsPanelWindow, TheKeyboardOpensThePanelTabsIntoItsRowsAndEscapeClosesIt) {
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::ready, &driver);
    s.env.c.read(gatewayEnvironmentProvider).setState(QString());
    s.render();
    QQuickItem* gear = s.find(QStringLiteral("rail-settings"));
    QObject* popup = gear->property("panel").value<QObject*>();
    gear->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(s.view.get(), Qt::Key_Space);
    s.settle(700);
    s.render();
    ASSERT_TRUE(popup->property("opened").toBool());
    QQuickItem* panel = s.findAnywhere(QStringLiteral("settings-panel"));
    ASSERT_NE(panel, nullptr);
    // The focus is checked after each Tab and not just at the end, so a step that leaves the panel
    // and comes back is caught as well.
    for (int i = 0; i < 3; ++i) {
        QTest::keyClick(s.view.get(), Qt::Key_Tab);
        s.settle(50);
        QQuickItem* f = s.view->activeFocusItem();
        ASSERT_NE(f, nullptr);
        EXPECT_TRUE(panel->isAncestorOf(f)) << "Tab left the panel for " << f->objectName().toStdString();
    }
    QTest::keyClick(s.view.get(), Qt::Key_Escape);
    s.settle(700);
    EXPECT_FALSE(popup->property("opened").toBool());
}

// A screen reader's press on a row does what a click does.
TEST_F(SettingsPanelWindow, AScreenReadersPressOnARowDoesWhatAClickDoes) {
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::ready, &driver);
    QQuickItem* panel = s.openSettingsPanel();
    ASSERT_NE(panel, nullptr);
    SettingsPanelModel* model = modelOf(panel);
    // Goes through the accessible interface, with no mouse event or position, so the item needs no
    // scrolling into view. The assertions return from the lambda alone; the checks after each call
    // catch a press that had no effect.
    auto press = [&](const QString& name, const QString& action) {
        QQuickItem* item = s.findAnywhere(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item);
        ASSERT_TRUE(a && a->actionInterface()) << name.toStdString();
        a->actionInterface()->doAction(action);
        s.settle(400);
    };
    const bool audioOpen = model->folds().value(QStringLiteral("audio")).toBool();
    press(QStringLiteral("fold-Audio input"), QAccessibleActionInterface::pressAction());
    EXPECT_NE(model->folds().value(QStringLiteral("audio")).toBool(), audioOpen);
    openFold(s, panel, QStringLiteral("columns"));
    press(QStringLiteral("font-size-scaler-chip"), QAccessibleActionInterface::pressAction());
    EXPECT_TRUE(s.shown(s.findAnywhere(QStringLiteral("settings-value-field"))));
    press(QStringLiteral("settings-value-cancel"), QAccessibleActionInterface::pressAction());
    EXPECT_FALSE(s.shown(s.findAnywhere(QStringLiteral("settings-value-field"))));
}

// A fold's header reads out as a control that opens what lies under it: expandable, expanded or
// collapsed with the fold, never "checked"; a screen reader's press opens and closes it, and its
// place in the tree is where its parent lists it.
TEST_F(SettingsPanelWindow, AFoldHeaderReadsOutExpandedOrCollapsed) {
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::ready, &driver);
    QQuickItem* panel = s.openSettingsPanel();
    ASSERT_NE(panel, nullptr);
    SettingsPanelModel* model = modelOf(panel);
    QQuickItem* header = s.findAnywhere(QStringLiteral("fold-Audio input"));
    ASSERT_NE(header, nullptr);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(header);
    ASSERT_TRUE(a && a->actionInterface());
    EXPECT_EQ(a->role(), QAccessible::Button);
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Audio input"));
    QAccessibleInterface* parent = a->parent();
    ASSERT_NE(parent, nullptr);
    // indexOfChild() gives -1 when the parent does not list the item, which would leave a reader
    // able to go up the tree but not back down.
    EXPECT_GE(parent->indexOfChild(a), 0);
    // Accessible rectangles are in screen coordinates, so the window's own rectangle is moved to
    // the screen before the two are compared.
    const QRect inWindow(s.view->mapToGlobal(QPoint(0, 0)), s.view->size());
    EXPECT_TRUE(inWindow.contains(a->rect())) << "the header's place on the screen";
    // The bus's "grab focus" is the focus action.
    a->actionInterface()->doAction(QAccessibleActionInterface::setFocusAction());
    s.settle(50);
    EXPECT_TRUE(header->hasActiveFocus());
    EXPECT_TRUE(a->state().focused);
    // Two rounds press the header twice, so both the open and the closed state are read and the
    // fold ends as it began. The interface is fetched once; state() is asked anew in each round.
    for (int round = 0; round < 2; ++round) {
        const bool open = model->folds().value(QStringLiteral("audio")).toBool();
        const QAccessible::State st = a->state();
        EXPECT_TRUE(st.expandable);
        EXPECT_EQ(bool(st.expanded), open);
        EXPECT_EQ(bool(st.collapsed), !open);
        EXPECT_FALSE(st.checkable || st.checked);
        EXPECT_FALSE(st.invisible);
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        s.settle(400);
        ASSERT_NE(model->folds().value(QStringLiteral("audio")).toBool(), open);
    }
}

// Every settings row holds the parts of each kind and shows its own: a screen reader meets only
// the shown ones, each control once.
TEST_F(SettingsPanelWindow, ARowsHiddenPartsAreNotInTheAccessibleTree) {
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::ready, &driver);
    QQuickItem* panel = s.openSettingsPanel();
    ASSERT_NE(panel, nullptr);
    openFold(s, panel, QStringLiteral("columns"));
    s.settle(300);
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(panel);
    ASSERT_NE(root, nullptr);
    // The parts of the rows; the fold headers around them are not rows.
    const auto inRow = [](QObject* o) {
        // Climbs towards the root: an item counts as part of a row when it or an ancestor has a
        // rowKey property. An object that is not a Quick item, or a null one, fails the cast and
        // gives false.
        for (auto* i = qobject_cast<QQuickItem*>(o); i; i = i->parentItem())
            if (i->property("rowKey").isValid()) return true;
        return false;
    };
    QStringList hidden;
    // Keyed by role number and name together, so a button and a text of the same name are counted
    // apart, while two controls alike in both add up to 2 and fail.
    QMap<QString, int> controls;
    // A lambda cannot call itself by name unless it is held in something it can capture, hence
    // std::function. Items outside rows are walked through but not judged. Those in rows are
    // either noted as hidden or, when they have an action and a name, counted; their children are
    // visited in both cases.
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* a) {
        for (int i = 0; i < a->childCount(); ++i) {
            QAccessibleInterface* c = a->child(i);
            if (!c) continue;
            if (!inRow(c->object())) {
                walk(c);
                continue;
            }
            const QString what = QStringLiteral("%1 '%2'").arg(int(c->role())).arg(c->text(QAccessible::Name));
            if (c->state().invisible) hidden << what;
            else if (c->actionInterface() && !c->text(QAccessible::Name).isEmpty()) ++controls[what];
            walk(c);
        }
    };
    walk(root);
    EXPECT_TRUE(hidden.isEmpty()) << "hidden parts in the tree:\n" << hidden.join(u'\n').toStdString();
    for (auto it = controls.cbegin(); it != controls.cend(); ++it)
        EXPECT_EQ(it.value(), 1) << it.key().toStdString() << " is read out more than once";
    // Keeps the test from passing on a tree where the walk met no rows: this control must be
    // there, with the 3 from the test's own columns.
    EXPECT_TRUE(controls.contains(QStringLiteral("%1 'Number of Columns: 3 Columns'").arg(int(QAccessible::Button))));
}

// Renders of every section, all folds open, kept under build/artefacts/settings_panel/.
// The "Audio input" fold's microphone-mode toggle keeps the width its two labels need, each
// label inside its own half, at both common screen sizes and in both palettes.
TEST_F(SettingsPanelWindow, TheMicrophoneModeToggleKeepsRoomForBothLabels) {
    for (const QSize size : {QSize(1280, 800), QSize(1920, 1080)}) {
        for (const char* theme : {"light", "dark"}) {
            SCOPED_TRACE(QStringLiteral("%1x%2 %3").arg(size.width()).arg(size.height()).arg(QString::fromLatin1(theme)).toStdString());
            Settings st = threeColumns();
            st.theme = QString::fromLatin1(theme);
            ShellScene s(size, st, ProvisioningStatus::ready, &driver);
            QQuickItem* panel = s.openSettingsPanel();
            ASSERT_NE(panel, nullptr);
            s.settle(300);
            QQuickItem* toggle = s.findAnywhere(QStringLiteral("microphone-mode-toggle"));
            ASSERT_NE(toggle, nullptr);
            // A width below the implicit one would mean the layout squeezed the toggle, and its
            // labels with it.
            EXPECT_DOUBLE_EQ(toggle->width(), toggle->implicitWidth());
            QList<QRectF> labels;
            for (const char* mode : {"microphone-mode-uniMic", "microphone-mode-perColumn"}) {
                QQuickItem* half = s.findAnywhere(QString::fromLatin1(mode));
                ASSERT_NE(half, nullptr) << mode;
                auto* text = half->property("contentItem").value<QQuickItem*>();
                ASSERT_NE(text, nullptr) << mode;
                EXPECT_LE(text->implicitWidth(), half->width()) << mode;
                // The box of the drawn letters, not of the item: the text is taken as centred, so
                // an item 100 wide with 60 of text gives a box from 20 to 80. The item boxes
                // themselves would say nothing about overlong text.
                labels << text->mapRectToScene(QRectF((text->width() - text->implicitWidth()) / 2, 0, text->implicitWidth(), text->height()));
            }
            EXPECT_FALSE(labels[0].intersects(labels[1]));
        }
    }
}

// In Arabic and Urdu the "Audio input" fold mirrors as a whole: its title stands at the right
// edge and the microphone-mode toggle beside it at the left, neither drawn over the other.
TEST_F(SettingsPanelWindow, TheAudioFoldsTitleAndItsToggleMirrorApartInArabicAndUrdu) {
    const QString dir = QStringLiteral(LINTRA_ARTEFACT_DIR);
    QDir().mkpath(dir);
    for (const char* locale : {"ur", "ar"}) {
        SCOPED_TRACE(locale);
        Settings st = threeColumns();
        st.uiLocale = QString::fromLatin1(locale);
        ShellScene s({1280, 800}, st, ProvisioningStatus::ready, &driver);
        QQuickItem* panel = s.openSettingsPanel();
        ASSERT_NE(panel, nullptr);
        s.settle(300);
        QQuickItem* fold = s.findAnywhere(QStringLiteral("section-audio"));
        QQuickItem* title = s.findAnywhere(QStringLiteral("fold-title-audio"));
        QQuickItem* toggle = s.findAnywhere(QStringLiteral("microphone-mode-toggle"));
        ASSERT_TRUE(fold && title && toggle);
        reveal(s, panel, fold);
        // Boxes are taken in scene coordinates after the scroll, so items with different parents
        // can be compared.
        auto rect = [](QQuickItem* i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
        const QRectF foldRect = rect(fold), titleRect = rect(title), toggleRect = rect(toggle);
        EXPECT_FALSE(titleRect.intersects(toggleRect)) << "the toggle lies over the title";
        EXPECT_GT(titleRect.center().x(), foldRect.center().x()) << "the title stands at the left";
        // A title too long for both on one line puts the toggle under it (Arabic's, at this width).
        const bool beside = toggleRect.top() < titleRect.bottom();
        // Left out when the toggle has wrapped below the title, where its side of the fold is not
        // checked; that it stays off the title is checked in both cases.
        if (beside) { EXPECT_LT(toggleRect.center().x(), foldRect.center().x()) << "the toggle stands at the right"; }
        const QImage shot = s.view->grabWindow();
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/audio-fold-%1.png").arg(QString::fromLatin1(locale))));
        // The title's letters are drawn in the title's box.
        const qreal dpr = shot.devicePixelRatio();
        // Item boxes are in logical pixels and the grab is in device pixels. At a ratio of 2, a
        // title at (600, 100) of 120 by 20 is looked for at (1200, 200) in 240 by 40.
        const QRect titleBox = QRectF(titleRect.topLeft() * dpr, titleRect.size() * dpr).toAlignedRect();
        // Background colour for the comparison, from 4 px inside the fold's left edge, the side
        // away from the title in a mirrored layout.
        const QColor ground = shot.pixelColor(QPointF(foldRect.left() + 4, titleRect.top()).toPoint() * dpr);
        EXPECT_GT(test::inkIn(shot, titleBox, ground), 20) << "no title drawn";
    }
}

// The one item of that name that shows: a settings row keeps its other kinds' controls hidden,
// under the same names.
QQuickItem* shownItem(QQuickItem* root, const QString& name) {
    // Depth first, and the first match wins. Hidden copies are passed over because isVisible() is
    // also false for an item whose ancestor is hidden. Null is accepted and gives null, as does a
    // name that is nowhere shown.
    if (!root) return nullptr;
    if (root->objectName() == name && root->isVisible()) return root;
    for (QQuickItem* child : root->childItems())
        if (QQuickItem* found = shownItem(child, name)) return found;
    return nullptr;
}

// The audio fold's bank header stands at the line's start, mirrored in Arabic and Urdu: the
// label at the right edge, the current mapping to its left, both on one baseline.
TEST_F(SettingsPanelWindow, TheAudioMappingHeaderStandsAtTheLinesStartInArabicAndUrdu) {
    const QString dir = QStringLiteral(LINTRA_ARTEFACT_DIR);
    QDir().mkpath(dir);
    for (const char* locale : {"ur", "ar", "en"}) {
        SCOPED_TRACE(locale);
        // English runs through the same checks as the counterpart: label at the left, mapping to
        // its right. A header that stood at one fixed side would fail in one direction or the
        // other.
        const bool rtl = QLatin1String(locale) != QLatin1String("en");
        Settings st = threeColumns();
        st.uiLocale = QString::fromLatin1(locale);
        st.microphoneMode = MicrophoneMode::perColumn;
        ShellScene s({1280, 800}, st, ProvisioningStatus::ready, &driver);
        QQuickItem* panel = s.openSettingsPanel();
        ASSERT_NE(panel, nullptr);
        openFold(s, panel, QStringLiteral("audio"));
        s.settle(300);
        QQuickItem* value = shownItem(panel, QStringLiteral("audio-mapping-current"));
        QQuickItem* label = shownItem(panel, QStringLiteral("audio-mapping-label"));
        QQuickItem* fold = s.findAnywhere(QStringLiteral("section-audio"));
        ASSERT_TRUE(value && label && fold);
        reveal(s, panel, value);
        auto rect = [](QQuickItem* i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
        const QRectF v = rect(value), l = rect(label), f = rect(fold);
        if (rtl) {
            EXPECT_GT(l.center().x(), f.center().x()) << "the label stands at the left";
            EXPECT_LE(v.right(), l.left()) << "the mapping is not before the label, to its left";
        } else {
            EXPECT_LT(l.center().x(), f.center().x());
            EXPECT_GE(v.left(), l.right());
        }
        // Tops may differ when the two texts differ in size, so the baselines are compared: a top
        // of 100 with an offset of 15 and a top of 103 with an offset of 12 both give 115.
        EXPECT_NEAR(v.top() + value->baselineOffset(), l.top() + label->baselineOffset(), 0.5) << "not on one baseline";
        EXPECT_TRUE(s.view->grabWindow().save(dir + QStringLiteral("/audio-mapping-header-%1.png").arg(QString::fromLatin1(locale))));
    }
}

// The design list opened from its row mirrors in Arabic and Urdu: each design's name stands at
// the right and the chosen one's check at the left, on the name's line.
TEST_F(SettingsPanelWindow, TheDesignListMirrorsInArabicAndUrdu) {
    const QString dir = QStringLiteral(LINTRA_ARTEFACT_DIR);
    QDir().mkpath(dir);
    for (const char* locale : {"ar", "ur"}) {
        SCOPED_TRACE(locale);
        Settings st = threeColumns();
        st.uiLocale = QString::fromLatin1(locale);
        ShellScene s({1280, 800}, st, ProvisioningStatus::ready, &driver);
        QQuickItem* panel = s.openSettingsPanel();
        ASSERT_NE(panel, nullptr);
        openFold(s, panel, QStringLiteral("appearance"));
        QQuickItem* opener = shownItem(s.view->contentItem(), QStringLiteral("design-theme-open"));
        ASSERT_TRUE(opener && s.shown(opener));
        reveal(s, panel, opener);
        s.tapAt(s.centreOf(opener));
        s.settle(400);
        QQuickItem* entries = s.findAnywhere(QStringLiteral("settings-choice-entries"));
        ASSERT_TRUE(entries && s.shown(entries)) << "the list did not open";
        // The chosen entry and its check.
        QQuickItem* chosen = nullptr;
        QQuickItem* check = nullptr;
        // The check is recognised by the character it draws and not by an object name. From it the
        // loop below climbs to the nearest ancestor whose name starts with "choice-", which is the
        // chosen entry, so the test does not need to know which design is the default.
        std::function<void(QQuickItem*)> look = [&](QQuickItem* i) {
            if (i->inherits("QQuickText") && i->isVisible() && i->property("text").toString() == QStringLiteral("\ue5ca")) check = i;
            for (QQuickItem* c : i->childItems()) look(c);
        };
        look(entries);
        ASSERT_NE(check, nullptr) << "no check drawn";
        for (QQuickItem* i = check; i; i = i->parentItem())
            if (i->objectName().startsWith(QLatin1String("choice-"))) {
                chosen = i;
                break;
            }
        ASSERT_NE(chosen, nullptr);
        const QImage shot = s.view->grabWindow();
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/design-list-%1.png").arg(QString::fromLatin1(locale))));
        const QRectF entry = test::sceneBox(chosen), tick = test::sceneBox(check);
        EXPECT_LT(tick.center().x(), entry.center().x()) << "the check stands at the right";
        // The check stands on the name's line, and no empty line is drawn under the name.
        QQuickItem* name = nullptr;
        int emptyLines = 0;
        // Direction marks (U+200F and U+200E) are stripped first, as they draw nothing: a text
        // made of them alone counts as an empty line. The name is the first text that begins below
        // U+E000, where the private use area starts, which leaves out icon characters.
        std::function<void(QQuickItem*)> texts = [&](QQuickItem* i) {
            if (i->inherits("QQuickText") && i->isVisible() && i != check) {
                QString t = i->property("text").toString();
                t.remove(QChar(0x200F)).remove(QChar(0x200E));
                if (t.isEmpty()) ++emptyLines;
                else if (!name && t.front().unicode() < 0xE000) name = i;
            }
            for (QQuickItem* c : i->childItems()) texts(c);
        };
        texts(chosen);
        ASSERT_NE(name, nullptr);
        EXPECT_EQ(emptyLines, 0) << "an empty line is drawn in the entry";
        const QRectF nameBox = test::sceneBox(name);
        EXPECT_TRUE(tick.center().y() >= nameBox.top() && tick.center().y() <= nameBox.bottom())
            << "the check stands a line below the name";
        // The pixel: the name's letters are in the entry's right half, none in its left half
        // beyond the check.
        const qreal dpr = shot.devicePixelRatio();
        // Pulled in by 2 and 4 device pixels so that whatever is drawn along the entry's edges
        // stays out of the count.
        const QRect e = QRectF(entry.topLeft() * dpr, entry.size() * dpr).toAlignedRect().adjusted(2, 4, -2, -4);
        const QColor ground = shot.pixelColor(e.left() + 1, e.top() + 1);
        // For an entry 400 wide from 0, the right-hand strip covers about 300 to 400 and must hold
        // letters, while the strip from just past the check to 200 must be empty. The part between
        // 200 and 300 is not judged, since a long name may reach into it.
        const int quarter = e.width() / 4;
        EXPECT_GT(test::inkIn(shot, QRect(e.right() - quarter, e.top(), quarter, e.height()), ground), 20) << "no name at the right";
        const int tickRight = int(tick.right() * dpr) + 2;
        EXPECT_EQ(test::inkIn(shot, QRect(tickRight, e.top(), e.left() + 2 * quarter - tickRight, e.height()), ground), 0)
            << "the name stands at the left";
    }
}

// The persona's "i" is read out by its row's name in the interface language, and the persona's
// description after it, not as its name.
TEST_F(SettingsPanelWindow, ThePersonaInfoIsNamedByItsRowInTheInterfaceLanguage) {
    Settings st = threeColumns();
    st.uiLocale = QStringLiteral("ar");
    ShellScene s({1280, 800}, st, ProvisioningStatus::ready, &driver);
    QQuickItem* panel = s.openSettingsPanel();
    ASSERT_NE(panel, nullptr);
    const QString about = QStringLiteral("Answers as a museum guide would, in short sentences.");
    // The list comes first, so the id set as active on the next line has an entry to refer to.
    s.env.c.read(personaListProvider)
        .setState(std::vector<PersonaListEntry>{{QStringLiteral("guide"), QStringLiteral("Museum guide"), about}});
    s.env.c.read(activeSessionPersonaProvider).set(QStringLiteral("guide"));
    s.settle(100);
    openFold(s, panel, QStringLiteral("columns"));
    QQuickItem* info = shownItem(s.view->contentItem(), QStringLiteral("persona-info"));
    ASSERT_TRUE(info && s.shown(info));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(info);
    ASSERT_NE(a, nullptr);
    // The expected name is the row's Arabic label. The description is the persona's own text,
    // which stays as it was given, untranslated.
    EXPECT_EQ(a->text(QAccessible::Name), QString::fromUtf8("شخصية القاعة"));
    EXPECT_EQ(a->text(QAccessible::Description), about);
}

// The persona's "i" opens a bubble with a box of its own colour, drawn over the rows beneath it
// (the font size row's chip among them), in both palettes.
TEST_F(SettingsPanelWindow, ThePersonaBubbleDrawsItsBoxOverTheRowsBeneath) {
    const QString dir = QStringLiteral(LINTRA_ARTEFACT_DIR);
    QDir().mkpath(dir);
    for (const char* theme : {"light", "dark"}) {
        SCOPED_TRACE(theme);
        Settings st = threeColumns();
        st.theme = QString::fromLatin1(theme);
        ShellScene s({1280, 800}, st, ProvisioningStatus::ready, &driver);
        QQuickItem* panel = s.openSettingsPanel();
        ASSERT_NE(panel, nullptr);
        // Once the boot's own list has come in.
        s.env.c.read(personaListProvider)
            .setState(std::vector<PersonaListEntry>{
                {QStringLiteral("guide"), QStringLiteral("Museum guide"),
                 QStringLiteral("Answers as a museum guide would: short sentences, the names of the works and their "
                                "makers kept as they are, dates read out in full, and a friendly tone for visitors "
                                "of every age who ask about the rooms, the exhibitions and the way out.")}});
        s.env.c.read(activeSessionPersonaProvider).set(QStringLiteral("guide"));
        s.settle(100);
        openFold(s, panel, QStringLiteral("columns"));
        QQuickItem* info = shownItem(s.view->contentItem(), QStringLiteral("persona-info"));
        ASSERT_TRUE(info && s.shown(info));
        reveal(s, panel, info);
        s.tapAt(s.centreOf(info));
        s.settle(400);
        s.render();
        auto* bubble = info->findChild<QObject*>(QStringLiteral("persona-info-bubble"));
        ASSERT_NE(bubble, nullptr);
        ASSERT_TRUE(bubble->property("opened").toBool());
        auto* box = bubble->property("background").value<QQuickItem*>();
        ASSERT_NE(box, nullptr);
        const QRectF boxRect = box->mapRectToScene(QRectF(0, 0, box->width(), box->height()));
        const QImage shot = s.view->grabWindow();
        EXPECT_TRUE(shot.save(dir + QStringLiteral("/persona-bubble-%1.png").arg(QString::fromLatin1(theme))));
        const qreal dpr = shot.devicePixelRatio();
        // Takes scene points and converts them to the grab's device pixels, so the points below
        // can be written in the same units as the item boxes.
        auto pixel = [&](QPointF p) { return shot.pixelColor((p * dpr).toPoint()); };
        // Exact equality with this colour holds only once the bubble has finished opening, which
        // the settle(400) above allows for.
        const QColor fill = box->property("color").value<QColor>();
        // Inside the box, in its bottom padding, clear of the text: the box's own colour, unlike the
        // panel around it.
        const QPointF inside(boxRect.center().x(), boxRect.bottom() - 5);
        EXPECT_EQ(pixel(inside), fill);
        // One point 5 px above the box's lower edge and one 6 px below it: equal colours would
        // mean that the box cannot be told from the panel.
        const QPointF outside(boxRect.center().x(), boxRect.bottom() + 6);
        EXPECT_NE(pixel(outside), fill) << "the box does not stand out from the panel";
        // A row beneath the bubble is covered by it, not drawn over it.
        QQuickItem* chip = s.findAnywhere(QStringLiteral("font-size-scaler-chip"));
        ASSERT_NE(chip, nullptr);
        const QRectF chipRect = chip->mapRectToScene(QRectF(0, 0, chip->width(), chip->height()));
        QQuickItem* text = bubble->property("contentItem").value<QQuickItem*>();
        ASSERT_NE(text, nullptr);
        const QRectF textRect = text->mapRectToScene(QRectF(0, 0, text->width(), text->height()));
        // A precondition for the pixels below: with a shorter description the bubble could end
        // above the chip, and there would be nothing covered to look at.
        ASSERT_TRUE(boxRect.intersects(chipRect)) << "the bubble does not reach the chip; make its text longer";
        const QRectF under = boxRect.intersected(chipRect);
        // Three points across the covered part of the chip, its corners taken 1 px inside so that
        // rounding does not pick a neighbour's pixel. A point within the text is skipped, because
        // letters there may differ from the fill.
        for (const QPointF p : {under.topLeft() + QPointF(1, 1), under.center(), under.bottomRight() - QPointF(1, 1)}) {
            if (textRect.contains(p)) continue;  // the text's own pixels
            EXPECT_EQ(pixel(p), fill) << "the chip shows through the bubble at " << p.x() << "," << p.y();
        }
    }
}

// The persona bubble takes the keyboard while it is open: Escape closes the bubble alone and the
// keyboard is back on its "i"; the panel going closes the bubble with it. Renders of the open
// bubble in English and Arabic.
TEST_F(SettingsPanelWindow, ThePersonaBubbleTakesTheKeyboardEscapeClosesItAloneAndItGoesWithItsPanel) {
    const QString dir = QStringLiteral(LINTRA_ARTEFACT_DIR);
    QDir().mkpath(dir);
    for (const char* locale : {"en", "ar"}) {
        SCOPED_TRACE(locale);
        Settings st = threeColumns();
        st.uiLocale = QString::fromLatin1(locale);
        ShellScene s({1280, 800}, st, ProvisioningStatus::ready, &driver);
        QQuickItem* panel = s.openSettingsPanel();
        ASSERT_NE(panel, nullptr);
        QObject* popup = s.find(QStringLiteral("rail-settings"))->property("panel").value<QObject*>();
        ASSERT_TRUE(popup && popup->property("opened").toBool());
        s.env.c.read(personaListProvider)
            .setState(std::vector<PersonaListEntry>{{QStringLiteral("guide"), QStringLiteral("Museum guide"),
                                                     QStringLiteral("Answers as a museum guide would, in short sentences.")}});
        s.env.c.read(activeSessionPersonaProvider).set(QStringLiteral("guide"));
        s.settle(100);
        openFold(s, panel, QStringLiteral("columns"));
        QQuickItem* info = shownItem(s.view->contentItem(), QStringLiteral("persona-info"));
        ASSERT_TRUE(info && s.shown(info));
        reveal(s, panel, info);
        auto* bubble = info->findChild<QObject*>(QStringLiteral("persona-info-bubble"));
        ASSERT_NE(bubble, nullptr);
        auto* bubbleText = bubble->property("contentItem").value<QQuickItem*>();
        // A popup is a QObject but not an item, so it cannot be asked for its descendants. Its
        // content item's parent is the item that holds the popup's parts, and that serves for the
        // focus check.
        QQuickItem* bubbleItem = bubbleText ? bubbleText->parentItem() : nullptr;
        ASSERT_NE(bubbleItem, nullptr);

        info->forceActiveFocus(Qt::TabFocusReason);
        QTest::keyClick(s.view.get(), Qt::Key_Space);
        s.settle(400);
        ASSERT_TRUE(bubble->property("opened").toBool());
        QQuickItem* at = s.view->activeFocusItem();
        EXPECT_TRUE(at && (at == bubbleItem || bubbleItem->isAncestorOf(at))) << test::itemPath(at);
        EXPECT_TRUE(s.view->grabWindow().save(dir + QStringLiteral("/persona-bubble-keyboard-%1.png").arg(QString::fromLatin1(locale))));
        QTest::keyClick(s.view.get(), Qt::Key_Escape);
        s.settle(400);
        EXPECT_FALSE(bubble->property("opened").toBool());
        EXPECT_TRUE(popup->property("opened").toBool()) << "Escape closed the panel with the bubble";
        // The focus must return to the button itself, otherwise the next key would go elsewhere in
        // the window.
        EXPECT_EQ(s.view->activeFocusItem(), info) << test::itemPath(s.view->activeFocusItem());

        // Open again, then the panel closes (its own Escape from a row, here the "i"): no bubble is left.
        s.tapAt(s.centreOf(info));
        s.settle(400);
        ASSERT_TRUE(bubble->property("opened").toBool());
        // Closes the panel without a key or click, so the bubble has to follow its panel going and
        // cannot be closed by Escape or by a press outside it.
        QMetaObject::invokeMethod(popup, "close");
        s.settle(700);
        EXPECT_FALSE(popup->property("opened").toBool());
        EXPECT_FALSE(bubble->property("opened").toBool()) << "the bubble stayed over the conversation";
    }
}

// In a right-to-left interface the input row mirrors as a whole: its label stands at the right
// edge, clear of the gain field and its unit at the left.
TEST_F(SettingsPanelWindow, TheInputRowsLabelKeepsClearOfTheGainFieldInArabic) {
    for (const char* locale : {"", "ar"}) {
        SCOPED_TRACE(*locale ? locale : "en");
        Settings st = threeColumns();
        st.audioDeviceId = QStringLiteral("mic");
        st.uiLocale = QString::fromLatin1(locale);
        ShellScene s({1280, 800}, st, ProvisioningStatus::ready, &driver);
        QQuickItem* panel = s.openSettingsPanel();
        ASSERT_NE(panel, nullptr);
        openFold(s, panel, QStringLiteral("audio"));
        QString key;
        // The key found here is the prefix for the row's other parts: with input-col-0 the label
        // is input-col-0-label, the level bar input-col-0-level and so on.
        for (const char* k : {"input-unimic", "input-col-0", "input-col-1"}) {
            QQuickItem* knob = s.findAnywhere(QString::fromLatin1(k) + QStringLiteral("-knob"));
            if (knob && s.shown(knob)) {
                key = QString::fromLatin1(k);
                break;
            }
        }
        ASSERT_FALSE(key.isEmpty()) << "no input row with a gain field";
        QQuickItem* label = shownItem(s.view->contentItem(), key + QStringLiteral("-label"));
        QQuickItem* gain = shownItem(s.view->contentItem(), key + QStringLiteral("-gain-box"));
        QQuickItem* picker = shownItem(s.view->contentItem(), key + QStringLiteral("-open"));
        QQuickItem* row = s.findAnywhere(key);
        ASSERT_TRUE(label && gain && picker && row);
        reveal(s, panel, label);
        auto rect = [](QQuickItem* i) { return i->mapRectToScene(QRectF(0, 0, i->width(), i->height())); };
        const QRectF rowRect = rect(row), labelRect = rect(label), gainRect = rect(gain), pickerRect = rect(picker);
        // Label, gain and picker are compared pair by pair, so the failing line tells which two
        // overlap.
        EXPECT_FALSE(labelRect.intersects(gainRect));
        EXPECT_FALSE(labelRect.intersects(pickerRect));
        EXPECT_FALSE(pickerRect.intersects(gainRect));
        const bool rtl = *locale != 0;
        // The label must touch the row's starting edge and the gain its far edge, within 1 px.
        // Right to left, start means right, so the same two lines check the mirrored row with left
        // and right exchanged.
        EXPECT_NEAR(rtl ? labelRect.right() : labelRect.left(), rtl ? rowRect.right() : rowRect.left(), 1);
        EXPECT_NEAR(rtl ? gainRect.left() : gainRect.right(), rtl ? rowRect.left() : rowRect.right(), 1);
        EXPECT_EQ(s.shown(s.findAnywhere(key + QStringLiteral("-gain"))), true);
        // The gain control: the level bar of 48, 8, the knob, 6 and the field of 44, in the
        // row's direction.
        QQuickItem* level = s.findAnywhere(key + QStringLiteral("-level"));
        QQuickItem* knob = s.findAnywhere(key + QStringLiteral("-knob"));
        QQuickItem* field = s.findAnywhere(key + QStringLiteral("-gain"));
        ASSERT_TRUE(level && knob && field);
        const QRectF levelRect = rect(level), knobRect = rect(knob), fieldRect = rect(field);
        EXPECT_DOUBLE_EQ(levelRect.width(), 48);
        EXPECT_DOUBLE_EQ(levelRect.height(), 16);
        EXPECT_DOUBLE_EQ(fieldRect.width(), 44);
        // Gaps are measured along the reading direction, as the near edge of the next part minus
        // the far edge of the one before. Left to right, a bar that ends at 148 puts the knob at
        // 156; right to left, the knob ends 8 before the bar begins.
        EXPECT_NEAR(rtl ? levelRect.left() - knobRect.right() : knobRect.left() - levelRect.right(), 8, 0.5);
        EXPECT_NEAR(rtl ? knobRect.left() - fieldRect.right() : fieldRect.left() - knobRect.right(), 6, 0.5);
        const QString dir = QStringLiteral(LINTRA_ARTEFACT_DIR);
        QDir().mkpath(dir);
        EXPECT_TRUE(s.view->grabWindow().save(dir + QStringLiteral("/input-row-%1.png").arg(rtl ? QStringLiteral("ar") : QStringLiteral("en"))));
    }
}

// The wheel scrolls the CUT bindings dialog opened from the panel, down to its last action and back
// up, and no further than its ends.
TEST_F(SettingsPanelWindow, TheWheelScrollsTheCutBindingsDialog) {
    for (const QSize size : {QSize(1280, 800), QSize(1024, 600)}) {
        SCOPED_TRACE(QStringLiteral("%1x%2").arg(size.width()).arg(size.height()).toStdString());
        ShellScene s(size, threeColumns(), ProvisioningStatus::ready, &driver);
        QQuickItem* panel = s.openSettingsPanel();
        ASSERT_NE(panel, nullptr);
        // This dialog belongs to a host of its own, named diagnostics-dialogs, and is opened by
        // name there, so the panel's scroll position plays no part.
        QObject* host = s.view->rootObject()->findChild<QObject*>(QStringLiteral("diagnostics-dialogs"));
        ASSERT_NE(host, nullptr);
        QVariant opened;
        QMetaObject::invokeMethod(host, "open", Q_RETURN_ARG(QVariant, opened), Q_ARG(QVariant, QStringLiteral("cutBindings")),
                                  Q_ARG(QVariant, QVariantMap{}));
        ASSERT_TRUE(opened.toBool());
        s.settle(400);
        s.render();
        QQuickItem* scroller = s.findAnywhere(QStringLiteral("cut-bindings-scroll"));
        ASSERT_TRUE(scroller && s.shown(scroller));
        // The greatest contentY that still fills the view: content of 900 in a view of 400 leaves
        // 500. At 0 or less the rest of the test would have nothing to show, hence the assertion.
        const double room = scroller->property("contentHeight").toDouble() - scroller->height();
        ASSERT_GT(room, 0) << "nothing to scroll at this size";
        const QPointF at = scroller->mapToScene(QPointF(scroller->width() / 2, scroller->height() / 2));
        // Each event gets a time stamp 50 later than the one before, in step with the settle(50)
        // after it, so the scroller sees separate turns at an even pace.
        ulong stamp = 2'000'000;
        // One notch is an angle of 120. Positive notches turn the wheel up and bring contentY
        // towards 0, negative ones move it towards the end. The longer settle() after the loop
        // lets the movement come to rest before the position is read.
        auto turn = [&](int notches) {
            for (int i = 0; i < std::abs(notches); ++i) {
                QWheelEvent wheel(at, s.view->mapToGlobal(at), QPoint(), QPoint(0, notches > 0 ? 120 : -120), Qt::NoButton,
                                  Qt::NoModifier, Qt::NoScrollPhase, false);
                wheel.setTimestamp(stamp += 50);
                QCoreApplication::sendEvent(s.view.get(), &wheel);
                s.settle(50);
            }
            s.settle(500);
        };
        turn(-1);
        const double oneNotch = scroller->property("contentY").toDouble();
        EXPECT_GT(oneNotch, 0) << "a turn of the wheel did not scroll";
        // With the one before, 21 notches down; the position must end at the limit and not past
        // it. The turn back up checks the same at 0.
        turn(-20);
        EXPECT_NEAR(scroller->property("contentY").toDouble(), room, 0.5) << "the wheel did not stop at the end";
        QQuickItem* add = s.findAnywhere(QStringLiteral("add-mapping"));
        ASSERT_NE(add, nullptr);
        const QRectF view = scroller->mapRectToScene(QRectF(0, 0, scroller->width(), scroller->height()));
        EXPECT_TRUE(view.contains(add->mapRectToScene(QRectF(0, 0, add->width(), add->height())))) << "Add mapping is out of sight";
        turn(20);
        EXPECT_NEAR(scroller->property("contentY").toDouble(), 0, 0.5) << "the wheel did not come back to the top";
    }
}

TEST_F(SettingsPanelWindow, RendersEverySectionInTwoPalettesAndRightToLeft) {
    struct Look {
        const char* name;
        const char* theme;
        const char* locale;
    };
    const QString dir = QStringLiteral(LINTRA_ARTEFACT_DIR);
    QDir().mkpath(dir);
    for (const Look look : {Look{"light", "light", ""}, Look{"dark", "dark", ""}, Look{"rtl-ar", "light", "ar"}}) {
        Settings st = threeColumns();
        st.theme = QString::fromLatin1(look.theme);
        st.uiLocale = QString::fromLatin1(look.locale);
        ShellScene s({1280, 900}, st, ProvisioningStatus::ready, &driver);
        QQuickItem* panel = s.openSettingsPanel();
        ASSERT_NE(panel, nullptr);
        SettingsPanelModel* model = modelOf(panel);
        // Done before the folds are opened, so that the developer tools' folds are drawn too.
        for (int i = 0; i < 5; ++i) model->tapVersion();
        for (const QString& id : SettingsPanelModel::foldIds()) openFold(s, panel, id);
        s.settle(300);
        QQuickItem* scroller = ShellScene::findIn(panel, QStringLiteral("settings-scroll"));
        QQuickItem* content = ShellScene::findIn(panel, QStringLiteral("settings-content"));
        ASSERT_TRUE(scroller && content);
        int page = 0;
        // Pages move by nine tenths of the view, so neighbours overlap. With content of 2000 and a
        // view of 800 the steps are 0, 720 and 1440; the last is held back to 1200, the lowest
        // position, which makes three pages.
        for (double y = 0; y < content->height(); y += scroller->height() * 0.9, ++page) {
            scroller->setProperty("contentY", std::min(y, std::max(0.0, content->height() - scroller->height())));
            s.settle(50);
            const QImage shot = s.view->grabWindow();
            ASSERT_FALSE(shot.isNull());
            // The page number is padded to two digits, light-00.png, light-01.png, so the files
            // sort in page order.
            EXPECT_TRUE(shot.save(dir + QStringLiteral("/%1-%2.png").arg(QString::fromLatin1(look.name)).arg(page, 2, 10, QLatin1Char('0'))));
        }
        EXPECT_GE(page, 3);
        if (QString::fromLatin1(look.locale) == QLatin1String("ar")) {
            EXPECT_TRUE(model->rtl());
        }
    }
}

TEST(SettingsPanelAudience, TheAudienceSwitchOpensTheAudienceWindow) {
    test::guiApp();
    test::TwoEngineBridge b;
    VirtualAnimationDriver driver;
    driver.install();
    {
        // This test has no fixture, so it installs and uninstalls the driver itself. The inner
        // block destroys the view before that, and before the bridge whose engine it uses.
        QQuickView view;
        // The engine has to be attached before setSource(), because the QML is loaded and its
        // bindings run during that call.
        attachDesignEngine(*view.engine(), b.main);
        view.engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view.setResizeMode(QQuickView::SizeRootObjectToView);
        view.resize(520, 800);
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Lintra/SettingsPanel/SettingsPanel.qml")));
        ASSERT_TRUE(view.rootObject()) << view.errors().value(0).toString().toStdString();
        test::showActive(view);
        auto* model = view.rootObject()->property("model").value<SettingsPanelModel*>();
        ASSERT_NE(model, nullptr);
        model->toggleFold(QStringLiteral("advancedSettings"));
        model->toggleFold(QStringLiteral("presentation"));
        // Without a ShellScene there is no settle(), so events and animation frames are moved on
        // by hand: ten frames of 16. The grab that follows lays the window out, which the click
        // position depends on.
        for (int i = 0; i < 10; ++i) {
            QCoreApplication::processEvents();
            driver.step(16);
        }
        (void)view.grabWindow();
        QCoreApplication::processEvents();
        QQuickItem* toggle = test::findItem(view.rootObject(), QStringLiteral("external-display-toggle"));
        ASSERT_NE(toggle, nullptr);
        EXPECT_FALSE(toggle->property("checked").toBool());
        const QPointF at = toggle->mapToScene(QPointF(toggle->width() / 2, toggle->height() / 2));
        // Press and release are sent straight to the window. The release names the left button as
        // the one that changed but has no button held, as a real one would.
        QMouseEvent press(QEvent::MouseButtonPress, at, view.mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, view.mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &release);
        // The bridge has a scheduler of its own, which this test has to advance by hand.
        b.sched.advance(10);
        QCoreApplication::processEvents();
        // Guards front() below, which must not be called on an empty container.
        ASSERT_FALSE(b.calls.empty());
        EXPECT_EQ(b.calls.front(), "createWindow");
        EXPECT_TRUE(b.controller().isLinked());
        // The audience rows appear once the window is there.
        QStringList keys;
        // The rows are read from the model and not from the window, so this needs no further frame
        // drawn.
        for (const auto& r : model->foldRows(QStringLiteral("presentation"))->rows()) keys << r.value(QStringLiteral("key")).toString();
        EXPECT_TRUE(keys.contains(QStringLiteral("external-font-size")));
    }
    driver.uninstall();
}

}  // namespace
}  // namespace lintra
