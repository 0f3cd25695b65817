// The frame time of the conversation view in a room of 4 columns and 300 rows while 4 cells stream
// a delta every 50 ms (every third frame), offscreen at 1920 × 1080, beside an empty window of the
// same size drawn whole: median and 99th percentile of each, and their ratio. A frame is one 16 ms
// step of the room's clock, then one frame of the window (laid out, synchronised and drawn as on
// screen), so a delta's frame is what the delta costs from the publication to the finished
// picture. The steps and the frames are taken here rather than waited for: waiting for the
// window's own frames would time its real-time frame timer and the waits' sleeps, not the work.
//
// usage: conversation_frame_bench [frames] [rows...]: with several row counts (say 100 1000) the
// rooms' frames are timed in turn, and the last one's frames are given against the first's: a
// frame's work follows what changed, so a longer room should cost no more.
//
// Then a moving frame: a live room of 4 columns at 1280 × 800 as users see it streaming (a sentence
// every 90 frames, its translations written in a word every third frame, the rows opening at the
// reading pace and the list following the newest row), beside a bare list showing the same cards
// at the same places, sizes, fills and texts (a rectangle and a text each, no clip, no layer, no
// picture), given the room's rows after each of its frames; their frames are taken in turn in one
// run: the ratio is what the room's own items add to the toolkit's cost of the same list, and each
// frame's phases (the move, the polish, the sync, the drawing, the flush) say where. LINTRA_BENCH_DISPLAY
// set: on the display and renderer the environment gives (an X server with OpenGL, say).

#include "bench/frame_times.h"
#include "bench/window_frames.h"
#include "app/features/conversation/conversation_items.h"
#include "tests/app/features/conversation/conversation_scene.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <map>
#include <memory>
#include <cstdio>
#include <functional>
#include <vector>

Q_IMPORT_QML_PLUGIN(Lintra_ConversationPlugin)

namespace {

using lintra::bench::summarise;
using lintra::bench::Times;

struct MovingPhases {
    std::vector<double> move, polish, sync, render, flush;
};

void printPhases(const char* name, const MovingPhases& p) {
    const Times move = summarise(p.move), polish = summarise(p.polish), sync = summarise(p.sync),
                render = summarise(p.render), flush = summarise(p.flush);
    std::printf("    %-9s move %6.3f / %6.3f   polish %6.3f / %6.3f   sync %6.3f / %6.3f   render %6.3f / %6.3f   "
                "flush %6.3f / %6.3f  (median / p99 ms)\n",
                name, move.median, move.p99, polish.median, polish.p99, sync.median, sync.p99, render.median, render.p99,
                flush.median, flush.p99);
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lintra;
    using namespace lintra::test;
    const lintra::bench::FrameBench bench(argc, argv);
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    const QSize size(1920, 1080);

    std::vector<int> rowCounts;
    for (int i = 2; i < argc; ++i) rowCounts.push_back(std::max(2, std::atoi(argv[i])));
    if (rowCounts.empty()) rowCounts.push_back(300);

    // Every room is built first and their frames are taken in turn, one of each room after the
    // other, so a machine's load and its warming caches weigh on every room alike: timed one room
    // after the other, the last room's figures carried whatever the machine did meanwhile.
    struct Room {
        std::unique_ptr<ConversationScene> scene;
        QStringList streaming;
        std::int64_t ts = 0;
        std::unique_ptr<lintra::bench::WindowFrames> window;
        int drawnBefore = 0;
        std::vector<double> room, update, draw;
    };
    std::vector<Room> live;
    for (const int rowCount : rowCounts) {
        Room r;
        r.scene = std::make_unique<ConversationScene>(fourColumnSettings(), size);
        ConversationScene& scene = *r.scene;
        scene.fill(rowCount);
        scene.settle(200);
        // The newest row's four cells stream: each 50 ms one delta to each of them.
        r.ts = scene.room().createdAt() + 10 + std::int64_t(rowCount) * 10 + 100'000;
        scene.utterance(1, r.ts, QStringLiteral("The sentence that streams"), false);
        scene.settle(100);
        for (int colN : {2, 3, 4}) r.streaming << scene.idAt(colN, r.ts);
        const std::int64_t ts2 = r.ts + 10;
        scene.utterance(2, ts2, QStringLiteral("And its neighbour"), false);
        scene.settle(100);
        r.streaming << scene.idAt(1, ts2);
        r.window = std::make_unique<lintra::bench::WindowFrames>(*scene.view);
        for (int i = 0; i < 5; ++i) r.window->draw();  // warm caches
        r.drawnBefore = r.window->drawn();
        live.push_back(std::move(r));
    }
    const int collectedBefore = bench.collections.count();
    for (int f = 0; f < frames; ++f)
        for (Room& r : live) {
            ConversationScene& scene = *r.scene;
            QElapsedTimer t;
            t.start();
            if (f % 3 == 0)
                for (int k = 0; k < r.streaming.size(); ++k) {
                    const int colN = k < 3 ? k + 2 : 1;
                    scene.room().dispatch(r.streaming[k],
                                          cell::TranslateDelta{r.streaming[k], colN, 1, QStringLiteral("word%1 ").arg(f),
                                                               r.ts + 60'000});
                }
            QCoreApplication::processEvents();
            scene.rig.sched.advance(16);
            QCoreApplication::processEvents();
            const double updated = double(t.nsecsElapsed()) / 1e6;
            r.window->draw();
            r.room.push_back(double(t.nsecsElapsed()) / 1e6);
            r.update.push_back(updated);
            r.draw.push_back(r.room.back() - updated);
        }
    const int collected = bench.collections.count() - collectedBefore;
    std::vector<Times> rooms, updates, draws;
    for (Room& r : live) {
        std::printf("rows %d, cards built %d, %d frames drawn in %d steps\n", r.scene->model()->rowCount(),
                    r.scene->model()->cardsBuilt(), r.window->drawn() - r.drawnBefore, frames);
        rooms.push_back(summarise(r.room));
        updates.push_back(summarise(r.update));
        draws.push_back(summarise(r.draw));
    }
    live.clear();
    const std::vector<double> empty = lintra::bench::emptyWindowFrames(size, frames);
    // The moving frame: a live room, its rows growing line by line as their cells stream and the
    // list following the newest row, beside a bare list showing the same cards at the same places.
    std::vector<double> movingRoom, movingBare;
    MovingPhases roomPhases, barePhases;
    std::pair<double, double> movedBy;
    int picturesDrawn = 0;
    // Whether the room's list moved in each frame (it follows its newest row as that row opens).
    std::vector<bool> listMoved;
    QString renderer;
    {
        const QSize movingSize(1280, 800);
        ConversationScene scene(fourColumnSettings(), movingSize);
        scene.fill(60);
        scene.settle(3000);
        auto* list = qobject_cast<QQuickItem*>(scene.find(QStringLiteral("conversation-list")));
        QColor fill(0x30, 0x30, 0x34), ink(Qt::white);
        double radius = 8, fontSize = 14;
        for (QQuickItem* card : scene.cards())
            if (QQuickItem* panel = findItem(card, QStringLiteral("message-card-panel")); panel && card->isVisible()) {
                fill = panel->property("color").value<QColor>();
                radius = panel->property("radius").toDouble();
                if (QQuickItem* text = findItem(card, QStringLiteral("message-card-text"))) {
                    ink = text->property("color").value<QColor>();
                    fontSize = text->property("font").value<QFont>().pixelSize();
                }
                break;
            }
        // The bare list: rows of the room's heights, each with the room's cards (a rectangle and a
        // text each, no clip, no layer, no picture) at their places, widths and texts.
        QQuickView bare;
        bare.setColor(scene.view->color());
        bare.resize(movingSize);
        bare.rootContext()->setContextProperty(QStringLiteral("bareFill"), fill);
        bare.rootContext()->setContextProperty(QStringLiteral("bareInk"), ink);
        bare.rootContext()->setContextProperty(QStringLiteral("bareRadius"), radius);
        bare.rootContext()->setContextProperty(QStringLiteral("bareFontSize"), fontSize);
        bare.setResizeMode(QQuickView::SizeRootObjectToView);
        QQmlComponent component(bare.engine());
        component.setData(R"(
import QtQuick
ListView {
    id: bareList
    model: ListModel { id: bareRows }
    cacheBuffer: 600
    // Row `i` as the room shows it: its height and its cards (x, width and text of each).
    function setRow(i, h, cards) {
        const row = { h: h }
        for (let k = 0; k < 4; ++k) {
            row["x" + k] = k < cards.length ? cards[k].x : 0
            row["w" + k] = k < cards.length ? cards[k].w : 0
            row["t" + k] = k < cards.length ? cards[k].text : ""
        }
        if (i >= bareRows.count) { bareRows.append(row); return }
        for (const key in row)
            if (bareRows.get(i)[key] !== row[key]) bareRows.setProperty(i, key, row[key])
    }
    component BareCard: Rectangle {
        property string text
        visible: text !== ""
        y: 8
        height: label.implicitHeight + 8
        radius: bareRadius
        color: bareFill
        Text {
            id: label
            x: 4 + 0.3 * bareFontSize
            y: 4
            width: parent.width - 8 - 0.6 * bareFontSize
            wrapMode: Text.Wrap
            font.pixelSize: bareFontSize
            color: bareInk
            text: parent.text
        }
    }
    delegate: Item {
        required property real h
        required property real x0
        required property real w0
        required property string t0
        required property real x1
        required property real w1
        required property string t1
        required property real x2
        required property real w2
        required property string t2
        required property real x3
        required property real w3
        required property string t3
        width: ListView.view.width
        height: h
        BareCard { x: x0; width: w0; text: t0 }
        BareCard { x: x1; width: w1; text: t1 }
        BareCard { x: x2; width: w2; text: t2 }
        BareCard { x: x3; width: w3; text: t3 }
    }
}
)", QUrl());
        auto* bareList = qobject_cast<QQuickItem*>(component.create(bare.rootContext()));
        if (!bareList || !list) {
            std::printf("moving frame: %s\n", bareList ? "no conversation list" : qPrintable(component.errorString()));
            return 1;
        }
        bare.setContent(QUrl(), &component, bareList);
        bare.show();
        lintra::bench::WindowFrames roomWindow(*scene.view), bareWindow(bare);
        auto rowAt = [](QQuickItem* l, int i) {
            QQuickItem* row = nullptr;
            QMetaObject::invokeMethod(l, "itemAtIndex", Q_RETURN_ARG(QQuickItem*, row), Q_ARG(int, i));
            return row;
        };
        // What the bare list was given, so only what changed is given again.
        std::vector<QVariantList> given;
        std::vector<double> givenHeights;
        // The bare list made to show the room's rows as they stand, its newest row's bottom where
        // the room's is on screen.
        auto mirror = [&] {
            const int count = scene.model()->rowCount();
            for (int i = 0; i < count; ++i) {
                QQuickItem* row = rowAt(list, i);
                if (!row && i < int(given.size())) continue;  // not built in the room: as it was
                QVariantList cards;
                const double h = row ? row->height() : 0;
                if (row) {
                    QList<QQuickItem*> shown;
                    ConversationScene::collect(row, shown);
                    std::sort(shown.begin(), shown.end(), [row](QQuickItem* a, QQuickItem* b) {
                        return a->mapToItem(row, QPointF()).x() < b->mapToItem(row, QPointF()).x();
                    });
                    for (QQuickItem* card : shown)
                        if (card->isVisible())
                            cards.push_back(QVariantMap{{"x", card->mapToItem(row, QPointF()).x()},
                                                        {"w", card->width()},
                                                        {"text", card->property("cell").value<QObject*>()->property("text")}});
                }
                if (i < int(given.size()) && given[size_t(i)] == cards && givenHeights[size_t(i)] == h) continue;
                QMetaObject::invokeMethod(bareList, "setRow", Q_ARG(QVariant, i), Q_ARG(QVariant, h), Q_ARG(QVariant, cards));
                if (i >= int(given.size())) {
                    given.resize(size_t(i) + 1);
                    givenHeights.resize(size_t(i) + 1);
                }
                given[size_t(i)] = cards;
                givenHeights[size_t(i)] = h;
            }
            QMetaObject::invokeMethod(bareList, "forceLayout");
            QQuickItem* roomLast = rowAt(list, count - 1);
            QQuickItem* bareLast = rowAt(bareList, count - 1);
            // Moved to its end only while its newest row is not built: moved there and back in one
            // turn, the whole list would be drawn again.
            if (!bareLast) {
                QMetaObject::invokeMethod(bareList, "positionViewAtIndex", Q_ARG(int, count - 1), Q_ARG(int, 2 /* ListView.End */));
                bareLast = rowAt(bareList, count - 1);
            }
            if (roomLast && bareLast) {
                const double onScreen = roomLast->y() + roomLast->height() - list->property("contentY").toDouble();
                const double y = bareLast->y() + bareLast->height() - onScreen;
                if (std::abs(bareList->property("contentY").toDouble() - y) > 0.01) bareList->setProperty("contentY", y);
            }
        };
        mirror();
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            roomWindow.draw();
            mirror();
            bareWindow.draw();
        }
        const double roomFrom = list->property("contentY").toDouble(), bareFrom = bareList->property("contentY").toDouble();
        // Each moving frame split into its phases: the move, the polish (up to the sync), the sync,
        // the drawing and the flush, from the windows' own signals.
        QElapsedTimer clock;
        clock.start();
        auto now = [&clock] { return double(clock.nsecsElapsed()) / 1e6; };
        double beforeSync = 0, afterSync = 0, afterRender = 0;
        for (QQuickWindow* w : {static_cast<QQuickWindow*>(scene.view.get()), static_cast<QQuickWindow*>(&bare)}) {
            QObject::connect(w, &QQuickWindow::beforeSynchronizing, w, [&] { beforeSync = now(); }, Qt::DirectConnection);
            QObject::connect(w, &QQuickWindow::afterSynchronizing, w, [&] { afterSync = now(); }, Qt::DirectConnection);
            QObject::connect(w, &QQuickWindow::afterRendering, w, [&] { afterRender = now(); }, Qt::DirectConnection);
        }
        auto movingFrame = [&](const std::function<void()>& move, lintra::bench::WindowFrames& window, std::vector<double>& all,
                               MovingPhases& phases) {
            const double start = now();
            move();
            const double drawAt = now();
            window.draw();
            const double end = now();
            all.push_back(end - start);
            phases.move.push_back(drawAt - start);
            phases.polish.push_back(beforeSync - drawAt);
            phases.sync.push_back(afterSync - beforeSync);
            phases.render.push_back(afterRender - afterSync);
            phases.flush.push_back(end - afterRender);
        };
        // The room as it streams: a sentence every 90 frames (1.4 s), its source said whole and its
        // three translations written in a word every third frame, each landing whole after 45
        // frames; the rows open at the reading pace and the list follows the newest.
        std::int64_t ts = scene.room().createdAt() + 100'000;
        QStringList writing;
        QString written;
        const int picturesBefore = CardPicture::drawnCount();
        double lastY = list->property("contentY").toDouble();
        for (int f = 0; f < frames; ++f) {
            movingFrame(
                [&] {
                    Session& room = scene.room();
                    if (f % 90 == 0) {
                        ts += 5000;
                        scene.utterance(1, ts, QStringLiteral("Sentence %1 said in the first column, long enough to take two lines of its card").arg(f / 90), false);
                        writing.clear();
                        for (int colN : {2, 3, 4}) writing << scene.idAt(colN, ts);
                        written.clear();
                    } else if (f % 90 == 45) {
                        for (int k = 0; k < writing.size(); ++k)
                            room.dispatch(writing[k], cell::TranslateLanded{writing[k], k + 2, 1, CellKind::translate, written});
                        writing.clear();
                    } else if (f % 3 == 0 && !writing.isEmpty()) {
                        const QString word = QStringLiteral("word%1 ").arg(f);
                        written += word;
                        for (int k = 0; k < writing.size(); ++k)
                            room.dispatch(writing[k], cell::TranslateDelta{writing[k], k + 2, 1, word, ts + 60'000});
                    }
                    QCoreApplication::processEvents();
                    scene.rig.sched.advance(16);
                    QCoreApplication::processEvents();
                },
                roomWindow, movingRoom, roomPhases);
            const double y = list->property("contentY").toDouble();
            listMoved.push_back(y != lastY);
            lastY = y;
            mirror();
            movingFrame([] { QCoreApplication::processEvents(); }, bareWindow, movingBare, barePhases);
        }
        picturesDrawn = CardPicture::drawnCount() - picturesBefore;
        // What each list moved by, to be sure both followed the rows alike.
        movedBy = {list->property("contentY").toDouble() - roomFrom, bareList->property("contentY").toDouble() - bareFrom};
        scene.savePng(QStringLiteral("moving-room.png"));
        bare.grabWindow().save(QStringLiteral(LINTRA_ARTEFACT_DIR "/moving-bare-list.png"));
        const auto api = scene.view->rendererInterface()->graphicsApi();
        renderer = api == QSGRendererInterface::Software ? QStringLiteral("software")
                   : api == QSGRendererInterface::OpenGL ? QStringLiteral("OpenGL")
                                                         : QStringLiteral("another renderer");
    }
    const Times e = summarise(empty);
    for (std::size_t i = 0; i < rooms.size(); ++i) {
        const Times& r = rooms[i];
        std::printf("conversation 4 columns x %d rows, 4 cells streaming, %dx%d offscreen, %d frames\n", rowCounts[i],
                    size.width(), size.height(), frames);
        std::printf("  room frame   median %8.3f ms   p99 %8.3f ms\n", r.median, r.p99);
        std::printf("    of which the publication up to the layout  median %8.3f ms   p99 %8.3f ms\n", updates[i].median,
                    updates[i].p99);
        std::printf("    of which the layout and the drawing        median %8.3f ms   p99 %8.3f ms\n", draws[i].median,
                    draws[i].p99);
        std::printf("  ratio to the empty frame  median %8.2f x    p99 %8.2f x\n", r.median / e.median, r.p99 / e.p99);
    }
    std::printf("  empty frame  median %8.3f ms   p99 %8.3f ms\n", e.median, e.p99);
    std::printf("  script heap collections during the rooms' frames: %d (%d while they were built)\n", collected,
                collectedBefore);
    if (rooms.size() > 1)
        std::printf("  %d rows against %d rows  median %8.3f x    p99 %8.3f x\n", rowCounts.back(), rowCounts.front(),
                    rooms.back().median / rooms.front().median, rooms.back().p99 / rooms.front().p99);
    const Times mr = summarise(movingRoom), mb = summarise(movingBare);
    std::printf("moving frame, a live room of 4 columns from 60 rows, rows growing as their cells stream and the list "
                "following the newest, 1280x800 on %s (%s), %d frames each\n",
                qPrintable(QGuiApplication::platformName()), qPrintable(renderer), frames);
    std::printf("  room         median %8.3f ms   p99 %8.3f ms\n", mr.median, mr.p99);
    std::printf("  bare list    median %8.3f ms   p99 %8.3f ms\n", mb.median, mb.p99);
    std::printf("  ratio        median %8.2f x    p99 %8.2f x\n", mr.median / mb.median, mr.p99 / mb.p99);
    // The frames in which the list moved: each repaints every card on screen in both windows.
    std::vector<double> movedRoom, movedBare;
    for (std::size_t i = 0; i < listMoved.size(); ++i)
        if (listMoved[i]) {
            movedRoom.push_back(movingRoom[i]);
            movedBare.push_back(movingBare[i]);
        }
    if (!movedRoom.empty()) {
        const Times r = summarise(movedRoom), b = summarise(movedBare);
        std::printf("  of them the %zu frames in which the list moved\n", movedRoom.size());
        std::printf("    room       median %8.3f ms   p99 %8.3f ms\n", r.median, r.p99);
        std::printf("    bare list  median %8.3f ms   p99 %8.3f ms\n", b.median, b.p99);
        std::printf("    ratio      median %8.2f x    p99 %8.2f x\n", r.median / b.median, r.p99 / b.p99);
    }
    std::printf("  by phase\n");
    printPhases("room", roomPhases);
    printPhases("bare list", barePhases);
    std::printf("  moved by     room %.0f px   bare list %.0f px; cards drawn into pictures meanwhile %d\n", movedBy.first,
                movedBy.second, picturesDrawn);
    return 0;
}
