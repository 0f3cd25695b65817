// The history panel in the real shell, offscreen, driven by synthesised events against the real
// history store in a temporary folder: search, open (and a failed open), rename, export by a
// swipe right and delete by a swipe left with undo.

#include "app/design/controls/anchored_toast.h"
#include "app/features/exports/conversation_export.h"
#include "app/features/history/background_work.h"
#include "app/features/history/chat_history.h"
#include "app/features/history_panel/history_panel_model.h"
#include "app/features/session/state/session_provider.h"
#include "app/infrastructure/storage/app_storage_paths.h"
#include "app/domain/clock/mono_clock.h"
#include "app/i18n/locale_resolution.h"
#include "app/i18n/locale_settings.h"
#include "app/i18n/strings.h"
#include "tests/app/app_shell/shell_scene.h"
#include "tests/support/mirror_test_support.h"
#include "tests/support/fake_gateway/event_pump.h"

#include <QAccessible>
#include <QDir>
#include <QFile>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

namespace lintra {
namespace {

using test::ShellScene;

// Room files are read and written on the engine's own loop, or held until the test lets them go.
class GateWork final : public BackgroundWork {
public:
    // The scheduler is kept by reference, so it has to outlive this object and each job posted
    // through it.
    explicit GateWork(Scheduler& s) : s_(s) {}
    // While hold is set, the job is parked as a pair. Otherwise work and done are posted together
    // as one callback, so done follows work directly with no other scheduler job between them.
    void run(std::function<void()> work, std::function<void()> done) override {
        if (hold) {
            held.push_back({std::move(work), std::move(done)});
            return;
        }
        // Both functions are moved into the lambda because the parameters are gone by the time the
        // scheduler runs it.
        s_.post([work = std::move(work), done = std::move(done)] {
            work();
            done();
        });
    }
    // Runs one parked job at once, on the caller's stack, work first and done second. The slot
    // stays in held after its functions are moved out, so indexes do not shift: release(0)
    // followed by release(1) runs the first and the second job parked. Release a slot once, since
    // its functions are gone afterwards; an index past the end makes at() throw std::out_of_range.
    void release(std::size_t i) {
        auto job = std::move(held.at(i));
        job.first();
        job.second();
    }
    // Looked at when run is called, so clearing it lets later jobs through but leaves the parked
    // ones waiting for release.
    bool hold = false;
    // Parked jobs as {work, done}, in the order in which they were asked for.
    std::vector<std::pair<std::function<void()>, std::function<void()>>> held;

private:
    Scheduler& s_;
};

// Default settings with just the theme replaced, so scenes differ in nothing but their palette.
Settings panelSettings(const QString& theme) {
    Settings s;
    s.theme = theme;
    return s;
}

// One window with three saved rooms, plus the helpers that drive it. Member order matters here:
// members are built top to bottom, so the application, the animation driver and the plain fields
// exist before s, whose set-up takes the driver's address and whose overrides write into work and
// opened. Destruction runs the other way, so s goes first while what it points to is still alive.
struct PanelScene {
    // The overrides are handed to s while it is being built, so the scene's container makes its
    // background work and export desktop from these factories. The body then fills the history
    // through the real save path.
    explicit PanelScene(const QString& theme = QStringLiteral("light"))
        : s(QSize(1100, 760), panelSettings(theme), ProvisioningStatus::ready, &driver, [this](Container& c) {
              c.overrideWith(backgroundWorkProvider, [this](Container& e) -> std::unique_ptr<BackgroundWork> {
                  auto w = std::make_unique<GateWork>(e.scheduler());
                  // The raw pointer is taken before ownership passes to the container. It lets a
                  // test set hold and call release, and is valid as long as the container keeps
                  // the object.
                  work = w.get();
                  return w;
              });
              c.overrideWith(exportDesktopProvider, [this](Container&) {
                  auto d = std::make_unique<ExportDesktop>();
                  // Records the folder address and reports success, so a test can check what would
                  // have been opened without starting a file browser.
                  d->openFolder = [this](const QUrl& u) {
                      opened.push_back(u);
                      return true;
                  };
                  return d;
              });
          }) {
        ChatHistory& h = history();
        // Loading is asked for only when nothing has loaded the list yet; either way the rooms are
        // saved after the list is there.
        if (!h.listLoaded()) h.loadList();
        until([&] { return h.listLoaded(); });
        // Seeded oldest first. The list shows the newest first, so it reads Family dinner,
        // Supplier call, Morning stand-up.
        seed(QStringLiteral("Morning stand-up"), {QStringLiteral("The budget review is on Friday")});
        seed(QStringLiteral("Supplier call"), {QStringLiteral("Delivery dates moved to June")});
        seed(QStringLiteral("Family dinner"), {QStringLiteral("Grandma's Recipe for Soup")});
    }

    ChatHistory& history() { return s.env.c.read(chatHistoryProvider); }
    SessionProvider& sessions() { return s.env.c.read(sessionProvider); }
    AnchoredToast& toasts() { return s.env.c.read(anchoredToastProvider); }

    // Turns the scene in steps of 16 ms until the condition holds, for at most 400 steps, which is
    // 6400 ms of scene time. The condition is checked before the first step, so one that already
    // holds costs no time. A failed ASSERT leaves just this helper: the failure is recorded, but
    // the calling test carries on.
    void until(const std::function<bool()>& done) {
        for (int i = 0; i < 400 && !done(); ++i) s.settle(16);
        ASSERT_TRUE(done());
    }

    // Builds a room with one English column and one message for each text, saves it through the
    // history store and waits for the save. It must be called with a title not used before in the
    // scene, because names is keyed by title and its size makes the column id.
    void seed(const QString& title, const QStringList& texts) {
        auto room = std::make_unique<Session>(SessionEnv::of(monoClock(s.env.c)));
        // The id ends in the number of rooms seeded so far, padded with zeros to 12 digits: the
        // first room gets 000000000000 and the third 000000000002.
        room->addColumn(std::nullopt, QStringLiteral("0b7d6a52-3c55-4b8e-9d35-%1").arg(names.size(), 12, 10, QLatin1Char('0')),
                        1, 0, QStringLiteral("en"), QStringLiteral("Speaker 1"));
        std::int64_t ts = room->createdAt();
        // The counter is raised before use, so the messages are stamped one, two and more
        // milliseconds after the room's creation and keep the order of texts.
        for (const QString& t : texts) room->updateSource(0, t, ++ts);
        room->setTitle(title, true);
        // The save is started without blocking and the scene is turned until it ends, because its
        // background job is run by the scheduler that until drives. The room lives to the end of
        // this function, past that wait.
        auto saving = test::startTask(history().save(*room));
        until([&] { return saving.finished(); });
        names[title] = room->filename();
        s.settle(1000);  // the next room is newer
    }

    // Looks up by the title given at seeding, even after the room has been renamed. An unknown
    // title gives an empty string, not an error.
    QString fileOf(const QString& title) const { return names.value(title); }
    // The place on disk where the store keeps the room, so tests can damage the file or check that
    // it exists without going through the history.
    QString pathOf(const QString& title) const {
        return QDir(s.env.support.path()).filePath(QStringLiteral("g3/chat_history/") + fileOf(title) + QStringLiteral(".json"));
    }
    // Titles in the order the store holds them. This reads the model, while rowShown asks the
    // window; a test that cares about both checks both.
    QStringList listedTitles() {
        QStringList out;
        for (const auto& room : history().state().rooms()) out << room->title();
        return out;
    }

    // Moves the pointer to the rail icon, clicks it and waits for the panel. When the popup is
    // missing or not fully open it records a failure with the icon's state and returns null, so
    // callers stop on a null result before they use the panel.
    QQuickItem* openPanel() {
        QQuickItem* cell = s.find(QStringLiteral("rail-history"));
        // A real pointer travels to the icon before it presses, from the middle of the window:
        // the pointer of the scene before may have rested where this window's new-session button
        // is, and that button's tooltip, below it, would take the press.
        layOut();
        QTest::mouseMove(s.view.get(), QPoint(s.view->width() / 2, s.view->height() / 2), 16);
        s.settle(16);
        QTest::mouseMove(s.view.get(), s.centreOf(cell), 16);
        s.settle(16);
        s.click(cell);
        // A popup counts as opened once its enter transition is over, so the property is read
        // after a wait long enough for the animation.
        s.settle(700);
        QObject* popup = cell->property("panel").value<QObject*>();
        if (!popup || !popup->property("opened").toBool()) {
            ADD_FAILURE() << "panel not opened " << (popup ? "closed" : "none") << " visible=" << (popup && popup->property("visible").toBool())
                          << " cellVisible=" << cell->isVisible() << " opacity=" << cell->opacity()
                          << " at=" << s.centreOf(cell).x() << "," << s.centreOf(cell).y();
            return nullptr;
        }
        return s.findAnywhere(QStringLiteral("history-panel"));
    }
    QQuickItem* row(const QString& title) { return s.findAnywhere(QStringLiteral("history-row-") + fileOf(title)); }
    // The slot is the item whose height tells whether the row takes up room in the list; the row
    // is the item that is pressed and moved sideways.
    QQuickItem* slot(const QString& title) { return s.findAnywhere(QStringLiteral("history-slot-") + fileOf(title)); }
    // A slot that is missing, hidden or collapsed to zero height counts as not shown. The height
    // is checked because an item can be visible in Qt's sense and still take no space.
    bool rowShown(const QString& title) {
        QQuickItem* it = slot(title);
        return it && it->isVisible() && it->height() > 0;
    }
    void tap(QQuickItem* item) {
        press(item);
        s.settle(600);  // past the double-tap interval
    }
    // Lays the window out as its next frame would. An offscreen window polishes (positioners,
    // the list's rows) only when its render loop's update comes, in real time: a position read
    // before that is stale, and a press aimed by it lands beside the row once the layout catches up.
    void layOut() {
        // Grabbing the window forces the pending polish through. With nothing scheduled the grab
        // is skipped, which keeps the frequent calls from drawing for no reason.
        if (QQuickTest::qIsPolishScheduled(s.view.get())) s.view->grabWindow();
    }
    // Drags an item sideways by dx pixels, positive to the right and negative to the left, from
    // its resting centre. It returns 400 ms after the button is released, so time checks made by a
    // caller start from there.
    void swipe(QQuickItem* item, int dx, int stepMs = 16) {
        // The panel may still be settling into place: the row is taken where it rests.
        layOut();
        QPoint from = s.centreOf(item);
        // The item is at rest when two readings 50 ms apart agree. The wait gives up after 40
        // rounds, about two seconds, and then goes on from the last position read.
        for (int i = 0; i < 40; ++i) {
            s.settle(50);
            layOut();
            const QPoint now = s.centreOf(item);
            if (now == from) break;
            from = now;
        }
        QTest::mouseMove(s.view.get(), from, 16);
        s.settle(16);
        layOut();
        // Measured again after the pointer has arrived, in case its arrival changed the layout.
        from = s.centreOf(item);
        // Each step waits in virtual time only: real waits on a loaded machine let the press
        // turn into something else before the row moves.
        QTest::mousePress(s.view.get(), Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= 12; ++i) {
            // Multiplying before dividing keeps the integer steps on target: for dx 260 they are
            // 21, 43, 65 and so on up to exactly 260, whereas twelve steps of 260 / 12 would stop
            // at 252. The last move therefore ends where the button is released.
            QTest::mouseMove(s.view.get(), from + QPoint(dx * i / 12, 0));
            s.settle(stepMs);
        }
        QTest::mouseRelease(s.view.get(), Qt::LeftButton, Qt::NoModifier, from + QPoint(dx, 0));
        s.settle(400);
    }
    // A swipe to the right, then the wait for its export toast.
    bool swipeToExport(const QString& title) {
        swipe(row(title), 260);
        // Up to 100 steps of 16 ms, so the export has 1600 ms beyond the swipe itself to show its
        // toast. The result is returned, not asserted, so that the calling test can stop on it.
        for (int i = 0; i < 100 && !toastText().startsWith(QStringLiteral("Exported ")); ++i) s.settle(16);
        return toastText().startsWith(QStringLiteral("Exported "));
    }
    // Keys are sent to the window and land in whichever item has the focus, so the field must be
    // focused first. Text has to stay within Latin-1, because toLatin1 turns other characters into
    // 0.
    void type(const QString& text) {
        for (QChar ch : text) QTest::keyClick(s.view.get(), ch.toLatin1());
        s.settle(50);
    }
    // Empty when no toast is up, so callers can compare the text without first checking that there
    // is one.
    QString toastText() {
        const auto& active = toasts().state();
        return active ? active->text : QString();
    }
    QString toastAction() {
        const auto& active = toasts().state();
        return active ? active->actionLabel : QString();
    }
    // Of several toast layers only one draws; its action is the one shown.
    static QQuickItem* findShown(QQuickItem* item, const QString& name) {
        if (!item) return nullptr;
        if (item->objectName() == name && item->isVisible()) return item;
        for (QQuickItem* child : item->childItems())
            if (QQuickItem* hit = findShown(child, name)) return hit;
        return nullptr;
    }
    // Triggers the action by the toast's serial, without the pointer, for tests that are about the
    // effect and not the button. Tests of the button itself use findShown and press.
    void clickToastAction() {
        const auto& active = toasts().state();
        ASSERT_TRUE(active.has_value());
        toasts().triggerAction(active->serial);
        s.settle(50);
    }
    // A real pointer travels to what it presses.
    void press(QQuickItem* item) {
        layOut();
        QTest::mouseMove(s.view.get(), s.centreOf(item), 16);
        s.settle(16);
        s.click(item);
    }

    // Runs while all members still exist. The driver stays installed during the wait, so that the
    // closing animation can advance, and is uninstalled before the window is destroyed.
    ~PanelScene() {
        // The panel is closed and the keyboard let go before the window goes, as a user leaves it.
        if (QQuickItem* cell = s.find(QStringLiteral("rail-history")))
            if (QObject* popup = cell->property("panel").value<QObject*>(); popup && popup->property("opened").toBool())
                QMetaObject::invokeMethod(popup, "close");
        s.settle(700);
        driver.uninstall();
    }
    // The first member, so that the GUI application exists before the driver and the window are
    // built. Its constructor does the work.
    struct AppFirst {
        AppFirst() { test::guiApp(); }
    } appFirst;
    test::VirtualAnimationDriver driver;
    // Present for its initialiser: the comma expression installs the driver at this point in the
    // member order, after the driver is built and before s creates the window.
    bool driving = (driver.install(), true);
    // Null until the container first builds its background work through the override.
    GateWork* work = nullptr;
    std::vector<QUrl> opened;
    // Maps the title a room was seeded with to its file name. A rename does not change the key.
    QHash<QString, QString> names;
    // Declared last on purpose. Placed higher up, its overrides could touch fields that are not
    // initialised yet, and it would outlive the driver it uses.
    ShellScene s;
};

// In an Arabic or Urdu interface the panel mirrors: the search glyph moves to the field's right,
// drawn as it was on its left, and each room title, Arabic or Latin, is set against the right of
// its row, where the row starts.
class HistoryPanelRightToLeft : public ::testing::TestWithParam<const char*> {};

// Takes one picture before the language change and one after, with the same panel left open, so
// the comparison also shows that an open panel follows a change of language.
TEST_P(HistoryPanelRightToLeft, MirrorsTheSearchTheTitlesAndTheRowMenu) {
    PanelScene p;
    const QString arabic = QString::fromUtf8("اجتماع الموردين");
    p.seed(arabic, {QStringLiteral("Delivery dates")});
    QQuickItem* panel = p.openPanel();
    ASSERT_TRUE(panel);
    auto glyphAt = [&] {
        // The wait lets a layout or language change reach the window before the picture and the
        // glyph's box are taken, so the two belong together.
        p.s.settle(50);
        return std::pair{p.s.view->grabWindow(), test::sceneBox(p.s.findAnywhere(QStringLiteral("history-search-glyph")))};
    };
    const auto [ltrImage, ltrGlyph] = glyphAt();
    const QRectF field = test::sceneBox(p.s.findAnywhere(QStringLiteral("history-search")));
    EXPECT_LT(ltrGlyph.center().x(), field.center().x());

    localeSettings(p.s.env.c).setLocaleSync(parseUiLocaleTag(QString::fromLatin1(GetParam())));
    const auto [rtlImage, rtlGlyph] = glyphAt();
    // The open panel's field reads the new language's hint, and a screen reader hears it.
    QQuickItem* search = p.s.findAnywhere(QStringLiteral("history-search"));
    const QString hint = t(p.s.env.c).history.hint.search();
    EXPECT_NE(hint, QStringLiteral("Search..."));
    EXPECT_EQ(search->property("placeholderText").toString(), hint);
    QAccessibleInterface* searchAccess = QAccessible::queryAccessibleInterface(search);
    ASSERT_NE(searchAccess, nullptr);
    EXPECT_EQ(searchAccess->text(QAccessible::Name), hint);
    QDir().mkpath(QStringLiteral(LINTRA_ARTEFACT_DIR));
    rtlImage.save(QStringLiteral(LINTRA_ARTEFACT_DIR "/history-panel-%1.png").arg(GetParam()));
    // The expected place is worked out from the left-to-right glyph and the field's box, so the
    // test does not depend on fixed coordinates. One pixel is allowed for rounding.
    EXPECT_NEAR(rtlGlyph.left(), test::mirroredIn(ltrGlyph, field).left(), 1.0);
    const QRect glyphL = ltrGlyph.toAlignedRect();
    // Three pixels left of the glyph's corner there is field and no glyph, which gives the ground
    // colour to compare against.
    const QColor fieldColour = ltrImage.pixelColor(glyphL.topLeft() - QPoint(3, 0));
    EXPECT_TRUE(test::drawnAgainAt(ltrImage, glyphL, rtlImage, rtlGlyph.toAlignedRect().topLeft(), fieldColour));

    // Ink in the start and end quarters of a row's box.
    auto inkAtEnds = [&](const QString& title) {
        QQuickItem* box = test::findItem(p.row(title), QStringLiteral("history-row-box"));
        // The box is drawn in by 4 pixels on each side so that its edges are not counted as ink.
        const QRect r = test::sceneBox(box).toAlignedRect().adjusted(4, 4, -4, -4);
        const QColor base = rtlImage.pixelColor(r.center().x(), r.top());
        // In a box 200 pixels wide each end zone is 50 wide and the middle 100 are not looked at.
        const int quarter = r.width() / 4;
        return std::pair{test::inkIn(rtlImage, QRect(r.left(), r.top(), quarter, r.height()), base),
                         test::inkIn(rtlImage, QRect(r.right() - quarter, r.top(), quarter, r.height()), base)};
    };
    const auto [arabicLeft, arabicRight] = inkAtEnds(arabic);
    // No ink at all on the left and a clear amount on the right means the title is set to the
    // right. This works only for titles short enough to leave the left quarter empty, so keep them
    // short.
    EXPECT_EQ(arabicLeft, 0);
    EXPECT_GT(arabicRight, 10);
    const auto [latinLeft, latinRight] = inkAtEnds(QStringLiteral("Morning stand-up"));
    EXPECT_EQ(latinLeft, 0);
    EXPECT_GT(latinRight, 10);

    // The row menu, opened from the keyboard, hangs from the row's right end with its entries set
    // against its right edge; a screen reader meets it, the list and the panel by their names.
    QQuickItem* row = p.row("Supplier call");
    ASSERT_NE(row, nullptr);
    // Focus is given with the Tab reason, as if the user had reached the row by keyboard; the Menu
    // key then goes to the focused row.
    row->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(p.s.view.get(), Qt::Key_Menu);
    p.s.settle(400);
    QQuickItem* entry = p.s.findAnywhere(QStringLiteral("history-row-export"));
    ASSERT_TRUE(entry && p.s.shown(entry));
    // Climbs from the entry to the item Qt Quick uses as the popup's body. The class is private to
    // Qt, so it is recognised by name; the assertion after the loop catches a climb that reached
    // the top without meeting it.
    QQuickItem* menuBox = entry;
    while (menuBox->parentItem() && !menuBox->inherits("QQuickPopupItem")) menuBox = menuBox->parentItem();
    ASSERT_TRUE(menuBox->inherits("QQuickPopupItem"));
    p.layOut();
    const QImage menuImage = p.s.view->grabWindow();
    menuImage.save(QStringLiteral(LINTRA_ARTEFACT_DIR "/history-row-menu-%1.png").arg(GetParam()));
    const QRectF rowBox = test::sceneBox(row), menuRect = test::sceneBox(menuBox);
    EXPECT_NEAR(menuRect.right(), rowBox.right(), 1.0) << "the menu hangs from the row's left";
    // The menu must also be narrower than the row. If both had the same width, matching right ends
    // would say nothing about the side it hangs from.
    EXPECT_GT(menuRect.left(), rowBox.left() + 1.0);
    const QRect entryBox = test::sceneBox(entry).toAlignedRect().adjusted(2, 2, -2, -2);
    const QColor menuGround = menuImage.pixelColor(entryBox.center().x(), entryBox.top());
    const int half = entryBox.width() / 2;
    EXPECT_EQ(test::inkIn(menuImage, QRect(entryBox.left(), entryBox.top(), half, entryBox.height()), menuGround), 0)
        << "the entry's text stands at its left";
    // The right part takes what the left half leaves over, so an odd width is covered in full: 101
    // pixels split into 50 and 51.
    EXPECT_GT(test::inkIn(menuImage, QRect(entryBox.left() + half, entryBox.top(), entryBox.width() - half, entryBox.height()), menuGround), 10);
    QAccessibleInterface* menuAccess = QAccessible::queryAccessibleInterface(menuBox);
    ASSERT_NE(menuAccess, nullptr);
    EXPECT_FALSE(menuAccess->text(QAccessible::Name).isEmpty());
    // The QObject parent of the popup's body is the menu itself, unlike parentItem, which follows
    // the visual tree. Comparing with its title keeps the check independent of the language.
    EXPECT_EQ(menuAccess->text(QAccessible::Name), menuBox->parent()->property("title").toString());
    // Closes the menu first, so that the scene's teardown has just the panel left to close.
    QTest::keyClick(p.s.view.get(), Qt::Key_Escape);
    p.s.settle(400);
}

// Both tags are read as interface languages by parseUiLocaleTag and run the whole test once each.
INSTANTIATE_TEST_SUITE_P(ArabicAndUrdu, HistoryPanelRightToLeft, ::testing::Values("ar", "ur"));

TEST(HistoryPanel, SearchFiltersByTextAndTitleIgnoringCase) {
    PanelScene p;
    ASSERT_TRUE(p.openPanel());
    // The rooms were seeded in the opposite order, so this also checks that the newest comes
    // first.
    EXPECT_EQ(p.listedTitles(), (QStringList{"Family dinner", "Supplier call", "Morning stand-up"}));
    for (const char* t : {"Family dinner", "Supplier call", "Morning stand-up"}) EXPECT_TRUE(p.rowShown(t)) << t;

    QQuickItem* field = p.s.findAnywhere(QStringLiteral("history-search"));
    field->forceActiveFocus();
    // Without the focus the typed keys would go elsewhere and the filter would stay empty.
    ASSERT_TRUE(field->hasActiveFocus());
    // Found in a message of Family dinner, not in its title, and written there as Soup: one search
    // covers both the text match and the ignored case.
    p.type(QStringLiteral("SOUP"));
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("SOUP"));
    // The filter's effect may take a few frames, so the test waits for one row to go before it
    // looks at the others.
    p.until([&] { return !p.rowShown("Supplier call"); });
    EXPECT_TRUE(p.rowShown("Family dinner"));
    EXPECT_FALSE(p.rowShown("Supplier call"));
    EXPECT_FALSE(p.rowShown("Morning stand-up"));

    // Four presses, one for each letter of SOUP.
    for (int i = 0; i < 4; ++i) QTest::keyClick(p.s.view.get(), Qt::Key_Backspace);
    // This word stands in a title and in none of the messages, so the match has to come from the
    // title.
    p.type(QStringLiteral("supplier"));
    EXPECT_FALSE(p.rowShown("Family dinner"));
    EXPECT_TRUE(p.rowShown("Supplier call"));

    QTest::keyClick(p.s.view.get(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(p.s.view.get(), Qt::Key_Backspace);
    p.s.settle(50);
    EXPECT_EQ(field->property("text").toString(), QString());
    for (const char* t : {"Family dinner", "Supplier call", "Morning stand-up"}) EXPECT_TRUE(p.rowShown(t)) << t;
}

TEST(HistoryPanel, OpeningARoomMakesItLiveAndOnlyTheNewestFailedLoadShowsTheNote) {
    PanelScene p;
    ASSERT_TRUE(p.openPanel());
    p.tap(p.row("Supplier call"));
    // The room's file is read in the background, so the live session changes some time after the
    // tap.
    p.until([&] { return p.sessions().live().filename() == p.fileOf("Supplier call"); });
    EXPECT_FALSE(p.s.shown(p.s.findAnywhere(QStringLiteral("history-panel"))));

    // Reopened, the open room is the selected row.
    ASSERT_TRUE(p.openPanel());
    EXPECT_TRUE(p.row("Supplier call")->property("selected").toBool());
    EXPECT_FALSE(p.row("Family dinner")->property("selected").toBool());

    // A room that cannot be read, tapped and then overtaken by a tap on another row.
    {
        QFile f(p.pathOf("Family dinner"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Broken JSON in place of the room. The list was loaded before, so the row is still there
        // to be tapped. The block closes the file, which puts the text on disk before the room is
        // read.
        f.write("{ not a room");
    }
    // Holding the reads lets both taps happen before either result arrives, so the test decides
    // the order of the results.
    p.work->hold = true;
    p.tap(p.row("Family dinner"));
    p.tap(p.row("Morning stand-up"));
    // Slot 0 is the read of the damaged Family dinner and slot 1 that of Morning stand-up, in the
    // order of the taps.
    ASSERT_EQ(p.work->held.size(), 2u);
    // Cleared before the releases, so that work started as a result of them runs normally and is
    // not parked.
    p.work->hold = false;
    // The failure arrives while the newer request is still open, so it must stay silent: the user
    // has already moved on to another room.
    p.work->release(0);
    p.s.settle(50);
    QQuickItem* note = p.s.findAnywhere(QStringLiteral("history-load-failed"));
    ASSERT_TRUE(note);
    EXPECT_FALSE(note->isVisible());
    p.work->release(1);
    p.until([&] { return p.sessions().live().filename() == p.fileOf("Morning stand-up"); });

    // Alone, its failure shows the note.
    ASSERT_TRUE(p.openPanel());
    p.tap(p.row("Family dinner"));
    p.s.settle(100);
    note = p.s.findAnywhere(QStringLiteral("history-load-failed"));
    ASSERT_TRUE(note);
    EXPECT_TRUE(note->isVisible());
    EXPECT_EQ(note->property("text").toString(), QStringLiteral("Could not open this conversation. Try again or select another one."));
    // A failed load leaves the session that was live before it in place.
    EXPECT_EQ(p.sessions().live().filename(), p.fileOf("Morning stand-up"));
}

TEST(HistoryPanel, DoubleTapRenamesTheRoomAndItsFile) {
    PanelScene p;
    ASSERT_TRUE(p.openPanel());
    const QString before = p.sessions().live().filename();
    QQuickItem* row = p.row("Supplier call");
    QTest::mouseMove(p.s.view.get(), p.s.centreOf(row), 16);
    // A double click is sent in one go, unlike two calls of tap, which waits 600 ms after each
    // press to keep them apart.
    QTest::mouseDClick(p.s.view.get(), Qt::LeftButton, Qt::NoModifier, p.s.centreOf(row));
    p.s.settle(600);
    QQuickItem* field = p.s.findAnywhere(QStringLiteral("history-row-field"));
    ASSERT_TRUE(field);
    EXPECT_EQ(field->property("text").toString(), QStringLiteral("Supplier call"));
    EXPECT_EQ(p.sessions().live().filename(), before);  // a double tap does not open the room

    // Selecting the whole old title makes the first typed character replace it.
    QTest::keyClick(p.s.view.get(), Qt::Key_A, Qt::ControlModifier);
    p.type(QStringLiteral("Supplier call with Ana"));
    QTest::keyClick(p.s.view.get(), Qt::Key_Return);
    p.s.settle(100);
    p.until([&] {
        QFile f(p.pathOf("Supplier call"));
        // The file is opened anew at each step and a failed open counts as not yet, so the wait
        // copes with a save still in progress. The path is the one from before the rename: the
        // title changes inside the file, the file name does not.
        return f.open(QIODevice::ReadOnly) && f.readAll().contains("Supplier call with Ana");
    });
    EXPECT_TRUE(p.listedTitles().contains(QStringLiteral("Supplier call with Ana")));
    EXPECT_FALSE(p.s.findAnywhere(QStringLiteral("history-row-field")));
    // The row is still found under its seeded title, because its object name is made from the file
    // name.
    QQuickItem* title = p.s.findIn(p.row("Supplier call"), QStringLiteral("history-row-title"));
    ASSERT_TRUE(title);
    EXPECT_EQ(title->property("text").toString(), QStringLiteral("Supplier call with Ana"));
}

// The export behind a swipe to the right, on the real history store and the engine's toasts.
TEST(HistoryExport, ExportsCsvAndTheToastsActionOpensTheExportFolder) {
    test::guiApp();
    test::SettingsEngine env;
    // The settings file and the override are in place before the engine starts, so that it starts
    // with them.
    env.writeFile(Settings{});
    std::vector<QUrl> opened;
    env.c.overrideWith(exportDesktopProvider, [&](Container&) {
        auto d = std::make_unique<ExportDesktop>();
        d->openFolder = [&](const QUrl& u) {
            opened.push_back(u);
            return true;
        };
        return d;
    });
    env.started();
    Container& c = env.c;
    AnchoredToast& toasts = c.read(anchoredToastProvider);
    AnchoredToast::Overlay overlay(toasts);
    ChatHistory& history = c.read(chatHistoryProvider);
    history.loadList();
    test::pumpUntil([&] { return history.listLoaded(); }, &env.sched);

    auto room = std::make_unique<Session>(SessionEnv::of(monoClock(c)));
    room->addColumn(std::nullopt, QStringLiteral("0b7d6a52-3c55-4b8e-9d35-000000000001"), 1, 0, QStringLiteral("en"),
                    QStringLiteral("Speaker 1"));
    // One millisecond after creation, as seed does for its first message.
    room->updateSource(0, QStringLiteral("Delivery dates moved to June"), room->createdAt() + 1);
    room->setTitle(QStringLiteral("Supplier call"), true);
    test::runTask(history.save(*room), &env.sched);
    // With one room in the list, position 0 below can mean no other room.
    ASSERT_EQ(history.state().size(), 1);

    test::runTask(exportSessionCsvFromMenu(c, 0, [] { return true; }), &env.sched);
    ASSERT_TRUE(toasts.state().has_value());
    const QString text = toasts.state()->text;
    ASSERT_TRUE(text.startsWith(QStringLiteral("Exported "))) << text.toStdString();
    EXPECT_EQ(toasts.state()->actionLabel, QStringLiteral("Open Export Folder"));
    EXPECT_EQ(toasts.state()->durationMs, 6000);
    // The folder is asked of the storage paths and not spelled out here, so the test follows the
    // place the export uses.
    const QString folder = test::runTask(appStoragePaths(c).csvExportDir(), &env.sched);
    // The toast reads as the word Exported, a space and the file name; cutting off those 9
    // characters leaves the name.
    QFile csv(QDir(folder).filePath(text.mid(QStringLiteral("Exported ").size())));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << csv.fileName().toStdString();
    EXPECT_TRUE(csv.readAll().contains("Delivery dates moved to June"));

    toasts.triggerAction(toasts.state()->serial);
    // Opening the folder may take a few turns of the scheduler after the action is triggered, so
    // the test waits for the call to be recorded.
    test::pumpUntil([&] { return !opened.empty(); }, &env.sched);
    ASSERT_EQ(opened.size(), 1u);
    // Both sides are made absolute through QDir, so a difference in spelling such as a trailing
    // slash does not matter.
    EXPECT_EQ(QDir(opened[0].toLocalFile()).absolutePath(), QDir(folder).absolutePath());

    // A position with no room: nothing to export.
    test::runTask(exportSessionCsvFromMenu(c, 5, [] { return true; }), &env.sched);
    EXPECT_EQ(toasts.state()->text, QStringLiteral("Nothing to export"));
    env.dispose();
}

// A swipe to the right, then the toast's own button, then the window closed as a user would.
TEST(HistoryPanel, SwipeRightExportsCsvAndTheToastsButtonOpensTheExportFolder) {
    PanelScene p;
    // The first text holds a comma, which CSV has to quote; the second holds none, so quoted and
    // plain fields are both checked.
    p.seed(QStringLiteral("Quarterly plan"), {QStringLiteral("Revenue up, costs flat"), QStringLiteral("Next review in May")});
    ASSERT_TRUE(p.openPanel());
    QQuickItem* row = p.row("Quarterly plan");
    ASSERT_TRUE(row);
    // Remembered before the swipe, to check that the row comes back to the same place.
    const qreal home = row->x();
    ASSERT_TRUE(p.swipeToExport("Quarterly plan")) << p.toastText().toStdString();
    p.s.settle(300);

    // The row springs back and the room stays.
    EXPECT_NEAR(p.row("Quarterly plan")->x(), home, 0.5);
    EXPECT_TRUE(p.rowShown("Quarterly plan"));
    EXPECT_TRUE(p.listedTitles().contains(QStringLiteral("Quarterly plan")));

    const QString name = p.toastText().mid(QStringLiteral("Exported ").size());
    EXPECT_TRUE(name.endsWith(QStringLiteral(".csv"))) << name.toStdString();
    EXPECT_EQ(p.toastAction(), QStringLiteral("Open Export Folder"));
    EXPECT_EQ(p.toasts().state()->durationMs, 6000);
    const QString folder = test::runTask(appStoragePaths(p.s.env.c).csvExportDir(), &p.s.env.sched);
    QFile csv(QDir(folder).filePath(name));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly)) << csv.fileName().toStdString();
    const QStringList lines = QString::fromUtf8(csv.readAll()).split(QStringLiteral("\r\n"));
    // A heading and two messages. The count also shows that the file does not end in a line break,
    // since the split would then give a fourth, empty entry.
    ASSERT_EQ(lines.size(), 3) << lines.join(QLatin1Char('|')).toStdString();
    // The column's heading joins its language and its speaker's name, as seeded: en and Speaker 1.
    EXPECT_TRUE(lines[0].endsWith(QStringLiteral(",en-Speaker 1"))) << lines[0].toStdString();
    EXPECT_TRUE(lines[1].endsWith(QStringLiteral(",\"Revenue up, costs flat\""))) << lines[1].toStdString();
    EXPECT_TRUE(lines[2].endsWith(QStringLiteral(",Next review in May"))) << lines[2].toStdString();

    // The toast's button, pressed with the pointer while the panel is still open.
    QQuickItem* action = PanelScene::findShown(p.s.view->contentItem(), QStringLiteral("anchored-toast-action"));
    ASSERT_TRUE(action);
    p.press(action);
    p.s.settle(100);
    ASSERT_EQ(p.opened.size(), 1u);
    EXPECT_EQ(QDir(p.opened[0].toLocalFile()).absolutePath(), QDir(folder).absolutePath());
    // Using the action also takes the toast away.
    EXPECT_FALSE(p.toasts().state().has_value());
}

// The window goes while the export toast is still up, its action never used.
TEST(HistoryPanel, AWindowClosedWhileTheExportToastShowsLetsGoOfItCleanly) {
    PanelScene p;
    ASSERT_TRUE(p.openPanel());
    ASSERT_TRUE(p.swipeToExport("Supplier call"));
    // The toast is still up when the body ends, so the real subject is the scene's destructor,
    // which closes the panel and destroys the window with the toast showing.
    EXPECT_TRUE(PanelScene::findShown(p.s.view->contentItem(), QStringLiteral("anchored-toast-action")));
}

// The undo of a delete is pressed with the pointer while the panel is open over the window.
TEST(HistoryPanel, UndoOnTheToastCanBePressedWhileThePanelIsOpen) {
    PanelScene p;
    ASSERT_TRUE(p.openPanel());
    p.swipe(p.row("Supplier call"), -260);
    p.s.settle(300);
    ASSERT_EQ(p.toastText(), QStringLiteral("Deleted"));
    // Checked before the undo; otherwise finding the room again afterwards would prove nothing.
    ASSERT_FALSE(p.listedTitles().contains(QStringLiteral("Supplier call")));
    QQuickItem* undo = PanelScene::findShown(p.s.view->contentItem(), QStringLiteral("anchored-toast-action"));
    ASSERT_TRUE(undo);
    EXPECT_EQ(undo->property("text").toString(), QStringLiteral("UNDO"));
    p.press(undo);
    p.s.settle(300);
    EXPECT_TRUE(p.listedTitles().contains(QStringLiteral("Supplier call")));
    EXPECT_FALSE(p.toasts().state().has_value());
    // The panel stays open and shows the room again.
    QQuickItem* cell = p.s.find(QStringLiteral("rail-history"));
    // The press on the toast must not count as a press outside the popup, which would close the
    // panel.
    EXPECT_TRUE(cell->property("panel").value<QObject*>()->property("opened").toBool());
    EXPECT_TRUE(p.rowShown("Supplier call"));
    // Longer than the undo period, so a deletion that the undo had failed to cancel would have
    // removed the file by now.
    p.s.settle(6000);
    EXPECT_TRUE(QFile::exists(p.pathOf("Supplier call")));
}

TEST(HistoryPanel, SwipeLeftDeletesWithUndoAndUndoWithinFourSecondsKeepsTheFile) {
    PanelScene p;
    ASSERT_TRUE(p.openPanel());
    p.swipe(p.row("Supplier call"), -260);
    p.s.settle(300);
    EXPECT_FALSE(p.listedTitles().contains(QStringLiteral("Supplier call")));
    EXPECT_EQ(p.toastText(), QStringLiteral("Deleted"));
    EXPECT_EQ(p.toastAction(), QStringLiteral("UNDO"));
    // With the 400 ms inside swipe and the 300 ms above, the undo comes about 3700 ms after the
    // release, just inside the four seconds.
    p.s.settle(3000);
    p.clickToastAction();
    EXPECT_TRUE(p.listedTitles().contains(QStringLiteral("Supplier call")));
    p.s.settle(6000);
    EXPECT_TRUE(QFile::exists(p.pathOf("Supplier call")));
    EXPECT_TRUE(p.rowShown("Supplier call"));

    // Without undo the file goes once the delay is over.
    p.swipe(p.row("Morning stand-up"), -260);
    p.s.settle(300);
    // The row is gone from the list, but the file stays for as long as the undo is offered.
    EXPECT_TRUE(QFile::exists(p.pathOf("Morning stand-up")));
    p.until([&] { return !QFile::exists(p.pathOf("Morning stand-up")); });
    // The room that was brought back must survive the later deletion of another one.
    EXPECT_TRUE(QFile::exists(p.pathOf("Supplier call")));
    EXPECT_TRUE(QFile::exists(p.pathOf("Family dinner")));
}

// Without a swipe: the row's menu from the keyboard exports, a screen reader's press on its
// entry works it, and the Delete key deletes with the same undo.
TEST(HistoryPanel, TheRowMenuAndTheDeleteKeyExportAndDeleteFromTheKeyboard) {
    PanelScene p;
    ASSERT_TRUE(p.openPanel());
    QQuickItem* row = p.row("Supplier call");
    ASSERT_NE(row, nullptr);
    row->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(p.s.view.get(), Qt::Key_Menu);
    p.s.settle(300);
    QQuickItem* exportEntry = p.s.findAnywhere(QStringLiteral("history-row-export"));
    ASSERT_TRUE(exportEntry && p.s.shown(exportEntry));
    QDir().mkpath(QStringLiteral(LINTRA_ARTEFACT_DIR));
    p.s.view->grabWindow().save(QStringLiteral(LINTRA_ARTEFACT_DIR "/history_row_menu.png"));
    EXPECT_EQ(exportEntry->property("text").toString(), QStringLiteral("Export"));
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(exportEntry);
    ASSERT_TRUE(a && a->actionInterface());
    EXPECT_EQ(a->text(QAccessible::Name), QStringLiteral("Export"));
    // Pressed through the accessibility interface, which needs neither a pointer position nor the
    // focus.
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    for (int i = 0; i < 100 && !p.toastText().startsWith(QStringLiteral("Exported ")); ++i) p.s.settle(16);
    EXPECT_TRUE(p.toastText().startsWith(QStringLiteral("Exported "))) << p.toastText().toStdString();
    p.s.settle(300);
    EXPECT_FALSE(p.s.shown(p.s.findAnywhere(QStringLiteral("history-row-export"))));
    // Closing the menu gives the focus back, so a keyboard user can go on from the same row.
    EXPECT_EQ(p.s.view->activeFocusItem(), row) << "the keyboard is back on the row";

    // Shift+F10 opens it too; Escape closes it and nothing happens.
    QTest::keyClick(p.s.view.get(), Qt::Key_F10, Qt::ShiftModifier);
    p.s.settle(300);
    ASSERT_TRUE(p.s.shown(p.s.findAnywhere(QStringLiteral("history-row-delete"))));
    EXPECT_EQ(p.s.findAnywhere(QStringLiteral("history-row-delete"))->property("text").toString(), QStringLiteral("Delete"));
    QTest::keyClick(p.s.view.get(), Qt::Key_Escape);
    p.s.settle(300);
    EXPECT_TRUE(p.listedTitles().contains(QStringLiteral("Supplier call")));

    // The Delete key: the row goes with an undo, as after a swipe to the left.
    row->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(p.s.view.get(), Qt::Key_Delete);
    p.s.settle(500);
    EXPECT_FALSE(p.listedTitles().contains(QStringLiteral("Supplier call")));
    EXPECT_EQ(p.toastText(), QStringLiteral("Deleted"));
    EXPECT_EQ(p.toastAction(), QStringLiteral("UNDO"));
}

TEST(HistoryPanel, DeletingTheOpenRoomStartsANewRoomAndDeletesThatRoomOnly) {
    PanelScene p;
    ASSERT_TRUE(p.openPanel());
    p.tap(p.row("Supplier call"));
    p.until([&] { return p.sessions().live().filename() == p.fileOf("Supplier call"); });
    ASSERT_TRUE(p.openPanel());
    p.swipe(p.row("Supplier call"), -260);
    p.s.settle(300);
    // The deleted room must not stay live, or the session would go on in a room that is no longer
    // listed.
    EXPECT_NE(p.sessions().live().filename(), p.fileOf("Supplier call"));
    EXPECT_EQ(p.toastText(), QStringLiteral("Deleted"));
    const QStringList listed = p.listedTitles();
    EXPECT_FALSE(listed.contains(QStringLiteral("Supplier call")));
    EXPECT_TRUE(listed.contains(QStringLiteral("Family dinner")));
    EXPECT_TRUE(listed.contains(QStringLiteral("Morning stand-up")));
    // The wait runs past the undo period; until then allows for the removal itself, which may be a
    // little later.
    p.s.settle(5000);
    p.until([&] { return !QFile::exists(p.pathOf("Supplier call")); });
    EXPECT_TRUE(QFile::exists(p.pathOf("Family dinner")));
    EXPECT_TRUE(QFile::exists(p.pathOf("Morning stand-up")));
}

TEST(HistoryPanel, AnIdleOpenPanelDrawsNoFrames) {
    PanelScene p;
    ASSERT_TRUE(p.openPanel());
    int frames = 0;
    QObject::connect(p.s.view.get(), &QQuickWindow::frameSwapped, [&] { ++frames; });
    p.s.settle(300);
    // Draws on purpose, to show that the counter works: a count of zero further down would mean
    // nothing if the signal never arrived.
    ASSERT_TRUE(test::drawPendingFrame(*p.s.view)) << "the window draws when asked to";
    p.s.settle(300);
    ASSERT_TRUE(test::drawPendingFrame(*p.s.view));
    ASSERT_GT(frames, 0);
    frames = 0;
    p.s.settle(3000);
    // A stretch of real time, because an offscreen window's render loop updates by the real clock
    // while settle moves the scene's own time. A stray redraw could hide from either one alone.
    QTest::qWait(100);
    p.s.settle(100);
    EXPECT_EQ(frames, 0) << "nothing changes, yet the window draws";
}

// Walks the accessible tree of the window and its popups.
void walkAccessible(QAccessibleInterface* iface, const std::function<void(QAccessibleInterface*)>& visit, int depth = 0) {
    if (!iface || depth > 60) return;
    visit(iface);
    for (int i = 0; i < iface->childCount(); ++i) walkAccessible(iface->child(i), visit, depth + 1);
}

TEST(HistoryPanel, EveryControlOfThePanelHasARoleAndANameAndItsTextsAreExposed) {
    PanelScene p;
    QQuickItem* panel = p.openPanel();
    ASSERT_TRUE(panel);
    // A room being renamed and a room that could not be opened show their field and note too.
    {
        QFile f(p.pathOf("Family dinner"));
        // The damaged file makes the tap below fail, which brings up the note; the double click
        // after that brings up the rename field. Both have to be on show before the tree is
        // walked.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("{ not a room");
    }
    p.tap(p.row("Family dinner"));
    p.s.settle(100);
    QQuickItem* row = p.row("Supplier call");
    QTest::mouseMove(p.s.view.get(), p.s.centreOf(row), 16);
    QTest::mouseDClick(p.s.view.get(), Qt::LeftButton, Qt::NoModifier, p.s.centreOf(row));
    p.s.settle(600);
    ASSERT_TRUE(p.s.findAnywhere(QStringLiteral("history-row-field")));

    QAccessibleInterface* window = QAccessible::queryAccessibleInterface(p.s.view.get());
    ASSERT_NE(window, nullptr);
    QStringList names;
    QStringList unnamed;
    QMap<QString, int> controls;
    const QRectF box = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height()));
    walkAccessible(window, [&](QAccessibleInterface* a) {
        // Returning here skips this element alone; the walk still goes into its children.
        if (a->state().invisible) return;
        // Only what lies on the panel.
        QQuickItem* item = qobject_cast<QQuickItem*>(a->object());
        // The window and the rest of the shell belong to the same tree, so elements outside the
        // panel are dropped. isAncestorOf is false for the panel itself, which is checked by name
        // further down.
        if (!item || !panel->isAncestorOf(item)) return;
        const QAccessible::Role role = a->role();
        const QString name = a->text(QAccessible::Name);
        names << name;
        const bool control = role == QAccessible::Button || role == QAccessible::CheckBox || role == QAccessible::EditableText ||
                             role == QAccessible::ListItem || role == QAccessible::ComboBox || role == QAccessible::Slider;
        if (!control) return;
        controls[name] += 1;
        // Collected and reported together after the walk, as role number and object name, so that
        // one run lists each control without a name.
        if (name.trimmed().isEmpty()) unnamed << QString::number(int(role)) + u' ' + item->objectName();
        // A control that is exposed but lies wholly outside the panel's box would lead a screen
        // reader to something the user cannot see.
        EXPECT_TRUE(box.intersects(item->mapRectToScene(QRectF(0, 0, item->width(), item->height())))) << name.toStdString();
    });
    EXPECT_TRUE(unnamed.isEmpty()) << unnamed.join(u',').toStdString();
    // The search field, the rows by their titles, the field of the row being renamed, the note.
    for (const char* text : {"Search...", "Family dinner", "Morning stand-up", "Supplier call"})
        EXPECT_TRUE(controls.contains(QString::fromUtf8(text))) << text << " in " << controls.keys().join(u',').toStdString();
    // Looked up among all the names and not among the controls, since the note is text to read and
    // not something to operate.
    EXPECT_TRUE(names.contains(QStringLiteral("Could not open this conversation. Try again or select another one.")))
        << names.join(u',').toStdString();

    // The panel, its list and, through a row's menu action, the row menu are named.
    QQuickItem* popupBox = panel;
    while (popupBox->parentItem() && !popupBox->inherits("QQuickPopupItem")) popupBox = popupBox->parentItem();
    ASSERT_TRUE(popupBox->inherits("QQuickPopupItem"));
    QAccessibleInterface* popupAccess = QAccessible::queryAccessibleInterface(popupBox);
    ASSERT_NE(popupAccess, nullptr);
    EXPECT_EQ(popupAccess->text(QAccessible::Name), QStringLiteral("History"));
    QAccessibleInterface* listAccess = QAccessible::queryAccessibleInterface(p.s.findAnywhere(QStringLiteral("history-list")));
    ASSERT_NE(listAccess, nullptr);
    EXPECT_EQ(listAccess->role(), QAccessible::List);
    EXPECT_EQ(listAccess->text(QAccessible::Name), QStringLiteral("History"));
    {
        QAccessibleInterface* rowMenuAccess = QAccessible::queryAccessibleInterface(p.row("Family dinner"));
        ASSERT_TRUE(rowMenuAccess && rowMenuAccess->actionInterface());
        ASSERT_TRUE(rowMenuAccess->actionInterface()->actionNames().contains(QAccessibleActionInterface::showMenuAction()))
            << rowMenuAccess->actionInterface()->actionNames().join(u',').toStdString();
        // Opens the menu by the action the row offers to assistive tools, with neither the Menu
        // key nor the pointer.
        rowMenuAccess->actionInterface()->doAction(QAccessibleActionInterface::showMenuAction());
        p.s.settle(400);
        QQuickItem* entry = p.s.findAnywhere(QStringLiteral("history-row-delete"));
        ASSERT_TRUE(entry && p.s.shown(entry)) << "the menu action opens the row menu";
        QQuickItem* menuBox = entry;
        while (menuBox->parentItem() && !menuBox->inherits("QQuickPopupItem")) menuBox = menuBox->parentItem();
        QAccessibleInterface* menuAccess = QAccessible::queryAccessibleInterface(menuBox);
        ASSERT_NE(menuAccess, nullptr);
        EXPECT_EQ(menuAccess->role(), QAccessible::PopupMenu);
        EXPECT_EQ(menuAccess->text(QAccessible::Name), QStringLiteral("Conversation"));
        // Opened by a screen reader, the keyboard is on its first entry, where reading begins.
        ASSERT_NE(p.s.view->activeFocusItem(), nullptr);
        EXPECT_EQ(p.s.view->activeFocusItem()->objectName(), QStringLiteral("history-row-export"));
        QTest::keyClick(p.s.view.get(), Qt::Key_Escape);
        p.s.settle(400);
    }

    // A row can be pressed through the accessibility interface, as a screen reader does.
    QAccessibleInterface* rowAccess = QAccessible::queryAccessibleInterface(p.row("Morning stand-up"));
    ASSERT_NE(rowAccess, nullptr);
    ASSERT_NE(rowAccess->actionInterface(), nullptr);
    EXPECT_TRUE(rowAccess->actionInterface()->actionNames().contains(QAccessibleActionInterface::pressAction()));
    rowAccess->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    // The press through the interface has the same result as a tap: the room is read and becomes
    // the live session.
    p.until([&] { return p.sessions().live().filename() == p.fileOf("Morning stand-up"); });
}

// Carries no state of its own; the parameter is the name of the theme.
class HistoryPanelLooks : public ::testing::TestWithParam<const char*> {};

// Draws the panel, the whole window and the export toast in one theme and saves the pictures. It
// checks that they could be made and written, not what they show.
TEST_P(HistoryPanelLooks, RendersInThePalette) {
    PanelScene p(QString::fromLatin1(GetParam()));
    QQuickItem* panel = p.openPanel();
    ASSERT_TRUE(panel);
    p.s.settle(300);
    const QImage shot = p.s.view->grabWindow();
    const QString dir = QStringLiteral(LINTRA_ARTEFACT_DIR);
    QDir().mkpath(dir);
    // The box is taken in window coordinates, since the picture is of the whole window, and
    // widened by 8 pixels so that the panel's surroundings are in the picture.
    const QRectF box = panel->mapRectToScene(QRectF(0, 0, panel->width(), panel->height())).adjusted(-8, -8, 8, 8);
    EXPECT_TRUE(shot.copy(box.toAlignedRect()).save(dir + QStringLiteral("/history_panel_%1.png").arg(QString::fromLatin1(GetParam()))));
    EXPECT_TRUE(shot.save(dir + QStringLiteral("/history_window_%1.png").arg(QString::fromLatin1(GetParam()))));

    // The export toast over the open panel.
    ASSERT_TRUE(p.swipeToExport("Supplier call"));
    p.s.settle(300);
    EXPECT_TRUE(p.s.view->grabWindow().save(dir + QStringLiteral("/history_export_toast_%1.png").arg(QString::fromLatin1(GetParam()))));
}
// The theme name also goes into the file names, so the two runs do not overwrite each other's
// pictures.
INSTANTIATE_TEST_SUITE_P(Palettes, HistoryPanelLooks, ::testing::Values("light", "dark"));

}  // namespace
}  // namespace lintra
