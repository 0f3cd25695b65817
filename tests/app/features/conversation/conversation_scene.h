/*
 * Builds a room with its QML view, lets a test feed messages into it, and finds the resulting
 * items. The constructor sets the overrides and the role before it opens the session, and loads
 * the view last. Messages enter the live Session through utterance() or fill(), and settle() then
 * runs the event loop and the virtual clock so that the view can follow. The lookups walk the item
 * tree by objectName, so they depend on the names the QML gives its items.
 */
#pragma once
// The conversation view in an offscreen window on the real holders (settings, live room, speech
// output on a scripted gateway voice), driven in virtual time.

#include "app/design/qml/design_bridge.h"
#include "app/design/text/app_text_styles.h"
#include "app/features/conversation/conversation_model.h"
#include "platform/motion/reduced_motion.h"
#include "tests/app/features/speech/speech_rig.h"
#include "tests/support/quick_test_support.h"
#include "tests/support/window_test_support.h"

#include <QAnimationDriver>
#include <QDir>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTest>
#include <QtQuickTest/quicktest.h>

#include <gtest/gtest.h>

namespace lintra::test {

// The order fixes the column numbers the tests use: 1 is English, 2 German, 3 Japanese and 4
// Arabic.
inline Settings fourColumnSettings() { return speechSettings({{"en", false}, {"de", false}, {"ja", false}, {"ar", false}}); }

struct ConversationScene {
    // Members are built in declaration order, so this one stands first to have guiApp() run before
    // the rig is made.
    struct AppFirst {
        AppFirst() { guiApp(); }
    } appFirst;
    SpeechRig rig;
    // Borrowed, not deleted here; when null, settle() moves the rig's clock alone.
    SteppedAnimationDriver* animations = nullptr;
    // The desktop's reduced-motion switch, set by hand (off unless a test turns it on).
    SimulatedMotionSource* desktopMotion = nullptr;
    std::unique_ptr<QQuickView> view;

    explicit ConversationScene(Settings settings = fourColumnSettings(), QSize size = {1600, 1000},
                               AppRuntimeRole role = AppRuntimeRole::primary, SteppedAnimationDriver* driver = nullptr)
        : rig(std::move(settings)), animations(driver) {
        // Installed before the session and the view exist, so that they get the simulated source.
        // ReducedMotion takes the source over, and desktopMotion is a borrowed pointer that stays
        // null until this factory runs.
        rig.c.overrideWith(reducedMotionProvider, [this](Container&) {
            auto source = std::make_unique<SimulatedMotionSource>(false);
            desktopMotion = source.get();
            return std::make_unique<ReducedMotion>(std::move(source));
        });
        rig.c.read(appRuntimeRoleProvider).setState(role);
        rig.session();
        configureFontLoading(rig.c, QString());
        view = std::make_unique<QQuickView>();
        // setSource() loads the QML, which needs the design bridge and the import path already in
        // place.
        attachDesignEngine(*view->engine(), rig.c);
        view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
        view->setColor(QColor(0x12, 0x12, 0x14));
        view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Lintra/Conversation/ConversationView.qml")));
        test::showActive(*view);
        settle(100);
    }
    // The QML engine is attached to rig.c, so the view goes before any member is destroyed.
    ~ConversationScene() { view.reset(); }

    Session& room() { return const_cast<Session&>(rig.session().live()); }
    ConversationModel* model() const { return view->rootObject()->property("conversation").value<ConversationModel*>(); }

    // Runs at least one round, even for 0. settle(100) makes eight: the clock advances six times
    // by 16, then by 4, then by 0, exactly 100 in all, while a given animation driver steps 16 in
    // every round, 128 in all.
    void settle(int ms) {
        for (int done = 0;; done += 16) {
            QCoreApplication::processEvents();
            if (animations) animations->step(16);
            rig.sched.advance(std::min(16, std::max(ms - done, 0)));
            // Delivers what the clock step has just queued, before the layout below.
            QCoreApplication::processEvents();
            // Lays the items out as the next frame would (the offscreen window draws only when asked).
            if (view && QQuickTest::qIsPolishScheduled(view.get())) QQuickTest::qWaitForPolish(view.get(), 5000);
            if (done >= ms) break;
        }
    }

    // The qualifier picks the free function; the bare name would find this method itself.
    void drawPendingFrame() { EXPECT_TRUE(test::drawPendingFrame(*view)) << "the window drew no frame when asked to"; }

    // The cells of one utterance share its timestamp across columns, so column and timestamp
    // identify a cell. Empty when the column or the message is missing.
    QString idAt(int colN, std::int64_t ts) {
        if (const Column* col = room().getColumnById(colN))
            for (const Message& m : col->chatList)
                if (m.timestamp == ts) return m.id;
        return {};
    }

    // One utterance of `speaker` at `ts`, polished, and its translations landed in the others.
    void utterance(int speaker, std::int64_t ts, const QString& text, bool landTranslations = true) {
        Session& r = room();
        r.updateSource(speaker, text, ts);
        const QString src = idAt(speaker, ts);
        r.dispatch(src, cell::SelfcheckLanded{src, text});
        // Loops over a copy, since updateTranslation() changes the room's columns on the way.
        for (const Column& col : QList<Column>(r.chatColumns())) {
            if (col.colN == speaker) continue;
            r.updateTranslation(col.colN, ts, col.language, std::nullopt, speaker);
            const QString id = idAt(col.colN, ts);
            // Without the landing below, the cell stays open, as tests of streaming or unfinished
            // cells need.
            r.dispatch(id, cell::TranslateOpened{id, col.colN, 1, CellKind::translate, speaker, ts + 60'000});
            if (landTranslations)
                r.dispatch(id, cell::TranslateLanded{id, col.colN, 1, CellKind::translate,
                                                     QStringLiteral("[%1] %2").arg(col.language, text)});
        }
    }

    // `rows` utterances, speakers taking turns.
    std::vector<std::int64_t> fill(int rows) {
        std::vector<std::int64_t> stamps;
        const QList<int> ids = room().getColumnIds();
        for (int i = 0; i < rows; ++i) {
            // Tests recompute these stamps, so the spacing must stay: with four columns, i = 5
            // gives createdAt() + 60 and column 2.
            const std::int64_t ts = room().createdAt() + 10 + i * 10;
            const int speaker = ids[i % ids.size()];
            utterance(speaker, ts, QStringLiteral("Utterance %1 from column %2").arg(i).arg(speaker));
            stamps.push_back(ts);
        }
        return stamps;
    }

    QList<QQuickItem*> cards() const {
        QList<QQuickItem*> out;
        collect(view->rootObject(), out);
        return out;
    }
    // With `bare`, the cards that hold no cell as well (those of the rows waiting in the pool).
    static void collect(QQuickItem* item, QList<QQuickItem*>& out, bool bare = false) {
        const QString name = item->objectName();
        // A bound card is named message-card-column-id. Those three hyphens plus at least one in
        // the id pass the test, while parts such as message-card-text (two) or
        // message-card-left-bar (three) do not.
        if ((name.startsWith(QLatin1String("message-card-")) && name.count(QLatin1Char('-')) > 3) ||
            (bare && name == QLatin1String("message-card")))
            out << item;
        for (QQuickItem* child : item->childItems()) collect(child, out, bare);
    }
    // The list's rows, shown or waiting in its pool.
    static void collectRows(QQuickItem* item, QList<QQuickItem*>& out) {
        if (item->objectName().startsWith(QLatin1String("msgrow-"))) out << item;
        for (QQuickItem* child : item->childItems()) collectRows(child, out);
    }
    // Every card the rows hold, with a cell or none.
    QList<QQuickItem*> rowCards() const {
        QList<QQuickItem*> out;
        collect(view->rootObject(), out, true);
        return out;
    }
    // Null when no card holds the cell, as for a slot that is still waiting.
    QQuickItem* card(const QString& msgId) const {
        for (QQuickItem* c : cards())
            if (c->objectName().endsWith(msgId)) return c;
        return nullptr;
    }
    // Starts at the window's content item, above the view's root, so that menus and dialogs in the
    // window's overlay are found too.
    QQuickItem* find(const QString& name) const { return findItem(view->contentItem(), name); }

    void savePng(const QString& name) const {
        const QString dir = QStringLiteral(LINTRA_ARTEFACT_DIR);
        QDir().mkpath(dir);
        view->grabWindow().save(dir + QLatin1Char('/') + name);
    }
};

}  // namespace lintra::test
