// Each screen of the main window read the way a screen reader reads it, in-process on the
// offscreen platform: every control a user can act on that shows has a name, and every one of
// ours answers a screen reader's press (or toggle, or step) as a click would. Each screen's tree is
// kept under build/artefacts/accessibility/. Tab's order on the shell and in the settings panel
// follows the layout.
#include "app/design/qml/accessible_viewport.h"
#include "app/design/qml/quick_item_accessible.h"
#include "app/domain/settings/mic_activation_mode.h"
#include "app/features/settings_panel/model/settings_panel_model.h"
#include "app/i18n/locale_resolution.h"
#include "app/i18n/locale_settings.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "tests/app/app_shell/shell_scene.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QTest>

#include <algorithm>
#include <functional>
#include <set>

#include <gtest/gtest.h>

Q_IMPORT_QML_PLUGIN(Lintra_ShellPlugin)

namespace lintra::test {
namespace {

Settings threeColumns() {
    Settings s = withLiveColumns(3);
    s.theme = QStringLiteral("dark");
    return s;
}

QString artefact(const QString& name) {
    const QString dir = QStringLiteral(LINTRA_ARTEFACT_DIR);
    QDir().mkpath(dir);
    return dir + u'/' + name;
}

bool actsOn(QAccessible::Role r) {
    switch (r) {
    case QAccessible::Button:
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
    case QAccessible::ComboBox:
    case QAccessible::EditableText:
    case QAccessible::Slider:
    case QAccessible::SpinBox:
    case QAccessible::Dial:
    case QAccessible::MenuItem:
    case QAccessible::Link:
    case QAccessible::PageTab:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
        return true;
    default:
        return false;
    }
}

// The action a click stands for, and how often Qt lists it for the role alone: Qt names a role's
// own actions first and then those the item's Accessible handlers answer, so an item that
// answers lists its action once more than the role gives it.
std::pair<QString, int> expectedAction(QAccessible::Role r) {
    switch (r) {
    case QAccessible::Button:
    case QAccessible::Link:
        return {QAccessibleActionInterface::pressAction(), 1};
    case QAccessible::MenuItem:
    case QAccessible::PageTab:
    case QAccessible::ButtonMenu:
    case QAccessible::ButtonDropDown:
        return {QAccessibleActionInterface::pressAction(), 0};
    case QAccessible::CheckBox:
    case QAccessible::RadioButton:
        return {QAccessibleActionInterface::toggleAction(), 1};
    case QAccessible::Slider:
    case QAccessible::SpinBox:
        return {QAccessibleActionInterface::increaseAction(), 1};
    case QAccessible::Dial:
        return {QAccessibleActionInterface::increaseAction(), 0};
    default:
        return {};
    }
}

// What a live accessibility bridge reads out for a Qt Quick Controls control with no name of its
// own: its text, or a field's placeholder.
QString nameOf(QAccessibleInterface* a) {
    QString name = a->text(QAccessible::Name);
    if (!name.trimmed().isEmpty()) return name;
    if (QObject* o = a->object()) {
        if (o->inherits("QQuickAbstractButton")) return o->property("text").toString();
        if (o->inherits("QQuickTextField") || o->inherits("QQuickTextArea")) return o->property("placeholderText").toString();
    }
    return name;
}

struct Reading {
    QStringList lines;
    QStringList unnamed;
    QStringList silent;  // controls of ours a screen reader's press does nothing on
    QStringList names;   // every showing node's name
    QStringList hiddenShowing;  // nodes read out as showing whose items nobody sees
    QStringList outside;  // nodes read out as showing that lie wholly outside what their views show
};

// Whether a user sees the item: it and every item above it visible and not wholly transparent.
bool seen(const QQuickItem* item) {
    for (const QQuickItem* i = item; i; i = i->parentItem())
        if (!i->isVisible() || i->opacity() <= 0) return false;
    return true;
}

// `owner`: the parent node's object; the parts Qt reads out of one item (a text's links) answer
// through that item.
void read(QAccessibleInterface* a, int depth, const QString& path, Reading& out, QObject* owner = nullptr) {
    if (!a || !a->isValid() || a->state().invisible) return;
    const QAccessible::Role role = a->role();
    const QString name = nameOf(a);
    QStringList actions;
    if (QAccessibleActionInterface* act = a->actionInterface()) actions = act->actionNames();
    QObject* o = a->object();
    const QString id = o && !o->objectName().isEmpty() ? QStringLiteral(" #") + o->objectName() : QString();
    out.lines << QString(depth * 2, u' ') + QStringLiteral("[%1] '%2'%3 {%4}").arg(int(role)).arg(name, id, actions.join(u','));
    out.names << name;
    const QString here = path + QStringLiteral(" > %1 '%2'%3").arg(int(role)).arg(name, id);
    const bool disabled = a->state().disabled;
    if (auto* item = qobject_cast<QQuickItem*>(o); item && !seen(item) && !name.trimmed().isEmpty()) out.hiddenShowing << here;
    // Read out as showing where nothing of it is drawn: scrolled or clipped away, or past the window's edge.
    if (auto* item = qobject_cast<QQuickItem*>(o); item && item->parentItem() && seen(item) && item->width() > 0 &&
                                                  item->height() > 0) {
        const QRectF box = item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
        // The control that holds the keyboard stays readable wherever its view has scrolled: a
        // screen reader's place is where the keyboard is.
        if (!AccessibleViewport::inSight(box, AccessibleViewport::shownArea(item->parentItem())) && !item->hasActiveFocus())
            out.outside << here;
    }
    // A popup, a menu or a list a screen reader enters is announced by its name.
    const bool container = role == QAccessible::Dialog || role == QAccessible::PopupMenu || role == QAccessible::List;
    if (container && name.trimmed().isEmpty()) out.unnamed << here;
    if (actsOn(role) && !disabled) {
        if (name.trimmed().isEmpty()) out.unnamed << here;
        const auto [action, fromRole] = expectedAction(role);
        const bool ownItem = o && o->isQuickItemType() && o != owner;
        // An expandable control is read through our own interface, which lists each action once;
        // its press is shown to work where it is tested.
        const bool ownInterface = a->state().expandable;
        if (!action.isEmpty() && ownItem && !ownInterface && actions.count(action) <= fromRole) out.silent << here;
    }
    for (int i = 0; i < a->childCount(); ++i) read(a->child(i), depth + 1, here, out, o);
}

// Controls, fields and buttons that never reached the tree at all: a screen reader would find
// them with no name, and its press would do nothing. A popup too: on the bus its item is read out
// as a dialog or a menu, named or not, though Qt Quick makes it a node here only once it is named.
void unexposed(QQuickItem* item, Reading& out) {
    if (!item->isVisible() || item->opacity() <= 0) return;
    // A tooltip is read out by its text, as a tooltip, not entered as a popup.
    if (item->inherits("QQuickPopupItem") && !(item->parent() && item->parent()->inherits("QQuickToolTip"))) {
        const QObject* a = quickAccessible(item);
        const QObject* popup = item->parent();
        const QString name = a ? a->property("name").toString() : QString();
        const QString title = popup ? popup->property("title").toString() : QString();
        if (name.trimmed().isEmpty() && title.trimmed().isEmpty())
            out.unnamed << QStringLiteral("a popup with no name #%1").arg(popup ? popup->objectName() : QString());
    }
    if (!item->isEnabled()) return;
    const bool control = item->inherits("QQuickAbstractButton") ||
                         ((item->inherits("QQuickTextInput") || item->inherits("QQuickTextEdit")) &&
                          !item->property("readOnly").toBool());
    if (control) {
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item);
        if (!a || a->role() == QAccessible::NoRole)
            out.silent << QStringLiteral("unexposed %1 #%2").arg(QString::fromLatin1(item->metaObject()->className()), item->objectName());
    }
    for (QQuickItem* child : item->childItems()) unexposed(child, out);
}

class ScreenAccessibility : public ::testing::Test {
protected:
    void SetUp() override {
        guiApp();
        driver.install();
    }
    void TearDown() override { driver.uninstall(); }

    static void render(ShellScene& s) {
        (void)s.view->grabWindow();
        s.settle(0);
    }
    // Reads the window, keeps the tree as `screen`.txt and fails on what a screen reader cannot use.
    static Reading check(ShellScene& s, const QString& screen) {
        render(s);
        Reading r;
        read(QAccessible::queryAccessibleInterface(s.view.get()), 0, QString(), r);
        unexposed(s.view->contentItem(), r);
        QFile f(artefact(screen + QStringLiteral(".txt")));
        if (f.open(QIODevice::WriteOnly | QIODevice::Truncate)) f.write((r.lines.join(u'\n') + u'\n').toUtf8());
        EXPECT_GT(r.lines.size(), 3) << screen.toStdString();
        EXPECT_TRUE(r.unnamed.isEmpty()) << screen.toStdString() << ": a control with no name:\n"
                                         << r.unnamed.join(u'\n').toStdString();
        EXPECT_TRUE(r.silent.isEmpty()) << screen.toStdString() << ": a control no press reaches:\n"
                                        << r.silent.join(u'\n').toStdString();
        EXPECT_TRUE(r.hiddenShowing.isEmpty()) << screen.toStdString() << ": read out as showing, seen by nobody:\n"
                                               << r.hiddenShowing.join(u'\n').toStdString();
        EXPECT_TRUE(r.outside.isEmpty()) << screen.toStdString() << ": read out as showing outside its view:\n"
                                         << r.outside.join(u'\n').toStdString();
        return r;
    }
    static void press(ShellScene& s, const QString& name) {
        render(s);
        QQuickItem* item = s.findAnywhere(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(item);
        ASSERT_TRUE(a && a->actionInterface()) << name.toStdString();
        a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        s.settle(700);
    }

    VirtualAnimationDriver driver;
};

TEST_F(ScreenAccessibility, TheWelcomePageAndTheSignInModalHideTheShellBehindThem) {
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::notReady, &driver);
    ASSERT_TRUE(s.shown(s.find(QStringLiteral("onboarding"))));
    const Reading welcome = check(s, QStringLiteral("welcome"));
    for (const char* behind : {"Settings", "History", "Summary"})
        EXPECT_FALSE(welcome.names.contains(QString::fromLatin1(behind))) << behind << " shows behind the welcome page";

    // The page's call to action answers a screen reader's press.
    press(s, QStringLiteral("get-started"));
    ASSERT_TRUE(s.shown(s.find(QStringLiteral("auth"))));
    const Reading signIn = check(s, QStringLiteral("sign-in"));
    // Neither the shell nor the welcome page dimmed beneath the modal is read out.
    for (const char* behind : {"Settings", "History", "Summary", "What is Lintra?", "Get started with QR", "Lintra"})
        EXPECT_FALSE(signIn.names.contains(QString::fromLatin1(behind))) << behind << " shows behind the sign-in modal";
    EXPECT_TRUE(signIn.names.contains(QStringLiteral("Read QR image from a file")));
}

TEST_F(ScreenAccessibility, TheAboutPageIsOneModalPageOverAShellThatIsNotReadOut) {
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::ready, &driver);
    press(s, QStringLiteral("rail-about"));
    s.settle(100);
    ASSERT_TRUE(s.shown(s.find(QStringLiteral("about-route"))));
    const Reading about = check(s, QStringLiteral("about"));
    for (const char* behind : {"Settings", "History", "Summary", "Add column"})
        EXPECT_FALSE(about.names.contains(QString::fromLatin1(behind))) << behind << " shows behind the about page";
    EXPECT_TRUE(about.names.contains(QStringLiteral("ABOUT Lintra"))) << "the page's own name";
    EXPECT_TRUE(about.names.contains(QStringLiteral("Return to Lintra")));
}

// The tour's offer and the feature guide dim the shell, the rail's panels lay a translucent
// barrier over it: the rails and columns show through, but a screen reader meets only the overlay,
// and meets the shell again once it has gone.
TEST_F(ScreenAccessibility, OverlaysOverTheShellKeepItFromAScreenReaderWhileTheyShow) {
    // A device that has seen neither guide: the tour is offered on this start.
    auto unseen = std::make_shared<MemoryKeychain>();
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::ready, &driver, [unseen](Container& c) {
        for (const auto* store : {&guideStorageProvider, &featureGuideStoreProvider})
            c.overrideWith(*store, [unseen](Container&) { return std::make_unique<GuideSecretStore>(unseen); });
    });
    const QStringList shellNames{QStringLiteral("Settings"), QStringLiteral("History"), QStringLiteral("Summary"),
                                 QStringLiteral("Add column")};
    auto shellReadOut = [&](const Reading& r) {
        QStringList found;
        for (const QString& n : shellNames)
            if (r.names.contains(n)) found << n;
        return found;
    };

    ASSERT_TRUE(s.shown(s.findAnywhere(QStringLiteral("guide-prompt"))));
    const Reading offer = check(s, QStringLiteral("cover-tour-offer"));
    EXPECT_EQ(shellReadOut(offer), QStringList()) << "read out behind the tour's offer";
    EXPECT_TRUE(offer.names.contains(QStringLiteral("Skip")));
    QTest::keyClick(s.view.get(), Qt::Key_Escape);
    s.settle(700);

    ASSERT_TRUE(s.shown(s.findAnywhere(QStringLiteral("feature-guide-card"))));
    EXPECT_EQ(shellReadOut(check(s, QStringLiteral("cover-feature-guide"))), QStringList()) << "read out behind the feature guide";
    QTest::keyClick(s.view.get(), Qt::Key_Escape);
    s.settle(700);
    ASSERT_FALSE(s.shown(s.findAnywhere(QStringLiteral("feature-guide-card"))));
    EXPECT_EQ(shellReadOut(check(s, QStringLiteral("cover-none"))), shellNames) << "the shell once the guides have gone";

    // Each panel is named as its icon is.
    for (const auto& [rail, ownName] : {std::pair{"rail-settings", "Settings"}, std::pair{"rail-history", "History"}}) {
        press(s, QString::fromLatin1(rail));
        QObject* popup = s.find(QString::fromLatin1(rail))->property("panel").value<QObject*>();
        ASSERT_TRUE(popup && popup->property("opened").toBool()) << rail;
        QStringList behind = shellReadOut(check(s, QStringLiteral("cover-") + QString::fromLatin1(rail)));
        behind.removeAll(QString::fromLatin1(ownName));
        EXPECT_EQ(behind, QStringList()) << "read out behind the panel of " << rail;
        QMetaObject::invokeMethod(popup, "close");
        s.settle(700);
        EXPECT_EQ(shellReadOut(check(s, QStringLiteral("cover-none"))), shellNames) << "the shell once " << rail << " closed";
    }
}

// What a screen reader reads out is in the interface language, and follows a switch of it.
TEST_F(ScreenAccessibility, NamesFollowTheInterfaceLanguage) {
    // Voice-activated: the headers show their microphones.
    Settings voice = threeColumns();
    voice.micActivationMode = MicActivationMode::talkMute.toString();
    ShellScene s({1280, 800}, voice, ProvisioningStatus::ready, &driver);
    const Reading english = check(s, QStringLiteral("names-en"));
    localeSettings(s.env.c).setLocaleSync(parseUiLocaleTag(QStringLiteral("de")));
    s.settle(100);
    const Reading german = check(s, QStringLiteral("names-de"));
    const std::pair<const char*, const char*> names[] = {
        {"History", "Verlauf"}, {"Summary", "Zusammenfassung"}, {"Microphone on", "Mikrofon an"},
        {"Microphone off", "Mikrofon aus"}, {"Conversation", "Gespräch"},
    };
    int shown = 0;
    for (const auto& [en, de] : names) {
        if (!english.names.contains(QString::fromUtf8(en))) continue;
        ++shown;
        EXPECT_FALSE(german.names.contains(QString::fromUtf8(en))) << en << " stays English";
        EXPECT_TRUE(german.names.contains(QString::fromUtf8(de))) << de;
    }
    EXPECT_GE(shown, 4) << "the rail's names, a microphone and the list are read out";
}

TEST_F(ScreenAccessibility, TheShellItsPanelsAColumnMenuAndTheSettingsDialogsAreNamedAndAnswerPresses) {
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::ready, &driver);
    s.env.c.read(gatewayEnvironmentProvider).setState(QString());
    const Reading shell = check(s, QStringLiteral("shell"));
    EXPECT_TRUE(shell.names.contains(QStringLiteral("Settings")));

    // The settings panel with every fold open.
    press(s, QStringLiteral("rail-settings"));
    QQuickItem* panel = s.findAnywhere(QStringLiteral("settings-panel"));
    ASSERT_TRUE(s.shown(panel));
    auto* model = panel->property("model").value<SettingsPanelModel*>();
    ASSERT_NE(model, nullptr);
    for (const char* fold : {"columns", "audio", "appearance", "advancedSettings", "interfaceLanguages", "speechVexa",
                             "presentation", "deviceMaintenance", "developerSettings", "boardRendering",
                             "speechTranslation", "inputsControllers", "gatewayDiagnostics", "maintenance"})
        if (!model->folds().value(QString::fromLatin1(fold)).toBool()) model->toggleFold(QString::fromLatin1(fold));
    s.settle(400);
    check(s, QStringLiteral("settings-panel"));
    // The room persona's bubble over it.
    // The row's "i" that shows: rows without a description keep a hidden one.
    QQuickItem* info = nullptr;
    std::function<void(QQuickItem*)> findShown = [&](QQuickItem* i) {
        if (!info && i->objectName() == QLatin1String("persona-info") && seen(i)) info = i;
        for (QQuickItem* c : i->childItems()) findShown(c);
    };
    findShown(s.view->contentItem());
    ASSERT_NE(info, nullptr);
    QAccessible::queryAccessibleInterface(info)->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    s.settle(700);
    QObject* bubble = info->findChild<QObject*>(QStringLiteral("persona-info-bubble"));
    ASSERT_TRUE(bubble && bubble->property("visible").toBool());
    check(s, QStringLiteral("persona-bubble"));
    auto* bubbleContent = bubble->property("contentItem").value<QQuickItem*>();
    ASSERT_TRUE(bubbleContent && bubbleContent->parentItem());
    QAccessibleInterface* bubbleNode = QAccessible::queryAccessibleInterface(bubbleContent->parentItem());
    ASSERT_NE(bubbleNode, nullptr);
    EXPECT_EQ(bubbleNode->text(QAccessible::Name), QStringLiteral("Room Persona")) << "the bubble is named as its row";
    EXPECT_TRUE(bubbleContent->hasActiveFocus() || bubbleContent->parentItem()->hasActiveFocus()) << "the bubble holds the keyboard";
    QTest::keyClick(s.view.get(), Qt::Key_Escape);
    s.settle(400);
    QObject* popup = s.find(QStringLiteral("rail-settings"))->property("panel").value<QObject*>();
    QMetaObject::invokeMethod(popup, "close");
    s.settle(700);

    // The panel's folds past its bottom edge are not read out until scrolled into sight.
    press(s, QStringLiteral("rail-settings"));
    QQuickItem* scroller = s.findAnywhere(QStringLiteral("settings-scroll"));
    ASSERT_NE(scroller, nullptr);
    const QStringList top = check(s, QStringLiteral("settings-panel-top")).names;
    scroller->setProperty("contentY", scroller->property("contentHeight").toReal() - scroller->height());
    s.settle(100);
    const QStringList bottom = check(s, QStringLiteral("settings-panel-bottom")).names;
    auto only = [](const QStringList& a, const QStringList& b) {
        QStringList out;
        for (const QString& n : a)
            if (!n.trimmed().isEmpty() && !b.contains(n)) out << n;
        return out;
    };
    EXPECT_TRUE(std::any_of(top.begin(), top.end(), [](const QString& n) { return n.startsWith(QStringLiteral("Number of Columns")); }));
    EXPECT_FALSE(std::any_of(bottom.begin(), bottom.end(), [](const QString& n) { return n.startsWith(QStringLiteral("Number of Columns")); }))
        << "the first row, scrolled away";
    EXPECT_FALSE(only(bottom, top).isEmpty()) << "the rows at the bottom, out of sight at the top";
    QMetaObject::invokeMethod(popup, "close");
    s.settle(700);

    // The settings dialogs the panel opens.
    QQuickItem* host = s.find(QStringLiteral("settings-dialog-host"));
    ASSERT_NE(host, nullptr);
    for (const char* dialog : {"uiLanguage", "menuLanguages", "languageLabelStyle", "dataExport", "eventLog"}) {
        QVariant opened;
        QMetaObject::invokeMethod(host, "open", Q_RETURN_ARG(QVariant, opened), Q_ARG(QVariant, QString::fromLatin1(dialog)),
                                  Q_ARG(QVariant, QVariantMap()));
        s.settle(700);
        ASSERT_TRUE(opened.toBool()) << dialog;
        check(s, QStringLiteral("dialog-") + QString::fromLatin1(dialog));
        QTest::keyClick(s.view.get(), Qt::Key_Escape);
        s.settle(700);
    }

    // A column's menu, opened by a press on its header.
    press(s, QStringLiteral("column-header-badge"));
    ASSERT_NE(s.findAnywhere(QStringLiteral("column-language-selector")), nullptr);
    // The keyboard starts on its first control, where a screen reader begins to read it.
    ASSERT_NE(s.view->activeFocusItem(), nullptr);
    EXPECT_EQ(s.view->activeFocusItem()->objectName(), QStringLiteral("column-language-selector"))
        << s.view->activeFocusItem()->metaObject()->className();
    check(s, QStringLiteral("column-menu"));
    QTest::keyClick(s.view.get(), Qt::Key_Escape);
    s.settle(700);

    // The history panel.
    press(s, QStringLiteral("rail-history"));
    ASSERT_TRUE(s.shown(s.findAnywhere(QStringLiteral("history-list"))));
    check(s, QStringLiteral("history-panel"));
}


// A small window of our own built from `body`, for the rules the real screens must keep.
struct Fixture {
    QQmlEngine engine;
    std::unique_ptr<QQuickWindow> window;

    explicit Fixture(const QByteArray& body, QSize size = {400, 300}) {
        QQmlComponent component(&engine);
        component.setData("import QtQuick\nimport QtQuick.Controls.Basic\nimport Lintra.Design\nWindow {\n" + body + "\n}",
                          QUrl(QStringLiteral("qrc:/fixture.qml")));
        window.reset(qobject_cast<QQuickWindow*>(component.create()));
        if (!window) {
            ADD_FAILURE() << component.errorString().toStdString();
            return;
        }
        window->resize(size);
        test::showActive(*window);
        settle();
    }
    void settle() {
        for (int i = 0; i < 5; ++i) {
            (void)window->grabWindow();
            QCoreApplication::processEvents();
        }
    }
    QObject* named(const char* name) const {
        if (QObject* o = window->findChild<QObject*>(QString::fromLatin1(name))) return o;
        return findItem(window->contentItem(), QString::fromLatin1(name));
    }
    QQuickItem* item(const char* name) const {
        auto* found = qobject_cast<QQuickItem*>(named(name));
        EXPECT_NE(found, nullptr) << name;
        return found;
    }
    Reading reading() {
        settle();
        Reading r;
        read(QAccessible::queryAccessibleInterface(window.get()), 0, QString(), r);
        unexposed(window->contentItem(), r);
        return r;
    }
};

// The rule that a popup, a menu or a list is read out by its name rejects one that has none, and
// passes one named as ours are: by a binding on the item the popup draws in.
TEST_F(ScreenAccessibility, APopupAMenuOrAListWithNoNameIsRejected) {
    struct Case {
        const char* what;
        QByteArray body;
        bool rejected;
    };
    const QByteArray button = "Button { text: \"Inside\"; Accessible.name: text }";
    const Case cases[] = {
        {"a popup with no name", "Popup { objectName: \"opened\"; width: 120; height: 60; " + button + " }", true},
        {"a popup named on its item",
         "Popup { id: p; objectName: \"opened\"; width: 120; height: 60; " + button +
             " }\nBinding { target: p.contentItem ? p.contentItem.parent : null; property: \"Accessible.name\"; value: \"Room\" }",
         false},
        {"a menu with no name", "Menu { objectName: \"opened\"; MenuItem { text: \"Export\"; Accessible.name: text } }", true},
        {"a menu named on its item",
         "Menu { id: m; objectName: \"opened\"; MenuItem { text: \"Export\"; Accessible.name: text } }\n"
         "Binding { target: m.contentItem ? m.contentItem.parent : null; property: \"Accessible.name\"; value: \"Room\" }",
         false},
        {"a list with no name",
         "ListView { width: 200; height: 100; Accessible.role: Accessible.List; model: 2; delegate: Button { text: \"Row \" + index; Accessible.name: text } }",
         true},
        {"a named list",
         "ListView { width: 200; height: 100; Accessible.role: Accessible.List; Accessible.name: \"Rooms\"; model: 2; "
         "delegate: Button { text: \"Row \" + index; Accessible.name: text } }",
         false},
    };
    for (const Case& c : cases) {
        Fixture f(c.body);
        ASSERT_TRUE(f.window) << c.what;
        if (QObject* popup = f.named("opened")) QMetaObject::invokeMethod(popup, "open");
        const Reading r = f.reading();
        EXPECT_EQ(!r.unnamed.isEmpty(), c.rejected) << c.what << "\n" << r.lines.join(u'\n').toStdString();
        // What the popup holds is read out either way: the rule is about the container's name.
        EXPECT_TRUE(r.names.contains(QStringLiteral("Inside")) || r.names.contains(QStringLiteral("Export")) ||
                    r.names.contains(QStringLiteral("Row 0")))
            << c.what << "\n" << r.lines.join(u'\n').toStdString();
    }
}

// A scrolled view reads out only what it shows: what lies past its edges, under a clipping item
// above it or past the window's edge is not read out as showing, and comes back as it scrolls in.
TEST_F(ScreenAccessibility, WhatAScrolledViewHidesIsNotReadOutAsShowing) {
    struct Case {
        const char* what;
        int clipHeight;  // of a clipping item around the view; 0: none
        int viewHeight;
        int contentY;
        bool active;
        QList<int> rows;  // the rows of 40 read out
    };
    const Case cases[] = {
        {"at the top", 0, 100, 0, true, {0, 1, 2}},
        {"scrolled", 0, 100, 300, true, {7, 8, 9}},
        {"a row that only touches the edge is not shown", 0, 120, 0, true, {0, 1, 2}},
        {"past the window's edge", 0, 600, 0, true, {0, 1, 2, 3, 4}},
        {"under a clipping item", 130, 400, 0, true, {0, 1, 2, 3}},
        {"the view's own reading left to Qt Quick", 0, 100, 0, false, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}},
    };
    for (const Case& c : cases) {
        const QByteArray view = QByteArray("Flickable { objectName: \"view\"; width: 300; height: ") + QByteArray::number(c.viewHeight) +
                                "; contentHeight: 480; clip: true; AccessibleViewport.active: " + (c.active ? "true" : "false") +
                                "\n Column { Repeater { model: 12; Button { text: \"Row \" + index; Accessible.name: text; width: 300; height: 40 } } } }";
        const QByteArray body = c.clipHeight ? "Item { clip: true; width: 300; height: " + QByteArray::number(c.clipHeight) + "\n" + view + " }"
                                             : view;
        Fixture f(body, {300, 200});
        ASSERT_TRUE(f.window) << c.what;
        f.named("view")->setProperty("contentY", c.contentY);
        const Reading r = f.reading();
        QList<int> rows;
        for (int n = 0; n < 12; ++n)
            if (r.names.contains(QStringLiteral("Row %1").arg(n))) rows << n;
        EXPECT_EQ(rows, c.rows) << c.what << "\n" << r.lines.join(u'\n').toStdString();
        if (c.active) EXPECT_TRUE(r.outside.isEmpty()) << c.what << "\n" << r.outside.join(u'\n').toStdString();
        else EXPECT_FALSE(r.outside.isEmpty()) << c.what << ": the reading's own check finds what Qt Quick reads out";
    }

    // Back in sight as it scrolls back, and what holds the keyboard stays read out wherever it is.
    Fixture f("Flickable { objectName: \"view\"; width: 300; height: 100; contentHeight: 480; clip: true; "
              "AccessibleViewport.active: true\n Column { Repeater { model: 12; Button { objectName: \"row\" + index; "
              "text: \"Row \" + index; Accessible.name: text; width: 300; height: 40 } } } }",
              {300, 200});
    QObject* view = f.named("view");
    view->setProperty("contentY", 300);
    EXPECT_FALSE(f.reading().names.contains(QStringLiteral("Row 0")));
    QQuickItem* row0 = f.item("row0");
    QQuickItem* row8 = f.item("row8");
    ASSERT_TRUE(row0 && row8);
    row0->forceActiveFocus();
    EXPECT_TRUE(f.reading().names.contains(QStringLiteral("Row 0"))) << "the focused row, out of sight";
    row8->forceActiveFocus();
    EXPECT_FALSE(f.reading().names.contains(QStringLiteral("Row 0"))) << "once the focus has left it";
    view->setProperty("contentY", 0);
    const Reading back = f.reading();
    EXPECT_TRUE(back.names.contains(QStringLiteral("Row 0")));
    EXPECT_TRUE(back.names.contains(QStringLiteral("Row 8"))) << "the focused row, scrolled away";
    EXPECT_FALSE(back.names.contains(QStringLiteral("Row 9")));
}


struct Stop {
    QString name;
    QRectF at;
};

// The items Tab reaches from `start`, in order, until it comes round again (at most `limit`).
// Each stop's box in `frame`'s coordinates (the scene's without one): a panel scrolls a stop
// that takes the keyboard into sight, and its content's coordinates stay put as it does.
std::vector<Stop> tabOrder(ShellScene& s, QQuickItem* start, QQuickItem* frame = nullptr, int limit = 80) {
    start->forceActiveFocus(Qt::TabFocusReason);
    s.settle(50);
    std::vector<Stop> out;
    QList<QQuickItem*> seen;
    for (int i = 0; i < limit; ++i) {
        QTest::keyClick(s.view.get(), Qt::Key_Tab);
        s.settle(50);
        QQuickItem* f = s.view->activeFocusItem();
        if (!f || seen.contains(f)) break;
        seen << f;
        const QRectF box(0, 0, f->width(), f->height());
        out.push_back({f->objectName(), frame ? f->mapRectToItem(frame, box) : f->mapRectToScene(box)});
    }
    return out;
}

QString describe(const std::vector<Stop>& order) {
    QStringList out;
    for (const Stop& st : order)
        out << QStringLiteral("%1 (%2,%3 %4x%5)").arg(st.name).arg(st.at.x()).arg(st.at.y()).arg(st.at.width()).arg(st.at.height());
    return out.join(u'\n');
}

// Reading order: the next stop lies on a later line, or on the same line further along it.
bool readsAfter(const QRectF& a, const QRectF& b) {
    const bool sameLine = b.top() < a.bottom() && a.top() < b.bottom();
    return sameLine ? b.left() >= a.left() - 1 : b.center().y() > a.center().y();
}

TEST_F(ScreenAccessibility, TabFollowsTheLayoutOnTheShellAndInTheSettingsPanel) {
    ShellScene s({1280, 800}, threeColumns(), ProvisioningStatus::ready, &driver);
    s.env.c.read(gatewayEnvironmentProvider).setState(QString());
    render(s);
    // The shell: the left rail top to bottom, the columns' headers left to right, then the right rail.
    std::vector<double> bandEdges{42};
    for (int n = 1; n <= 3; ++n) {
        QQuickItem* header = s.find(QStringLiteral("column-header-cell-%1").arg(n));
        ASSERT_NE(header, nullptr) << n;
        bandEdges.push_back(header->mapRectToScene(QRectF(0, 0, header->width(), header->height())).right());
    }
    auto bandOf = [&](const QRectF& r) {
        return int(std::upper_bound(bandEdges.begin(), bandEdges.end(), r.center().x()) - bandEdges.begin());
    };
    const std::vector<Stop> shell = tabOrder(s, s.find(QStringLiteral("app-shell")));
    ASSERT_GE(shell.size(), 8u) << describe(shell).toStdString();
    std::set<int> bands;
    for (size_t i = 0; i < shell.size(); ++i) {
        bands.insert(bandOf(shell[i].at));
        if (i == 0) continue;
        const int was = bandOf(shell[i - 1].at), is = bandOf(shell[i].at);
        EXPECT_TRUE(is > was || (is == was && readsAfter(shell[i - 1].at, shell[i].at)))
            << shell[i - 1].name.toStdString() << " then " << shell[i].name.toStdString() << "\n" << describe(shell).toStdString();
    }
    EXPECT_EQ(bands.size(), 5u) << "both rails and the three columns' headers\n" << describe(shell).toStdString();

    // The settings panel: top to bottom, and along a line left to right.
    press(s, QStringLiteral("rail-settings"));
    QQuickItem* panel = s.findAnywhere(QStringLiteral("settings-panel"));
    ASSERT_TRUE(s.shown(panel));
    auto* model = panel->property("model").value<SettingsPanelModel*>();
    for (const char* fold : {"audio", "appearance"})
        if (!model->folds().value(QString::fromLatin1(fold)).toBool()) model->toggleFold(QString::fromLatin1(fold));
    s.settle(400);
    render(s);
    const std::vector<Stop> inPanel = tabOrder(s, panel, ShellScene::findIn(panel, QStringLiteral("settings-content")));
    ASSERT_GE(inPanel.size(), 10u) << describe(inPanel).toStdString();
    for (size_t i = 1; i < inPanel.size(); ++i)
        EXPECT_TRUE(readsAfter(inPanel[i - 1].at, inPanel[i].at))
            << inPanel[i - 1].name.toStdString() << " then " << inPanel[i].name.toStdString() << "\n" << describe(inPanel).toStdString();
}

}  // namespace
}  // namespace lintra::test
