// Live text in the running conversation view, on the real holders in virtual time: a streaming
// row written in four inks (renders kept as artefacts), the ink repainting only what moves and
// looking as a whole repaint does, a growing live row that keeps the list at its bottom while the
// scroller follows, the ink's kept textures looking as new ones through hide, show and a lost
// scene graph, and an idle room that draws no frame.

#include "tests/app/features/conversation/conversation_scene.h"

#include "app/features/live_text/live_text_item.h"
#include "app/features/live_text/window_frame_clock.h"
#include "app/design/theme/theme_selection.h"
#include "app/features/session/state/ink_arrivals.h"

#include <QQuickItem>
#include <QQuickTextDocument>
#include <QTest>
#include <QtQml/QQmlExtensionPlugin>

#include <set>

Q_IMPORT_QML_PLUGIN(Lintra_ConversationPlugin)

namespace lintra::test {
namespace {

Settings inkedSettings(const QString& design, const QString& language = QStringLiteral("en")) {
    Settings s = speechSettings({{language, false}, {"de", false}});
    s.designTheme = design;
    s.transcriptionAnimation = true;
    s.transcriptionAnimationUnit = QStringLiteral("Word");
    return s;
}

// The scene with frames of its own: every settle step is one frame of the animation clock.
struct InkedScene {
    SteppedAnimationDriver driver;
    std::unique_ptr<ConversationScene> scene;
    InkedScene(const QString& design, QSize size = {900, 520}, const QString& language = QStringLiteral("en")) {
        guiApp();
        driver.install();
        scene = std::make_unique<ConversationScene>(inkedSettings(design, language), size, AppRuntimeRole::primary, &driver);
        auto& selection = scene->rig.c.read(themeSelectionProvider);
        ThemeSelection next = selection.state();
        next.design = design;
        selection.select(next);
        scene->settle(50);
    }
    ~InkedScene() {
        scene.reset();
        driver.uninstall();
    }
    LiveText* liveOf(const QString& msgId) const {
        QQuickItem* card = scene->card(msgId);
        if (!card) return nullptr;
        for (LiveText* t : card->findChildren<LiveText*>()) return t;
        // Items are children of their visual parents, which QObject lookup may not follow.
        QList<QQuickItem*> todo{card};
        while (!todo.isEmpty()) {
            QQuickItem* i = todo.takeFirst();
            if (auto* t = qobject_cast<LiveText*>(i)) return t;
            todo << i->childItems();
        }
        return nullptr;
    }
    WindowFrameClock* clock() const { return WindowFrameClock::of(scene->view.get()); }
};

const QString kLong = QStringLiteral(
    "The harbour was quiet this morning and the boats came in one after another with their nets full of silver fish");
const QString kLongAr = QStringLiteral("كان الميناء هادئا هذا الصباح وجاءت القوارب واحدا تلو الآخر وشباكها مليئة بالسمك الفضي");

// A room's look, its language and the sentence it writes.
struct InkCase {
    const char* design;
    const char* language;
    QString text;
};

// The plain fade and three inks with decorations (nib, trace, flare). Under the software
// renderer the painter draws every stroke; where the scene graph runs the
// ink programs (OpenGL under an X server: the same test run as live_text_renders_opengl), the
// strokes that hold a shader are written by the ink's program and the renders are kept apart.
TEST(LiveTextWindow, AStreamingRowIsWrittenInFourInks) {
    struct Case {
        QString design;
        QString name;
        bool decorated;
        bool flares;
    };
    const Case cases[] = {{"Lintra_2026", "fade", false, false},
                          {"warm", "quill", true, false},
                          {"synth", "neon", true, false},
                          {"roses", "gilt", true, true}};
    const bool wantsPrograms = qEnvironmentVariableIsSet("LINTRA_RENDER_WITH_PROGRAMS");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        InkedScene s(c.design);
        ConversationScene& scene = *s.scene;
        const bool programs = LiveInkShading::runsPrograms(scene.view.get());
        if (wantsPrograms && !programs) GTEST_SKIP() << "this scene graph runs no programs here";
        const QString prefix = programs ? QStringLiteral("opengl-") : QString();
        Session& room = scene.room();
        const std::int64_t ts = room.createdAt() + 10;
        room.updateSource(1, QStringLiteral("The harbour"), ts);
        scene.settle(2000);
        const QString id = scene.idAt(1, ts);
        LiveText* live = s.liveOf(id);
        ASSERT_NE(live, nullptr);
        EXPECT_EQ(live->ink(), c.name);
        EXPECT_FALSE(live->writing());
        // The rest of the sentence streams in at once: written word by word.
        room.updateSource(1, kLong, ts);
        const int before = s.clock()->framesTicked();
        auto* shading = qobject_cast<LiveInkShading*>(findItem(scene.card(id), QStringLiteral("live-ink-shading")));
        ASSERT_NE(shading, nullptr);
        bool sawWriting = false, sawDecor = false, sawShaded = false, sawFlare = false;
        for (int moment : {48, 160, 400}) {
            for (int done = 0; done < moment;) {
                scene.settle(16);
                done += 16;
                sawWriting = sawWriting || live->writing();
                sawDecor = sawDecor || !live->decor().empty();
                // Each grab draws the frame: what the shading wrote in it counts.
                scene.view->grabWindow();
                sawShaded = sawShaded || shading->strokesDrawn() > 0;
                sawFlare = sawFlare || shading->flaresDrawn() > 0;
            }
            scene.savePng(QStringLiteral("%1stream-%2-%3ms.png").arg(prefix, c.name).arg(moment));
        }
        EXPECT_TRUE(sawWriting);
        // A flare glows only over strokes that hold a shader, which the software renderer has not.
        EXPECT_EQ(sawDecor, c.decorated && (programs || !c.flares));
        // The plain fade holds no shader; the inked ones are written by their program.
        EXPECT_EQ(sawShaded, programs && c.decorated);
        EXPECT_EQ(sawFlare, programs && c.flares);
        EXPECT_GT(s.clock()->framesTicked(), before);
        scene.settle(4000);
        EXPECT_FALSE(live->writing());
        EXPECT_EQ(live->height(), live->contentHeight());
        scene.savePng(QStringLiteral("%1stream-%2-settled.png").arg(prefix, c.name));
    }
}

// Both ink layers draw a frame from values worked out once for it (the runs, the strokes in
// flight, what the pen has not written): at every frame of a sentence written word by word, new
// words arriving between frames, those values are the ones the writing gives afresh at that
// moment, never the last frame's.
TEST(LiveTextWindow, TheInkLayersShareEachFramesRunsStrokesAndUnwrittenEdges) {
    using Case = InkCase;
    // The quill (a nib, edges cut), neon (traces), gilt (flares, only over strokes with a shader).
    const Case cases[] = {
        {"warm", "en", kLong},
        {"synth", "en", kLong},
        {"roses", "en", kLong},
        {"warm", "ar", kLongAr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.design) + "-" + c.language);
        InkedScene s(QString::fromLatin1(c.design), {900, 520}, QString::fromLatin1(c.language));
        ConversationScene& scene = *s.scene;
        Session& room = scene.room();
        const std::int64_t ts = room.createdAt() + 10;
        const QStringList words = c.text.split(QLatin1Char(' '));
        room.updateSource(1, words.front(), ts);
        scene.settle(1000);
        LiveText* live = s.liveOf(scene.idAt(1, ts));
        ASSERT_NE(live, nullptr);
        auto* painter = findItem(scene.card(scene.idAt(1, ts)), QStringLiteral("live-ink-painter"));
        ASSERT_NE(painter, nullptr);
        int writingFrames = 0, cutFrames = 0;
        for (int i = 1; i < words.size(); ++i) {
            room.updateSource(1, words.mid(0, i + 1).join(QLatin1Char(' ')), ts);
            for (int frame = 0; frame < 3; ++frame) {
                scene.settle(16);
                // The frame drawn: the layers worked out its values.
                scene.view->grabWindow();
                if (!live->writing() || !live->state()) continue;
                ++writingFrames;
                LiveTextState& state = const_cast<LiveTextState&>(*live->state());
                const std::vector<LiveRun> fresh = state.runs();
                const std::vector<LiveRun>& shared = live->runs();
                ASSERT_EQ(shared.size(), fresh.size()) << "word " << i << ", frame " << frame;
                for (std::size_t k = 0; k < fresh.size(); ++k) {
                    EXPECT_EQ(shared[k].start, fresh[k].start);
                    EXPECT_EQ(shared[k].end, fresh[k].end);
                    EXPECT_EQ(shared[k].text, fresh[k].text);
                    EXPECT_EQ(shared[k].alpha, fresh[k].alpha) << "word " << i << ", frame " << frame;
                    ASSERT_EQ(shared[k].foreground.has_value(), fresh[k].foreground.has_value());
                    if (fresh[k].foreground) {
                        EXPECT_EQ(shared[k].foreground->shader, fresh[k].foreground->shader);
                        EXPECT_EQ(shared[k].foreground->floats, fresh[k].foreground->floats);
                        EXPECT_EQ(shared[k].foreground->outlineWidth, fresh[k].foreground->outlineWidth);
                    }
                }
                const std::vector<InkDecorEntry> freshDecor = state.decor(live->moving());
                EXPECT_EQ(live->decor(), freshDecor) << "word " << i << ", frame " << frame;
                // The edges cut as the painter cuts them, for its document where it draws it.
                const std::optional<LiveInk> ink = live->liveInk();
                if (!ink || !transcriptInkSpec(ink->ink).clipsUnwritten) continue;
                QQuickItem* textItem = live->textItem();
                QTextDocument* doc = textItem->property("textDocument").value<QQuickTextDocument*>()->textDocument();
                const QPointF origin = textItem->mapToItem(
                    painter, QPointF(textItem->property("leftPadding").toDouble(), textItem->property("topPadding").toDouble()));
                const auto boxes = [&](int a, int b) { return LiveInkPainter::boxesOf(doc, origin, a, b); };
                const QPainterPath freshCut =
                    LiveInkPainter::unwrittenOf(freshDecor, boxes, live->durationMs(), ink->fontSize);
                const QPainterPath sharedCut =
                    live->unwritten(DocumentLayoutKey::of(doc), origin, boxes, live->durationMs(), ink->fontSize);
                EXPECT_TRUE(sharedCut == freshCut) << "word " << i << ", frame " << frame;
                cutFrames += freshCut.isEmpty() ? 0 : 1;
            }
        }
        EXPECT_GT(writingFrames, words.size()) << "the text was seldom being written";
        // The quill hides what its pen has not reached: its frames cut edges.
        if (std::string(c.design) == "warm") {
            EXPECT_GT(cutFrames, 0);
        }
    }
}

// A frame of the ink repaints only the part of its picture that moves and keeps the rest: at
// every moment of a sentence streaming in word by word, the window looks as it does once every
// ink layer is painted whole again (a part kept that should have moved shows as a difference).
// In a narrow column whose text came at once the writing runs ahead of the cell's growth, under
// its bottom edge, where nothing is painted until the cell uncovers it, line by line, while the
// words that follow are written.
TEST(LiveTextWindow, TheInkRepaintsWhatMovesAndLooksAsAWholeRepaintDoes) {
    struct Case {
        const char* name;
        const char* design;
        const char* language;
        QString text;
        QSize size = {900, 520};
        int framesPerWord = 4;
        int burst = 1;  // words in the first text
    };
    const Case cases[] = {
        {"Lintra_2026-en", "Lintra_2026", "en", kLong},
        {"warm-en", "warm", "en", kLong},
        {"synth-en", "synth", "en", kLong},
        {"warm-ar", "warm", "ar", kLongAr},
        {"warm-en-narrow", "warm", "en",
         kLong + QStringLiteral(" and the gulls followed them all the way to the pier where the old men sat mending their "
                                "nets in the sun until the evening came"),
         {400, 520}, 8, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InkedScene s(QString::fromLatin1(c.design), c.size, QString::fromLatin1(c.language));
        ConversationScene& scene = *s.scene;
        Session& room = scene.room();
        const std::int64_t ts = room.createdAt() + 10;
        const QStringList words = c.text.split(QLatin1Char(' '));
        // With a text at once, both columns speak: their rows take turns to grow.
        const QList<int> speakers = c.burst > 1 ? QList<int>{1, 2} : QList<int>{1};
        if (c.burst > 1) {
            for (int k : speakers) room.updateSource(k, words.front(), ts + k - 1);
            scene.settle(1000);
        }
        int compared = 0;
        for (int i = c.burst - 1; i < words.size(); ++i) {
            for (int k : speakers) room.updateSource(k, words.mid(0, i + 1).join(QLatin1Char(' ')), ts + k - 1);
            for (int frame = 0; frame < c.framesPerWord; ++frame) {
                scene.settle(16);
                const QImage kept = scene.view->grabWindow();
                int painters = 0;
                QList<QQuickItem*> todo{scene.view->contentItem()};
                while (!todo.isEmpty()) {
                    QQuickItem* item = todo.takeFirst();
                    if (item->objectName() == QLatin1String("live-ink-painter") && item->isVisible()) {
                        item->update();
                        ++painters;
                    }
                    todo << item->childItems();
                }
                if (painters == 0) continue;
                const QImage whole = scene.view->grabWindow();
                // A render of each case halfway through its sentence, while a word is written.
                if (i == (c.burst + words.size()) / 2 && frame == c.framesPerWord / 2) {
                    const QString dir = QStringLiteral(LINTRA_ARTEFACT_DIR);
                    QDir().mkpath(dir);
                    kept.save(dir + QStringLiteral("/repaint-%1.png").arg(QLatin1String(c.name)));
                }
                int differ = 0;
                QRect where;
                for (int y = 0; y < kept.height(); ++y)
                    for (int x = 0; x < kept.width(); ++x)
                        if (kept.pixel(x, y) != whole.pixel(x, y)) {
                            ++differ;
                            where |= QRect(x, y, 1, 1);
                        }
                ASSERT_EQ(differ, 0) << "word " << i << ", frame " << frame << ": pixels differ within (" << where.x() << ", "
                                     << where.y() << ") " << where.width() << " x " << where.height();
                ++compared;
            }
        }
        // More than a quarter of the frames compared, while strokes were in flight.
        EXPECT_GT(4 * compared, (words.size() - c.burst + 1) * c.framesPerWord) << "the text was seldom being written";
    }
}

// The ink's pictures and textures are kept from frame to frame, and where the scene graph draws
// with OpenGL only their repainted parts are written into the textures. Mid-sentence, the window
// looks the same drawn from those kept textures as drawn from new ones: after it was hidden and
// shown again, and after its scene graph was let go and made again (the layers' nodes and
// textures then made anew), and the frames after that, drawn from the textures handed over
// then, look as a whole repaint does.
TEST(LiveTextWindow, TheInksKeptTexturesLookAsNewOnesThroughHideShowAndALostSceneGraph) {
    using Case = InkCase;
    const Case cases[] = {
        {"warm", "en", kLong},
        {"synth", "en", kLong},
        {"warm", "ar", kLongAr},
    };
    auto differing = [](const QImage& a, const QImage& b) {
        if (a.size() != b.size()) return -1;
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x) n += a.pixel(x, y) != b.pixel(x, y);
        return n;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.design) + "-" + c.language);
        InkedScene s(QString::fromLatin1(c.design), {900, 520}, QString::fromLatin1(c.language));
        ConversationScene& scene = *s.scene;
        QQuickView& view = *scene.view;
        const bool programs = LiveInkShading::runsPrograms(&view);
        const bool threadedLoop = programs && qgetenv("QSG_RENDER_LOOP") != "basic";
        Session& room = scene.room();
        const std::int64_t ts = room.createdAt() + 10;
        const QStringList words = c.text.split(QLatin1Char(' '));
        room.updateSource(1, words.front(), ts);
        scene.settle(1000);
        LiveText* live = s.liveOf(scene.idAt(1, ts));
        ASSERT_NE(live, nullptr);
        const int inPlaceBefore = LiveInkPainter::partsWrittenInPlace();
        int checked = 0;
        for (int i = 1; i < words.size(); ++i) {
            room.updateSource(1, words.mid(0, i + 1).join(QLatin1Char(' ')), ts);
            for (int frame = 0; frame < 3; ++frame) {
                scene.settle(16);
                const QImage kept = view.grabWindow();
                if (!live->writing() || i % 4 != 2 || frame != 1) continue;
                SCOPED_TRACE("word " + std::to_string(i));
                // Hidden and shown; then with its scene graph let go when hidden, and made again.
                for (bool lost : {false, true}) {
                    const std::int64_t at = live->elapsedUs();
                    view.setPersistentSceneGraph(!lost);
                    view.setPersistentGraphics(!lost);
                    view.hide();
                    QCoreApplication::processEvents();
                    view.show();
                    ASSERT_TRUE(QTest::qWaitForWindowExposed(&view));
                    const QImage again = view.grabWindow();
                    const char* what = lost ? "after the scene graph was lost" : "after hide and show";
                    ASSERT_EQ(live->elapsedUs(), at);
                    if (!lost || !threadedLoop) {
                        EXPECT_EQ(differing(kept, again), 0) << what;
                        continue;
                    }
                    // The threaded render loop draws a scene graph made again a little otherwise
                    // (the same before the ink kept its textures): there the frame is weighed
                    // against a whole repaint of the ink.
                    for (QQuickItem* card : scene.cards())
                        if (QQuickItem* painter = findItem(card, QStringLiteral("live-ink-painter")); painter && painter->isVisible())
                            painter->update();
                    EXPECT_EQ(differing(again, view.grabWindow()), 0) << what;
                }
                view.setPersistentSceneGraph(true);
                view.setPersistentGraphics(true);
                // The next frames, from the textures handed over, look as a whole repaint does.
                scene.settle(16);
                const QImage next = view.grabWindow();
                for (QQuickItem* card : scene.cards())
                    if (QQuickItem* painter = findItem(card, QStringLiteral("live-ink-painter")); painter && painter->isVisible())
                        painter->update();
                EXPECT_EQ(differing(next, view.grabWindow()), 0) << "the frame after";
                ++checked;
            }
        }
        EXPECT_GT(checked, 2) << "the text was seldom being written";
        // Where the scene graph draws with OpenGL, the parts painted again went in place.
        if (programs) {
            EXPECT_GT(LiveInkPainter::partsWrittenInPlace(), inPlaceBefore);
        } else {
            EXPECT_EQ(LiveInkPainter::partsWrittenInPlace(), inPlaceBefore);
        }
    }
}

TEST(LiveTextWindow, AGrowingLiveRowKeepsTheListAtItsBottom) {
    InkedScene s(QStringLiteral("warm"), {700, 420});
    ConversationScene& scene = *s.scene;
    Session& room = scene.room();
    for (int i = 0; i < 20; ++i)
        scene.utterance(1 + i % 2, room.createdAt() + 10 + i * 10, QStringLiteral("Earlier line %1").arg(i));
    scene.settle(3000);
    auto* list = scene.find(QStringLiteral("conversation-list"));
    ASSERT_NE(list, nullptr);
    auto atBottom = [&] {
        const double contentY = list->property("contentY").toDouble();
        const double originY = list->property("originY").toDouble();
        const double contentHeight = list->property("contentHeight").toDouble();
        const double bottom = list->property("bottomMargin").toDouble();
        return std::abs(contentY + list->height() - (originY + contentHeight + bottom));
    };
    ASSERT_LT(atBottom(), 1.0);

    const std::int64_t ts = room.createdAt() + 1000;
    room.updateSource(1, QStringLiteral("A new"), ts);
    scene.settle(800);
    const QString id = scene.idAt(1, ts);
    LiveText* live = s.liveOf(id);
    ASSERT_NE(live, nullptr);
    EXPECT_TRUE(live->live());
    const double oneLine = live->height();
    room.updateSource(1, kLong + QStringLiteral(" and the gulls followed them all the way to the pier"), ts);
    // The cell grows a line at a time, and the list stays at its bottom on every frame.
    bool sawPartial = false;
    double worst = 0;
    for (int i = 0; i < 500 && !(i > 20 && live->height() == live->contentHeight()); ++i) {
        scene.settle(16);
        sawPartial = sawPartial || (live->height() > oneLine && live->height() < live->contentHeight());
        worst = std::max(worst, atBottom());
    }
    scene.settle(200);
    EXPECT_TRUE(sawPartial);
    EXPECT_EQ(live->height(), live->contentHeight());
    EXPECT_GT(live->height(), 2.5 * oneLine);
    EXPECT_LT(worst, 1.0) << "the growing row left the bottom";
    scene.savePng(QStringLiteral("growing-row-at-bottom.png"));
}

// A card the list uses again for another row starts on that row's cell as a new card does:
// scrolled back to, texts written in long ago show settled (an old card would write its new text
// in as an edit), and the cell stands at its text's height.
TEST(LiveTextWindow, ACardUsedAgainStartsOnItsNewCellAsANewCardDoes) {
    InkedScene s(QStringLiteral("warm"), {700, 420});
    ConversationScene& scene = *s.scene;
    Session& room = scene.room();
    for (int i = 0; i < 40; ++i)
        scene.utterance(1 + i % 2, room.createdAt() + 10 + i * 10, QStringLiteral("Earlier line %1 ").arg(i).repeated(1 + i % 3));
    scene.settle(4000);
    auto* list = scene.find(QStringLiteral("conversation-list"));
    ASSERT_NE(list, nullptr);
    QHash<QQuickItem*, QObject*> before;
    for (QQuickItem* card : scene.cards()) before.insert(card, card->property("cell").value<QObject*>());
    int reused = 0;
    // Back up the list a little at a time: the rows leaving at the bottom come back at the top.
    for (int step = 0; step < 40; ++step) {
        list->setProperty("contentY", list->property("contentY").toDouble() - 60);
        scene.settle(16);
        for (QQuickItem* card : scene.cards()) {
            if (!card->isVisible() || card->parentItem()->parentItem()->property("pooled").toBool()) continue;
            QObject* cell = card->property("cell").value<QObject*>();
            if (!before.contains(card) || before.value(card) == cell) continue;
            before.insert(card, cell);
            ++reused;
            SCOPED_TRACE(card->objectName().toStdString());
            auto* live = card->findChild<LiveText*>();
            ASSERT_NE(live, nullptr);
            EXPECT_FALSE(live->writing()) << "an old text was written in again";
            EXPECT_TRUE(live->decor().empty());
            EXPECT_EQ(live->height(), live->contentHeight());
        }
    }
    EXPECT_GT(reused, 0) << "no card was used again";
}

TEST(LiveTextWindow, WithReducedMotionTheTextShowsSettledAndHeightsJump) {
    InkedScene s(QStringLiteral("warm"), {700, 420});
    ConversationScene& scene = *s.scene;
    Session& room = scene.room();
    auto* pace = qobject_cast<LinePaceScope*>(scene.find(QStringLiteral("conversation-pace")));
    ASSERT_NE(pace, nullptr);
    EXPECT_TRUE(pace->motion());
    EXPECT_TRUE(pace->keepsLine());

    // Switched on while a stroke is in flight: the text settles on the next frame.
    const std::int64_t first = room.createdAt() + 10;
    room.updateSource(1, QStringLiteral("The harbour"), first);
    scene.settle(1500);
    LiveText* early = s.liveOf(scene.idAt(1, first));
    ASSERT_NE(early, nullptr);
    room.updateSource(1, kLong, first);
    for (int i = 0; i < 10 && !early->writing(); ++i) scene.settle(16);
    ASSERT_TRUE(early->writing());
    scene.desktopMotion->set(true);
    scene.settle(16);
    EXPECT_FALSE(early->writing());
    EXPECT_TRUE(early->decor().empty());
    EXPECT_EQ(early->height(), early->contentHeight());
    EXPECT_FALSE(pace->motion());
    EXPECT_FALSE(pace->keepsLine()) << "no blank line is kept without motion";
    scene.settle(1000);
    EXPECT_DOUBLE_EQ(pace->slackExtent(), 0);

    // A new row and its growing text: full height at once, nothing written in, no frame ticks.
    const int ticked = s.clock()->framesTicked();
    const std::int64_t ts = room.createdAt() + 1000;
    room.updateSource(1, QStringLiteral("A new"), ts);
    LiveText* live = nullptr;
    for (int i = 0; i < 10 && !live; ++i) {
        scene.settle(16);
        live = s.liveOf(scene.idAt(1, ts));
    }
    ASSERT_NE(live, nullptr);
    EXPECT_FALSE(live->moving());
    auto* row = scene.find(QStringLiteral("msgrow-%1").arg(ts));
    ASSERT_NE(row, nullptr);
    EXPECT_GT(row->height(), 0) << "the row does not open from zero";
    room.updateSource(1, kLong + QStringLiteral(" and the gulls followed them all the way to the pier"), ts);
    for (int i = 0; i < 20; ++i) {
        scene.settle(16);
        EXPECT_FALSE(live->writing());
        EXPECT_EQ(live->height(), live->contentHeight()) << "frame " << i;
        const std::vector<LiveRun> runs = live->runs();
        ASSERT_EQ(runs.size(), 1u);
        EXPECT_EQ(runs.front().alpha, 1.0);
    }
    EXPECT_GT(live->height(), 2.5 * live->lineHeight());
    EXPECT_EQ(s.clock()->framesTicked(), ticked) << "nothing animates";
    scene.savePng(QStringLiteral("reduced-motion-settled.png"));

    // Motion back: the next append is written in again.
    scene.desktopMotion->set(false);
    scene.settle(16);
    EXPECT_TRUE(live->moving());
    room.updateSource(1, kLong + QStringLiteral(" and the gulls followed them all the way to the pier, crying"), ts);
    bool sawWriting = false;
    for (int i = 0; i < 20; ++i) {
        scene.settle(16);
        sawWriting = sawWriting || live->writing();
    }
    EXPECT_TRUE(sawWriting);
}

// The window's clock steps in the animation clock's frames, once each: a step of its own between
// them (the room's scheduler runs in 4 ms steps here) would ask for a second frame in each display
// frame beside the one that draws the window's animations.
TEST(LiveTextWindow, TheFrameClockStepsInTheAnimationClocksFrames) {
    InkedScene s(QStringLiteral("warm"));
    ConversationScene& scene = *s.scene;
    WindowFrameClock* clock = s.clock();
    ASSERT_TRUE(clock->engineAlive());
    bool inAnimationFrame = false;
    int ticks = 0, ticksBetween = 0;
    FrameTicker ticker(*clock, [&](std::int64_t) {
        ++ticks;
        if (!inAnimationFrame) ++ticksBetween;
    });
    ticker.start();
    const int frames = 60;
    for (int f = 0; f < frames; ++f) {
        for (int i = 0; i < 4; ++i) {
            scene.rig.sched.advance(4);
            QCoreApplication::processEvents();
        }
        inAnimationFrame = true;
        s.driver.step(16);
        inAnimationFrame = false;
        QCoreApplication::processEvents();
    }
    EXPECT_EQ(ticksBetween, 0) << "the clock stepped between the animation clock's frames";
    EXPECT_EQ(ticks, frames);

    // An animation clock that stops (no display frames): the room's scheduler steps the clock after
    // two frames' length, then a frame's length apart, so the writing still moves in virtual time.
    ticks = 0;
    for (int i = 0; i < 64; ++i) {
        scene.rig.sched.advance(4);
        QCoreApplication::processEvents();
    }
    EXPECT_GE(ticks, 14);
    EXPECT_LE(ticks, 15);
    ticker.stop();
    ticks = 0;
    scene.settle(500);
    EXPECT_EQ(ticks, 0);
}

TEST(LiveTextWindow, AnIdleRoomOverTenSecondsDrawsNoFrame) {
    InkedScene s(QStringLiteral("warm"));
    ConversationScene& scene = *s.scene;
    Session& room = scene.room();
    const std::int64_t ts = room.createdAt() + 10;
    scene.utterance(1, ts, QStringLiteral("Settled text"));
    scene.settle(3000);
    scene.drawPendingFrame();
    int frames = 0;
    QObject::connect(scene.view.get(), &QQuickWindow::frameSwapped, [&] { ++frames; });
    const int ticked = s.clock()->framesTicked();
    scene.settle(10'000);
    EXPECT_EQ(frames, 0);
    EXPECT_EQ(s.clock()->framesTicked(), ticked) << "the frame clock ticks while nothing moves";
}

// A cell still being produced shows its mark for as long as it is (the captured speech here,
// waiting for its polish): the mark moves in steps, a frame per step.
TEST(LiveTextWindow, AProgressMarkDrawsAFramePerStep) {
    InkedScene s(QStringLiteral("warm"));
    ConversationScene& scene = *s.scene;
    Session& room = scene.room();
    const std::int64_t ts = room.createdAt() + 10;
    room.updateSource(1, QStringLiteral("The harbour was quiet"), ts);
    scene.settle(3000);  // written in and grown: only the mark still moves
    QQuickItem* mark = findItem(scene.card(scene.idAt(1, ts)), QStringLiteral("cell-progress-sparkle"));
    ASSERT_NE(mark, nullptr);
    QObject* pulse = findItem(mark, QStringLiteral("cell-progress-pulse"));
    ASSERT_NE(pulse, nullptr);
    // What the mark draws: its glyph's scale and opacity.
    QQuickItem* glyph = nullptr;
    for (QQuickItem* child : mark->childItems())
        if (child->isVisible() && child != pulse) glyph = child;
    ASSERT_NE(glyph, nullptr);
    auto lookOf = [&] { return std::make_pair(glyph->scale(), glyph->opacity()); };
    int changes = 0;
    std::set<double> moments;
    for (int i = 0, steps = 1700 / 16; i < steps; ++i) {
        const auto before = lookOf();
        scene.settle(16);
        if (lookOf() != before) ++changes;
        moments.insert(pulse->property("sparkleMs").toDouble());
    }
    // 1.7 s at 100 ms a step: the look changes seventeen times (a frame each), not at each of the
    // 106 display frames, and goes through every moment of the cycle.
    EXPECT_GE(changes, 16);
    EXPECT_LE(changes, 17);
    EXPECT_EQ(moments.size(), 17u);
}

}  // namespace
}  // namespace lintra::test
