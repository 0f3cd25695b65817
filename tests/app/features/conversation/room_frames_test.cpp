// The frames a room draws, counted in virtual time on the software renderer (the one renderer that
// says what a frame repainted): an idle room draws none, a room streaming with the desktop's
// motion off draws only frames that repaint something, and a room in motion no more frames than
// the display shows, nearly all of which repaint.

#include "tests/app/features/conversation/room_frames.h"

#include "app/features/live_text/frame_ticker.h"
#include "app/features/live_text/window_frame_clock.h"

#include <QtQml/QQmlExtensionPlugin>

Q_IMPORT_QML_PLUGIN(Lintra_ConversationPlugin)

namespace lintra::test {
namespace {

const QStringList kWords{"the", "harbour", "was", "quiet", "this", "morning", "and", "the", "boats", "came", "in"};

// A sentence of `speaker` grows a word every 6 display frames (about 100 ms), then is polished and
// its translations land.
void speak(RoomFrames& r, int speaker, std::int64_t ts) {
    Session& room = r.scene->room();
    QString text;
    for (int w = 0; w < kWords.size(); ++w) {
        text += (w ? QStringLiteral(" ") : QString()) + kWords[w];
        room.updateSource(speaker, text, ts);
        r.ticksFor(6);
    }
    r.scene->utterance(speaker, ts, text);
}

// A sentence streamed into a new row and landed, in a short room and in a long one (its first
// rows out of the list's reach), then the room left alone. With motion off every frame repaints:
// the list is laid out before the frame, not in its polish, where the render loop takes what the
// layout moved for a change after the frame began and draws one more frame for it. Before, the
// list also moved an unseen highlight after its current row a frame at a time, and the writing's
// program item, which the software renderer never runs, asked for a frame from each polish.
// Once settled the room draws nothing, in motion or not.
TEST(RoomFrames, AStreamingRoomDrawsOnlyFramesThatRepaintAndNoneOnceSettled) {
    struct Case {
        bool reducedMotion;
        int rows;
    };
    for (const Case c : {Case{true, 3}, Case{true, 40}, Case{false, 3}, Case{false, 40}}) {
        SCOPED_TRACE(testing::Message() << (c.reducedMotion ? "motion off, " : "motion on, ") << c.rows << " rows");
        RoomFrames r(c.reducedMotion);
        r.scene->fill(c.rows);
        r.ticksFor(200);
        const QList<int> ids = r.scene->room().getColumnIds();
        FrameLedger ledger;
        r.ticks = 0;
        const std::int64_t ts = r.scene->room().createdAt() + 10'000;
        speak(r, ids[1], ts);
        r.ticksFor(60);
        const int changes = int(kWords.size()) + 1;  // each word, then the landing
        EXPECT_GE(ledger.frames - ledger.empty, changes) << "a word that showed drew no frame";
        // Laid out ahead, the list still follows its newest row: the new card stands in the window.
        QQuickItem* card = r.scene->card(r.scene->idAt(ids[1], ts));
        ASSERT_NE(card, nullptr);
        const QRectF box = card->mapRectToScene(QRectF(0, 0, card->width(), card->height()));
        EXPECT_GT(box.height(), 0);
        EXPECT_GE(box.top(), 0);
        EXPECT_LE(box.bottom(), r.scene->view->height());
        if (c.reducedMotion) {
            EXPECT_EQ(ledger.empty, 0) << ledger.frames << " frames";
        } else {
            // In motion the frames come at the animation clock's ticks: a word arriving between
            // two is drawn with the next, not in a frame of its own, and the one more frame the
            // render loop asks for when a frame's polish flips the strokes a word starts waits for
            // the next tick too, which has moved the strokes. What still repaints nothing is a
            // tick where the rows slid less than a pixel at the end of their ease, a few in a
            // sentence.
            EXPECT_LE(ledger.frames, r.ticks) << "more frames than the display shows";
            EXPECT_LE(ledger.empty * 20, ledger.frames) << ledger.empty << " of " << ledger.frames << " frames repainted nothing";
        }
        r.ticksFor(600);
        ledger.reset();
        r.ticksFor(600);
        EXPECT_EQ(ledger.frames, 0) << "a settled room keeps drawing";
    }
}

// While the window's clock runs, a frame asked for after the tick's own was drawn waits for the
// next tick; none is lost: should the animation clock stall, the scheduler's step draws it, and
// once the clock stops a frame asked for is drawn at once.
TEST(RoomFrames, AFrameAskedForBetweenTicksWaitsForTheNextAndIsNeverLost) {
    RoomFrames r(false);
    r.ticksFor(60);
    QQuickWindow* window = r.scene->view.get();
    FrameTicker ticker(*WindowFrameClock::of(window), [](std::int64_t) {});
    ticker.start();
    r.tick();
    FrameLedger ledger;
    const auto ask = [&] {
        window->update();
        QCoreApplication::processEvents();
    };
    ask();  // the first since the tick: drawn
    EXPECT_EQ(ledger.frames, 1);
    ask();
    EXPECT_EQ(ledger.frames, 1) << "a second frame between two ticks";
    r.driver.step(16);
    QCoreApplication::processEvents();
    EXPECT_EQ(ledger.frames, 2) << "the held frame was not drawn at the tick";

    // No display frames: the room's scheduler steps the clock after two frames' length.
    ask();
    EXPECT_EQ(ledger.frames, 2);
    for (int i = 0; i < 8 && ledger.frames == 2; ++i) {
        r.scene->rig.sched.advance(4);
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(ledger.frames, 3) << "a held frame waits for a stalled animation clock";

    ask();
    EXPECT_EQ(ledger.frames, 3);
    ticker.stop();
    QCoreApplication::processEvents();
    EXPECT_EQ(ledger.frames, 4) << "the clock stopped and its held frame was not drawn";
    ask();
    EXPECT_EQ(ledger.frames, 5);
}

}  // namespace
}  // namespace lintra::test
