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
// Then a moving frame: a settled room of 4 columns at 1280 × 800 scrolled a pixel a frame, beside
// a bare list of the same texts in cards of the same places, sizes and fills (a rectangle and a
// text each, no clip, no layer) scrolled alike, their frames taken in turn in one run: the ratio
// is what the room's own items add to the toolkit's cost of a moving list, and each frame's phases
// (the move, the polish, the sync, the drawing, the flush) say where. LINTRA_BENCH_DISPLAY
// set: on the display and renderer the environment gives (an X server with OpenGL, say).

#include "bench/frame_times.h"
#include "bench/window_frames.h"
#include "tests/app/features/conversation/conversation_scene.h"

#include <QElapsedTimer>
#include <QQmlComponent>
#include <QQmlContext>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <map>
#include <memory>
#include <cstdio>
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
    // The moving frame: the settled room and the bare list, each scrolled a pixel a frame.
    std::vector<double> movingRoom, movingBare;
    MovingPhases roomPhases, barePhases;
    std::pair<double, double> movedBy;
    QString renderer;
    {
        const QSize movingSize(1280, 800);
        ConversationScene scene(fourColumnSettings(), movingSize);
        scene.fill(60);
        scene.settle(3000);
        auto* list = qobject_cast<QQuickItem*>(scene.find(QStringLiteral("conversation-list")));
        ConversationModel* model = scene.model();
        // The bare list's rows: each row's cards with their texts, places and sizes, and each
        // column's fill and text colour as its cards show them.
        QVariantList rowsOut;
        const QVariantList xs = model->columnXs(), widths = model->columnWidths();
        std::map<std::int64_t, QVariantList> byRow;
        const QList<Column> columns = scene.room().chatColumns();
        for (int c = 0; c < columns.size(); ++c)
            for (const Message& m : columns[c].chatList)
                byRow[m.timestamp].push_back(QVariantMap{{"x", xs.value(c)}, {"w", widths.value(c)}, {"text", m.content}});
        for (auto& [ts, cards] : byRow) rowsOut.push_back(QVariantMap{{"cards", cards}});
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
        QQuickView bare;
        bare.setColor(scene.view->color());
        bare.resize(movingSize);
        bare.rootContext()->setContextProperty(QStringLiteral("bareRows"), rowsOut);
        bare.rootContext()->setContextProperty(QStringLiteral("bareFill"), fill);
        bare.rootContext()->setContextProperty(QStringLiteral("bareInk"), ink);
        bare.rootContext()->setContextProperty(QStringLiteral("bareRadius"), radius);
        bare.rootContext()->setContextProperty(QStringLiteral("bareFontSize"), fontSize);
        bare.setResizeMode(QQuickView::SizeRootObjectToView);
        QQmlComponent component(bare.engine());
        component.setData(R"(
import QtQuick
ListView {
    model: bareRows
    cacheBuffer: 600
    delegate: Item {
        required property var modelData
        width: ListView.view.width
        height: childrenRect.height + 8
        Repeater {
            model: modelData.cards
            Rectangle {
                required property var modelData
                x: modelData.x
                y: 8
                width: modelData.w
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
                    text: modelData.text
                }
            }
        }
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
        // Both start at their newest row and move up a pixel a frame.
        QMetaObject::invokeMethod(bareList, "positionViewAtEnd");
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::processEvents();
            roomWindow.draw();
            bareWindow.draw();
        }
        double roomY = list->property("contentY").toDouble(), bareY = bareList->property("contentY").toDouble();
        const double roomFrom = roomY, bareFrom = bareY;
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
        auto movingFrame = [&](QQuickItem* moved, double y, lintra::bench::WindowFrames& window, std::vector<double>& all,
                               MovingPhases& phases) {
            const double start = now();
            moved->setProperty("contentY", y);
            QCoreApplication::processEvents();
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
        for (int f = 0; f < frames; ++f) {
            roomY -= 1;
            bareY -= 1;
            movingFrame(list, roomY, roomWindow, movingRoom, roomPhases);
            movingFrame(bareList, bareY, bareWindow, movingBare, barePhases);
        }
        // What each list moved by, to be sure both moved as asked.
        movedBy = {list->property("contentY").toDouble() - roomFrom, bareList->property("contentY").toDouble() - bareFrom};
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
    std::printf("moving frame, 4 columns x 60 rows scrolled a pixel a frame, 1280x800 on %s (%s), %d frames each\n",
                qPrintable(QGuiApplication::platformName()), qPrintable(renderer), frames);
    std::printf("  room         median %8.3f ms   p99 %8.3f ms\n", mr.median, mr.p99);
    std::printf("  bare list    median %8.3f ms   p99 %8.3f ms\n", mb.median, mb.p99);
    std::printf("  ratio        median %8.2f x    p99 %8.2f x\n", mr.median / mb.median, mr.p99 / mb.p99);
    std::printf("  by phase\n");
    printPhases("room", roomPhases);
    printPhases("bare list", barePhases);
    std::printf("  moved by     room %.0f px   bare list %.0f px\n", movedBy.first, movedBy.second);
    return 0;
}
