// The settings dialogs in the shell's offscreen window, opened from the panel or by name through
// the dialog host, on the real settings holder and exports in temporary folders, in virtual time.
// Renders of each dialog in two palettes and of the interface in Arabic are kept as artefacts.
#include "app/domain/language/language.h"
#include "app/features/settings_dialogs/archive_file_picker.h"
#include "app/features/settings_panel/model/settings_panel_model.h"
#include "app/i18n/strings.h"
#include "tests/app/app_shell/shell_scene.h"
#include "tests/app/features/settings_dialogs/dialog_rooms.h"

#include <QDir>
#include <QFile>
#include <QElapsedTimer>
#include <QQmlEngine>
#include <QQuickView>

#include <gtest/gtest.h>

namespace lintra {
namespace {

using test::ShellScene;
using test::VirtualAnimationDriver;

// Drives the settings dialogs as a user would, by clicks, keys and text put into fields of an
// offscreen shell, then reads back the drawn items, the settings and the files. Each test builds
// its own ShellScene from these settings: columns 0 and 1, shown as 1 and 2, in English and
// Japanese, with 3 as the next number. Dialogs are reached through the panel's model or by name
// through the host. Time moves on with settle(), so an action needs it before its result is read.
Settings twoColumns(const QString& theme = QStringLiteral("light")) {
    Settings s;
    ColumnSettingsList cols;
    for (int i = 0; i < 2; ++i) {
        ColumnSetting c;
        c.id = i;
        c.displayN = i + 1;
        c.channel = i + 1;
        c.language = i == 1 ? QStringLiteral("ja") : QStringLiteral("en");
        cols << c;
    }
    s.allColumns = cols;
    s.nextColN = 3;
    s.theme = theme;
    return s;
}

QString artefact(const QString& name) {
    const QString dir = QStringLiteral(LINTRA_ARTEFACT_DIR);
    QDir().mkpath(dir);
    return dir + QLatin1Char('/') + name + QStringLiteral(".png");
}

// Every text an item under `root` shows (texts, tooltips, accessible names).
QStringList shownTexts(QQuickItem* root) {
    // A hidden or null item ends its branch, so texts under it are left out. Duplicates are kept,
    // and a parent's texts come before its children's.
    QStringList out;
    if (!root || !root->isVisible()) return out;
    // Properties are read by name, so one walk serves items of different types: an item without
    // the property gives an invalid QVariant, which the type check drops together with values that
    // are not strings.
    for (const char* p : {"text", "tooltip", "title"}) {
        const QVariant v = root->property(p);
        if (v.typeId() == QMetaType::QString && !v.toString().isEmpty()) out << v.toString();
    }
    for (QQuickItem* child : root->childItems()) out << shownTexts(child);
    return out;
}

// The table's values are a variant, and one that holds something other than a string gives an
// empty result here. Two such results compare equal, so a test that relies on a text should also
// show that it differs from another or is not empty.
QString textIn(const Translations& table, const char* key) {
    const FlatValue v = table[QString::fromLatin1(key)];
    const QString* s = std::get_if<QString>(&v);
    return s ? *s : QString();
}

// gtest runs TearDown() after the test body has returned, so the scene a test builds on its stack
// is destroyed while the driver is still installed. Scenes take the driver by address, which is
// why it is a member that outlives them.
class SettingsDialogsWindow : public ::testing::Test {
protected:
    void SetUp() override {
        test::guiApp();
        driver.install();
    }
    void TearDown() override { driver.uninstall(); }

    // A frame is drawn before the lookup so that the centre is taken from a laid-out item. The
    // assertion leaves this helper and not the calling test, so after a missing item the test goes
    // on with its next line.
    static void tap(ShellScene& s, const QString& name) {
        s.render();
        QQuickItem* item = s.findAnywhere(name);
        ASSERT_NE(item, nullptr) << name.toStdString();
        s.tapAt(s.centreOf(item));
        s.settle(400);
    }
    static QQuickItem* host(ShellScene& s) { return s.find(QStringLiteral("settings-dialog-host")); }
    // The host's open() is called by name with QVariant arguments and result, the form QML
    // functions take. If the call cannot be made, the variable stays invalid and toBool() gives
    // false, the same answer as for a name the host refuses.
    static bool openByName(ShellScene& s, const QString& name, const QVariantMap& data = {}) {
        QVariant opened;
        QMetaObject::invokeMethod(host(s), "open", Q_RETURN_ARG(QVariant, opened), Q_ARG(QVariant, name), Q_ARG(QVariant, data));
        s.settle(400);
        s.render();
        return opened.toBool();
    }
    static void escape(ShellScene& s) {
        QTest::keyClick(s.view.get(), Qt::Key_Escape);
        s.settle(400);
    }
    // Waits (in virtual time) for a dialog's status line to say something.
    static QString statusOf(ShellScene& s) {
        // The real clock only caps the wait at a minute, while each round advances virtual time by
        // 16. An empty result means the cap was reached. The first non-empty text is returned, so
        // an earlier message has to be cleared or replaced by the action before this is called.
        QElapsedTimer real;
        real.start();
        while (real.elapsed() < 60000) {
            QQuickItem* status = s.findAnywhere(QStringLiteral("data-export-status"));
            if (status && status->isVisible() && !status->property("text").toString().isEmpty())
                return status->property("text").toString();
            s.settle(16);
        }
        return {};
    }

    VirtualAnimationDriver driver;
};

TEST_F(SettingsDialogsWindow, ChoosingArabicChangesTheRailsAndTheOpenPanelAtOnceAndEnglishRestoresThem) {
    ShellScene s({1280, 800}, twoColumns(), ProvisioningStatus::ready, &driver);
    QQuickItem* panel = s.openSettingsPanel();
    ASSERT_NE(panel, nullptr);
    auto* model = panel->property("model").value<SettingsPanelModel*>();
    ASSERT_NE(model, nullptr);
    const Translations& en = localeSettings(s.env.c).translationsOf(AppLocale());
    const Translations& ar = localeSettings(s.env.c).translationsOf(parseUiLocaleTag(QStringLiteral("ar")));
    QQuickItem* focusEnter = s.find(QStringLiteral("focus-enter"));
    QQuickItem* about = s.find(QStringLiteral("rail-about"));
    ASSERT_TRUE(focusEnter && about);
    EXPECT_EQ(focusEnter->property("tooltip").toString(), textIn(en, "ui.focus.enterTooltip"));
    const QString enAudio = model->texts().value(QStringLiteral("audioTitle")).toString();
    ASSERT_FALSE(enAudio.isEmpty());
    EXPECT_TRUE(shownTexts(panel).contains(enAudio));

    // The panel's row opens the dialog through the host; the Arabic row stores the choice.
    model->tap(QStringLiteral("ui-language"));
    s.settle(400);
    ASSERT_NE(s.findAnywhere(QStringLiteral("ui-language-search-field")), nullptr);
    QQuickItem* list = s.findAnywhere(QStringLiteral("ui-language-list"));
    QQuickItem* arabic = s.findAnywhere(QStringLiteral("ui-language-ar"));
    ASSERT_TRUE(list && arabic);
    // The first child of the list is its content item. Mapping into that gives the row's place in
    // the whole list, independent of the present scroll position, which is what contentY expects.
    // Without the scroll the row could lie outside the view and the click would miss it.
    list->setProperty("contentY", arabic->mapToItem(list->childItems().value(0), QPointF(0, 0)).y());
    s.render();
    tap(s, QStringLiteral("ui-language-ar"));
    EXPECT_EQ(settings(s.env.c).state().uiLocale, QStringLiteral("ar"));
    s.settle(400);
    s.render();

    EXPECT_EQ(focusEnter->property("tooltip").toString(), textIn(ar, "ui.focus.enterTooltip"));
    EXPECT_EQ(about->property("tooltip").toString(), textIn(ar, "sidemenu.button.about"));
    // Guards the tooltip check above: if the Arabic table repeated the English text, that check
    // could pass with nothing translated.
    EXPECT_NE(textIn(ar, "ui.focus.enterTooltip"), textIn(en, "ui.focus.enterTooltip"));
    const QString arAudio = model->texts().value(QStringLiteral("audioTitle")).toString();
    EXPECT_NE(arAudio, enAudio);
    const QStringList shown = shownTexts(panel);
    EXPECT_TRUE(shown.contains(arAudio));
    EXPECT_FALSE(shown.contains(enAudio));
    EXPECT_TRUE(model->rtl());
    EXPECT_TRUE(s.view->grabWindow().save(artefact(QStringLiteral("locale-ar"))));

    // Back to English from the same dialog.
    model->tap(QStringLiteral("ui-language"));
    s.settle(400);
    QQuickItem* field = s.findAnywhere(QStringLiteral("ui-language-search-field"));
    ASSERT_NE(field, nullptr);
    field->setProperty("text", QStringLiteral("English"));
    s.settle(100);
    tap(s, QStringLiteral("ui-language-en"));
    EXPECT_EQ(settings(s.env.c).state().uiLocale, QStringLiteral("en"));
    s.settle(400);
    EXPECT_EQ(focusEnter->property("tooltip").toString(), textIn(en, "ui.focus.enterTooltip"));
    EXPECT_TRUE(shownTexts(panel).contains(enAudio));
    EXPECT_FALSE(model->rtl());
    EXPECT_TRUE(s.view->grabWindow().save(artefact(QStringLiteral("locale-en-again"))));
}

// The interface-language list shows each language's native name in that language's own face: in
// the caption's face, the font system first asked a face without that script's shaping tables
// for it, for every script of the list, and said so.
TEST_F(SettingsDialogsWindow, TheInterfaceLanguageListDrawsEachNativeNameInItsLanguagesOwnFace) {
    // A message handler is a plain function pointer, so the lambda cannot capture; the list is
    // static to be reachable from it. Being static it also outlives one run of the test, hence the
    // clear().
    static QStringList warnings;
    warnings.clear();
    const QtMessageHandler previous = qInstallMessageHandler([](QtMsgType type, const QMessageLogContext&, const QString& m) {
        if (type == QtWarningMsg) warnings << m;
    });
    for (const char* ui : {"en", "ar"}) {
        SCOPED_TRACE(ui);
        // This local hides the settings() function inside the loop body.
        Settings settings = twoColumns();
        settings.uiLocale = QString::fromLatin1(ui);
        ShellScene s({1280, 800}, settings, ProvisioningStatus::ready, &driver);
        QQuickItem* panel = s.openSettingsPanel();
        ASSERT_NE(panel, nullptr);
        auto* model = panel->property("model").value<SettingsPanelModel*>();
        ASSERT_NE(model, nullptr);
        model->tap(QStringLiteral("ui-language"));
        s.settle(400);
        QQuickItem* list = s.findAnywhere(QStringLiteral("ui-language-list"));
        ASSERT_NE(list, nullptr);
        // Down the whole list, a screen at a time, drawn at each stop.
        const double end = list->property("contentHeight").toDouble();
        // Steps of half the list's height make neighbouring stops overlap: with a height of 600
        // the stops are 0, 300, 600 and so on, so a row cut by the lower edge at one stop stands
        // well inside the view at the next.
        for (double y = 0; y < end; y += list->height() / 2) {
            list->setProperty("contentY", y);
            s.settle(16);
            s.render();
        }
        QQuickItem* hindi = s.findAnywhere(QStringLiteral("ui-language-hi"));
        ASSERT_NE(hindi, nullptr);
        EXPECT_EQ(hindi->property("detailFamily").toString(), Language::fontRuleFor(QStringLiteral("hi")).family);
        list->setProperty("contentY", hindi->mapToItem(list->childItems().value(0), QPointF(0, 0)).y());
        s.settle(16);
        s.render();
        EXPECT_TRUE(s.view->grabWindow().save(artefact(QStringLiteral("ui-language-list-") + QString::fromLatin1(ui))));
        escape(s);
    }
    qInstallMessageHandler(previous);
    for (const QString& warning : std::as_const(warnings))
        EXPECT_FALSE(warning.contains(QLatin1String("OpenType support missing"))) << warning.toStdString();
}

TEST_F(SettingsDialogsWindow, EveryInterfaceLocaleOpensTheSettingsPanelWithNoMissingText) {
    ShellScene s({1280, 800}, twoColumns(), ProvisioningStatus::ready, &driver);
    QQuickItem* panel = s.openSettingsPanel();
    ASSERT_NE(panel, nullptr);
    auto* model = panel->property("model").value<SettingsPanelModel*>();
    ASSERT_NE(model, nullptr);
    for (const QString& id : SettingsPanelModel::foldIds())
        if (!model->folds().value(id).toBool()) model->toggleFold(id);
    int walked = 0;
    for (const QString& tag : AppLocaleUtils::supportedLocalesRaw()) {
        // The locale changes on one living panel instead of a new shell for each tag, so the walk
        // also covers the switch from one language to the next.
        settings(s.env.c).setUiLocale(tag);
        s.settle(20);
        ++walked;
        EXPECT_EQ(localeSettings(s.env.c).currentLocale(), parseUiLocaleTag(tag)) << tag.toStdString();
        const QVariantMap texts = model->texts();
        // Values that are not strings are passed over in the panel's map. The shell's map below
        // has no such filter, so each of its values must turn into a non-empty string.
        for (auto it = texts.begin(); it != texts.end(); ++it) {
            if (it.value().typeId() == QMetaType::QString) {
                EXPECT_FALSE(it.value().toString().isEmpty()) << tag.toStdString() << " " << it.key().toStdString();
            }
        }
        for (const QString& id : SettingsPanelModel::foldIds()) {
            const SettingsRowListModel* rows = model->foldRows(id);
            ASSERT_NE(rows, nullptr);
            for (const QVariantMap& row : rows->rows()) {
                // A preset bank is drawn from its slots and carries no label of its own.
                if (row.contains(QStringLiteral("label")) && row.value(QStringLiteral("kind")) != QStringLiteral("presetBank")) {
                    EXPECT_FALSE(row.value(QStringLiteral("label")).toString().trimmed().isEmpty())
                        << tag.toStdString() << " " << row.value(QStringLiteral("key")).toString().toStdString();
                }
            }
        }
        const QVariantMap shell = s.view->engine()->singletonInstance<ShellModel*>(qmlTypeId("Lintra.Shell", 1, 0, "Shell"))->texts();
        for (auto it = shell.begin(); it != shell.end(); ++it)
            EXPECT_FALSE(it.value().toString().isEmpty()) << tag.toStdString() << " " << it.key().toStdString();
    }
    // Pins the number of supported tags, so that a shortened list cannot let the walk pass
    // unnoticed. Adding or removing a locale means changing this number.
    EXPECT_EQ(walked, 71);
}

TEST_F(SettingsDialogsWindow, RendersEachDialogInTwoPalettes) {
    for (const char* theme : {"light", "dark"}) {
        ShellScene s({1280, 800}, twoColumns(QString::fromLatin1(theme)), ProvisioningStatus::ready, &driver);
        // The data goes to the host's open() unchanged; the probe names an item that has to be
        // found and visible while the dialog is open and not found after Escape.
        struct Shot {
            const char* name;
            QVariantMap data;
            const char* probe;
        };
        const Shot shots[] = {
            {"uiLanguage", {}, "ui-language-search-field"},
            {"menuLanguages", {}, "menu-languages-search-field"},
            {"languageLabelStyle", {}, "language-label-style-english"},
            {"languageLabelStyle", {{QStringLiteral("columnList"), true}}, "language-label-style-uiNative"},
            {"dataExport", {}, "data-export-json"},
            {"eventLog", {}, "event-log-title"},
        };
        // The number keeps file names apart where a dialog is drawn twice: the label-style dialog
        // gives light-2-languageLabelStyle.png and, with columnList set,
        // light-3-languageLabelStyle.png.
        int n = 0;
        for (const Shot& shot : shots) {
            ASSERT_TRUE(openByName(s, QString::fromLatin1(shot.name), shot.data)) << shot.name;
            s.settle(300);
            s.render();
            QQuickItem* probe = s.findAnywhere(QString::fromLatin1(shot.probe));
            ASSERT_NE(probe, nullptr) << shot.probe;
            EXPECT_TRUE(probe->isVisible()) << shot.probe;
            EXPECT_TRUE(s.view->grabWindow().save(
                artefact(QStringLiteral("%1-%2-%3").arg(QString::fromLatin1(theme)).arg(n++).arg(QString::fromLatin1(shot.name)))));
            escape(s);
            EXPECT_EQ(s.findAnywhere(QString::fromLatin1(shot.probe)), nullptr) << shot.probe << " stays after Escape";
        }
        EXPECT_FALSE(openByName(s, QStringLiteral("noSuchDialog")));
    }
}

// Whether this process has the dialogs library (the file dialog's) mapped.
bool dialogsLibraryLoaded() { return test::libraryMapped("libQt6QuickDialogs2"); }

TEST_F(SettingsDialogsWindow, TheFileDialogsLibraryLoadsOnlyWhenAnImportFirstAsksForIt) {
    // A library normally stays mapped once it has been loaded, so the checks below mean something
    // in a process where no earlier test has asked for it.
    if (dialogsLibraryLoaded()) GTEST_SKIP() << "an earlier test in this process loaded the dialogs library";
    ShellScene s({1280, 800}, twoColumns(), ProvisioningStatus::ready, &driver);
    auto* picker = host(s)->findChild<ArchiveFilePicker*>();
    ASSERT_NE(picker, nullptr);
    // The shell, its layers and the export dialog itself need none of it.
    ASSERT_TRUE(openByName(s, QStringLiteral("dataExport")));
    EXPECT_FALSE(dialogsLibraryLoaded());
    tap(s, QStringLiteral("data-export-import"));
    EXPECT_TRUE(picker->pending());
    EXPECT_TRUE(dialogsLibraryLoaded());
    EXPECT_NE(host(s)->findChild<QObject*>(QStringLiteral("archive-file-dialog")), nullptr);
    picker->cancel();
    EXPECT_EQ(statusOf(s), QStringLiteral("Import canceled"));
}

TEST_F(SettingsDialogsWindow, TheDialogImportsExportsAndReportsThroughTheWindow) {
    test::TwoRooms rooms;
    const QString archive = rooms.archive();
    ASSERT_FALSE(archive.isEmpty());

    ShellScene s({1280, 800}, twoColumns(), ProvisioningStatus::ready, &driver);
    // Replaces the device name lookup with a fixed answer before the dialog opens, so the export
    // does not depend on the machine the test runs on.
    s.env.c.read(exportIdentityProvider).deviceName = [](Container&) -> QCoro::Task<QString> { co_return QStringLiteral("Studio"); };
    auto* picker = host(s)->findChild<ArchiveFilePicker*>();
    ASSERT_NE(picker, nullptr);
    ASSERT_TRUE(openByName(s, QStringLiteral("dataExport")));

    // Import asks the file dialog and waits for it; the answer imports both rooms.
    tap(s, QStringLiteral("data-export-import"));
    EXPECT_TRUE(picker->pending());
    // While the file dialog's answer is outstanding the CSV button is disabled; it is checked
    // again once the import has reported.
    EXPECT_FALSE(s.findAnywhere(QStringLiteral("data-export-csv"))->isEnabled());
    picker->choose(QUrl::fromLocalFile(archive));
    EXPECT_EQ(statusOf(s), QStringLiteral("Imported 2 · skipped 0 already here"));
    EXPECT_TRUE(s.findAnywhere(QStringLiteral("data-export-csv"))->isEnabled());

    tap(s, QStringLiteral("data-export-csv"));
    EXPECT_EQ(statusOf(s), QStringLiteral("Saved 2 CSV files"));
    EXPECT_EQ(QDir(s.env.documents.filePath(QStringLiteral("Lintra_data/CSV_conversation"))).entryList(QDir::Files).size(), 2);

    tap(s, QStringLiteral("data-export-import"));
    picker->choose(QUrl::fromLocalFile(archive));
    EXPECT_EQ(statusOf(s), QStringLiteral("Imported 0 · skipped 2 already here"));

    // Closing the file dialog imports nothing.
    tap(s, QStringLiteral("data-export-import"));
    picker->cancel();
    EXPECT_EQ(statusOf(s), QStringLiteral("Import canceled"));

    // The archive through the name prompt; Enter in an emptied field takes the suggestion.
    tap(s, QStringLiteral("data-export-json"));
    s.settle(200);
    QQuickItem* field = s.findAnywhere(QStringLiteral("archive-name-field"));
    ASSERT_NE(field, nullptr);
    // Read before the field is emptied, because the expected status line below is built from it:
    // the suggestion plus .json.
    const QString suggested = field->property("text").toString();
    EXPECT_TRUE(suggested.startsWith(QStringLiteral("lintra_all_"))) << suggested.toStdString();
    EXPECT_TRUE(s.view->grabWindow().save(artefact(QStringLiteral("archive-name-prompt"))));
    field->setProperty("text", QString());
    field->forceActiveFocus();
    QTest::keyClick(s.view.get(), Qt::Key_Return);
    EXPECT_EQ(statusOf(s), QStringLiteral("Saved 2 conversations to ") + suggested + QStringLiteral(".json"));
    EXPECT_TRUE(s.view->grabWindow().save(artefact(QStringLiteral("data-export-status"))));
}

TEST_F(SettingsDialogsWindow, TheEventLogPageShowsTheNewestLinesAtTheBottom) {
    ShellScene s({1280, 800}, twoColumns(QStringLiteral("dark")), ProvisioningStatus::ready, &driver);
    // A room's log in the engine's log folder (the page reads the newest room log).
    {
        // The inner block closes the file, and with that writes out its buffer, before the page is
        // opened to read it. The newest entry is written last, after 60 older ones, so a page that
        // showed just the start of the log would miss it.
        QFile f(s.env.logDir.filePath(QStringLiteral("lintra-chat_1766192400000.log")));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        for (int i = 0; i < 60; ++i) f.write(QStringLiteral("{\"msg\":\"an older line %1\"}\n").arg(i).toUtf8());
        f.write("{\"msg\":\"mail ada@example.org for the newest line\"}\n");
    }
    ASSERT_TRUE(openByName(s, QStringLiteral("eventLog")));
    QQuickItem* lines = nullptr;
    QElapsedTimer real;
    real.start();
    // The lookup is repeated in the loop because the item may not exist yet when the dialog opens.
    // The assertion after it tells a found item from a wait that ran out.
    while (real.elapsed() < 60000 && !(lines && lines->isVisible())) {
        s.settle(16);
        lines = s.findAnywhere(QStringLiteral("event-log-lines"));
    }
    ASSERT_TRUE(lines && lines->isVisible());
    s.render();
    const QStringList shown = shownTexts(lines);
    ASSERT_FALSE(shown.isEmpty());
    EXPECT_TRUE(std::any_of(shown.begin(), shown.end(), [](const QString& l) { return l.contains(QStringLiteral("for the newest line")); }));
    // Needs the check before it: that the newest line is shown proves the absent mail address was
    // taken out of the line and is not missing along with it.
    EXPECT_FALSE(std::any_of(shown.begin(), shown.end(), [](const QString& l) { return l.contains(QStringLiteral("ada@example.org")); }));
    EXPECT_EQ(s.findAnywhere(QStringLiteral("event-log-title"))->property("text").toString(), QStringLiteral("Event log"));
    EXPECT_TRUE(s.view->grabWindow().save(artefact(QStringLiteral("event-log-lines"))));
    tap(s, QStringLiteral("event-log-back"));
    EXPECT_EQ(s.findAnywhere(QStringLiteral("event-log-lines")), nullptr);
}

}  // namespace
}  // namespace lintra
