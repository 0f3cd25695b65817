// What live text costs. First, one reaction to a new text (an appended word, and an edit in the
// middle) for texts of 100, 1 000 and 5 000 code units, against a 16.7 ms frame. Then the frame
// time (median, p99) of eight columns writing a word each every 50 ms in an inked design, beside
// an empty window of the same size drawn whole, as ratios; each step is one frame of the window,
// drawn as on screen, and the same room settled and drawn whole (what a frame costs this renderer
// with nothing moving). Offscreen on the software renderer unless LINTRA_BENCH_DISPLAY is set: then
// on the display and renderer the environment gives (an X server with OpenGL, say), the frames
// still drawn one at a time on the window's own thread.
// Every 40 frames all eight columns start a new utterance at once: the frames where those eight
// rows (and their 64 cells) appear together are timed apart, and the room writes on past the
// frames asked for until at least 40 of them are timed (a p99 of a handful is their maximum).
// With LINTRA_BENCH_SPLIT both kinds of frame are also split into their phases, and the p99 of
// each kind's own work before the swap (events, polish and sync) is given.

#include "app/design/theme/theme_selection.h"
#include "app/features/live_text/live_text_state.h"
#include "bench/frame_times.h"
#include "bench/window_frames.h"
#include "tests/app/features/conversation/conversation_scene.h"

#include <QElapsedTimer>
#include <QThread>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdio>
#include <map>
#include <string>
#include <unordered_set>
#include <vector>

Q_IMPORT_QML_PLUGIN(Lintra_ConversationPlugin)

// Qt's object hooks (the table its debugging tools read): with LINTRA_BENCH_SPLIT set, the frames
// where rows appear are listed one by one, split into their phases, with the objects each built.
extern "C" Q_DECL_IMPORT quintptr qtHookData[];

namespace {

enum { kAddObjectHook = 3, kRemoveObjectHook = 4 };
bool gCounting = false;
std::unordered_set<QObject*> gBuilt;
// The hooks run in whichever thread makes or ends an object: only the interface thread's count
// (a font worker's would race on the set).
bool onInterfaceThread() { return QCoreApplication::instance() && QThread::currentThread() == QCoreApplication::instance()->thread(); }
void objectAdded(QObject* o) {
    if (gCounting && onInterfaceThread()) gBuilt.insert(o);
}
void objectRemoved(QObject* o) {
    if (onInterfaceThread()) gBuilt.erase(o);
}

using lintra::bench::summarise;
using lintra::bench::Times;

QString wordsOf(int units) {
    static const QStringList words{"harbour", "quiet", "boats", "silver", "nets", "morning", "gulls", "pier"};
    QString out;
    for (int i = 0; out.size() < units; ++i) out += words[i % words.size()] + QLatin1Char(' ');
    out.truncate(units);
    return out;
}

// Microseconds of one reaction, median over `runs`.
double reactionUs(int units, bool edit, int runs) {
    using namespace lintra;
    std::vector<double> us;
    for (int r = 0; r < runs; ++r) {
        ManualFrameSource frames;
        LiveTextState state(frames, [] { return std::int64_t(0); });
        LiveTextInputs in;
        in.text = wordsOf(units);
        in.ink = LiveInk{TranscriptInk::quill, Qt::white, 18, true};
        in.words = InkWords{};
        in.animateAppend = in.animateEdits = true;
        state.begin(in, true);
        LiveTextInputs next = in;
        if (edit)
            next.text.replace(units / 2, 5, QStringLiteral("revised"));
        else
            next.text += QStringLiteral(" streamed");
        QElapsedTimer t;
        t.start();
        state.update(next, true);
        const auto runsOut = state.runs();
        const auto decor = state.decor(true);
        us.push_back(double(t.nsecsElapsed()) / 1e3);
        if (runsOut.empty() && decor.size() > 1000) std::printf(" ");
    }
    return summarise(us).median;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace lintra;
    using namespace lintra::test;
    const lintra::bench::FrameBench bench(argc, argv);
    int collected = 0;
    const int frames = argc > 1 ? std::max(10, std::atoi(argv[1])) : 200;
    constexpr double kFrameUs = 16'700;
    constexpr std::size_t kAppearingFrames = 40;

    std::printf("live text: one reaction (diff, strokes, runs, decoration entries), median of 200\n");
    for (int units : {100, 1000, 5000}) {
        const double append = reactionUs(units, false, 200), edit = reactionUs(units, true, 200);
        std::printf("  %5d units   append %8.1f us (%.4f of a frame)   edit %8.1f us (%.4f of a frame)\n", units, append,
                    append / kFrameUs, edit, edit / kFrameUs);
    }

    const QSize size(1920, 1080);
    std::vector<double> writing, appearing, still;
    // With LINTRA_BENCH_SPLIT, each writing frame's phases: events and the room's step, polish,
    // sync, render, and the rest (the swap).
    struct Phases {
        int frame = 0;
        double all = 0, events = 0, polish = 0, sync = 0, render = 0, swap = 0;
    };
    std::vector<Phases> writingPhases, appearingPhases, stillPhases;
    QString renderer;
    {
        Settings s = speechSettings({{"en", false}, {"de", false}, {"fr", false}, {"es", false},
                                     {"it", false}, {"pt", false}, {"nl", false}, {"sv", false}});
        s.designTheme = QStringLiteral("warm");
        s.transcriptionAnimation = true;
        s.transcriptionAnimationUnit = QStringLiteral("Word");
        SteppedAnimationDriver driver;
        driver.install();
        {
            ConversationScene scene(s, size, AppRuntimeRole::primary, &driver);
            auto& selection = scene.rig.c.read(themeSelectionProvider);
            ThemeSelection next = selection.state();
            next.design = s.designTheme;
            selection.select(next);
            Session& room = scene.room();
            const QList<int> ids = room.getColumnIds();
            std::vector<std::int64_t> stamps(size_t(ids.size()));
            std::vector<QString> texts(ids.size());
            scene.settle(100);
            lintra::bench::WindowFrames window(*scene.view);
            for (int i = 0; i < 5; ++i) window.draw();
            const int collectedBefore = bench.collections.count();
            const bool split = qEnvironmentVariableIsSet("LINTRA_BENCH_SPLIT");
            QElapsedTimer clock;
            clock.start();
            double beforeSync = 0, afterSync = 0, afterRender = 0;
            if (split) {
                QObject::connect(scene.view.get(), &QQuickWindow::beforeSynchronizing, [&] { beforeSync = clock.nsecsElapsed() / 1e6; });
                QObject::connect(scene.view.get(), &QQuickWindow::afterSynchronizing, [&] { afterSync = clock.nsecsElapsed() / 1e6; });
                QObject::connect(scene.view.get(), &QQuickWindow::afterRendering, [&] { afterRender = clock.nsecsElapsed() / 1e6; });
                qtHookData[kAddObjectHook] = reinterpret_cast<quintptr>(&objectAdded);
                qtHookData[kRemoveObjectHook] = reinterpret_cast<quintptr>(&objectRemoved);
                std::printf("appearing frames: ms in all; events; polish; sync; render; objects built and kept; script heap collections\n");
            }
            for (int f = 0; f < frames || appearing.size() < kAppearingFrames; ++f) {
                gBuilt.clear();
                gCounting = split;
                const int collectionsBefore = bench.collections.count();
                const double start = clock.nsecsElapsed() / 1e6;
                double drawAt = start;
                QElapsedTimer t;
                t.start();
                const int rowsBefore = scene.model()->rowCount();
                const bool fresh = f % 40 == 0;
                if (fresh)
                    for (int k = 0; k < ids.size(); ++k) {
                        stamps[size_t(k)] = room.createdAt() + 100 + f * 1000 + k * 10;
                        texts[size_t(k)].clear();
                    }
                // Every 50 ms (three frames) each column's own utterance gains a word.
                if (f % 3 == 0 || fresh)
                    for (int k = 0; k < ids.size(); ++k) {
                        texts[size_t(k)] += QStringLiteral("word%1 ").arg(f);
                        room.updateSource(ids[k], texts[size_t(k)], stamps[size_t(k)]);
                    }
                // One 16 ms step of the animations and the room's clock, then the window's frame.
                QCoreApplication::processEvents();
                driver.step(16);
                scene.rig.sched.advance(16);
                QCoreApplication::processEvents();
                drawAt = clock.nsecsElapsed() / 1e6;
                window.draw();
                gCounting = false;
                // The room publishes the new utterances a few frames later: the frame that shows
                // them is the one whose list gained rows.
                const bool appeared = scene.model()->rowCount() > rowsBefore;
                (appeared ? appearing : writing).push_back(double(t.nsecsElapsed()) / 1e6);
                if (split && !appeared) {
                    const double end = clock.nsecsElapsed() / 1e6;
                    writingPhases.push_back({f, writing.back(), drawAt - start, beforeSync - drawAt, afterSync - beforeSync,
                                             afterRender - afterSync, end - afterRender});
                }
                if (split && appeared) {
                    appearingPhases.push_back({f, appearing.back(), drawAt - start, beforeSync - drawAt, afterSync - beforeSync,
                                               afterRender - afterSync, clock.nsecsElapsed() / 1e6 - afterRender});
                    std::printf("  frame %4d %7.3f  %6.3f %6.3f %6.3f %6.3f  %zu  %d\n", f, appearing.back(), drawAt - start,
                                beforeSync - drawAt, afterSync - beforeSync, afterRender - afterSync, gBuilt.size(),
                                bench.collections.count() - collectionsBefore);
                    if (appearing.size() == 1) {
                        std::map<std::string, int> kinds;
                        for (QObject* o : gBuilt) ++kinds[o->metaObject()->className()];
                        std::vector<std::pair<int, std::string>> byCount;
                        for (const auto& [name, n] : kinds) byCount.emplace_back(n, name);
                        std::sort(byCount.rbegin(), byCount.rend());
                        for (const auto& [n, name] : byCount) std::printf("      %5d %s\n", n, name.c_str());
                    }
                }
            }
            qtHookData[kAddObjectHook] = 0;
            qtHookData[kRemoveObjectHook] = 0;
            collected = bench.collections.count() - collectedBefore;
            std::printf("rows %d, cards built %d, %d frames drawn\n", scene.model()->rowCount(), scene.model()->cardsBuilt(),
                        window.drawn());
            // The same room once its writing has settled, drawn whole at every frame: the floor a
            // writing frame stands on with this renderer (on OpenGL every frame is drawn whole).
            for (int i = 0; i < 300; ++i) {
                QCoreApplication::processEvents();
                driver.step(16);
                scene.rig.sched.advance(16);
                QCoreApplication::processEvents();
                window.draw();
            }
            const QColor colour = scene.view->color();
            const QColor nudged = colour.lightness() > 127 ? colour.darker(101) : colour.lighter(101);
            for (int f = 0; f < frames; ++f) {
                QElapsedTimer t;
                t.start();
                QCoreApplication::processEvents();
                // A step of the room's clock as on screen: while any of its tickers runs, the
                // window's frames wait for the clock's steps, and one asked for between them is
                // held (then no frame is drawn, and no phase is timed).
                driver.step(16);
                scene.rig.sched.advance(16);
                const double start = clock.nsecsElapsed() / 1e6;
                beforeSync = afterSync = afterRender = start;
                scene.view->setColor(f % 2 ? colour : nudged);
                window.draw();
                still.push_back(double(t.nsecsElapsed()) / 1e6);
                if (split)
                    stillPhases.push_back({f, still.back(), 0, beforeSync - start, afterSync - beforeSync,
                                           afterRender - afterSync, clock.nsecsElapsed() / 1e6 - afterRender});
            }
            const auto api = scene.view->rendererInterface()->graphicsApi();
            renderer = api == QSGRendererInterface::Software ? QStringLiteral("software")
                       : api == QSGRendererInterface::OpenGL ? QStringLiteral("OpenGL")
                                                             : QStringLiteral("another renderer");
        }
        driver.uninstall();
    }
    const std::vector<double> empty = lintra::bench::emptyWindowFrames(size, frames);
    const Times w = summarise(writing), a = summarise(appearing), st = summarise(still), e = summarise(empty);
    std::printf("8 columns writing in ink, %dx%d on %s (%s), %d frames\n", size.width(), size.height(),
                qPrintable(QGuiApplication::platformName()), qPrintable(renderer), int(writing.size() + appearing.size()));
    std::printf("  writing frame median %8.3f ms   p99 %8.3f ms\n", w.median, w.p99);
    std::printf("  rows appear   median %8.3f ms   p99 %8.3f ms   (%zu frames with 8 new rows)\n", a.median, a.p99,
                appearing.size());
    std::printf("  still room    median %8.3f ms   p99 %8.3f ms   (settled, drawn whole)\n", st.median, st.p99);
    std::printf("  empty frame   median %8.3f ms   p99 %8.3f ms\n", e.median, e.p99);
    std::printf("  ratio         median %8.2f x    p99 %8.2f x\n", w.median / e.median, w.p99 / e.p99);
    std::printf("  script heap collections during the room's frames: %d\n", collected);
    auto byPhase = [](const char* name, const std::vector<Phases>& frames) {
        if (frames.empty()) return;
        auto of = [&](double Phases::*m) {
            std::vector<double> v;
            for (const Phases& p : frames) v.push_back(p.*m);
            return summarise(v);
        };
        std::printf("%s frames by phase, median / p99 ms: events %.3f / %.3f  polish %.3f / %.3f  sync %.3f / %.3f"
                    "  render %.3f / %.3f  swap %.3f / %.3f\n",
                    name, of(&Phases::events).median, of(&Phases::events).p99, of(&Phases::polish).median,
                    of(&Phases::polish).p99, of(&Phases::sync).median, of(&Phases::sync).p99, of(&Phases::render).median,
                    of(&Phases::render).p99, of(&Phases::swap).median, of(&Phases::swap).p99);
    };
    byPhase("writing", writingPhases);
    byPhase("rows-appear", appearingPhases);
    byPhase("still room", stillPhases);
    // What the application itself does before the swap (events, polish, sync): on llvmpipe the
    // drawing and the swap are the driver's.
    auto ownWork = [](const char* name, const std::vector<Phases>& frames) {
        if (frames.empty()) return;
        std::vector<double> v;
        for (const Phases& p : frames) v.push_back(p.events + p.polish + p.sync);
        const Times t = summarise(v);
        std::printf("%s frames' own work before the swap (events + polish + sync): median %.3f ms  p99 %.3f ms  (%zu frames)\n",
                    name, t.median, t.p99, v.size());
    };
    ownWork("writing", writingPhases);
    ownWork("rows-appear", appearingPhases);
    if (!writingPhases.empty()) {
        std::vector<Phases> worst = writingPhases;
        std::sort(worst.begin(), worst.end(), [](const Phases& a, const Phases& b) { return a.all > b.all; });
        worst.resize(std::min<std::size_t>(worst.size(), 10));
        std::printf("the 10 slowest writing frames: frame (mod 40, mod 3) ms in all; events; polish; sync; render; swap\n");
        for (const Phases& p : worst)
            std::printf("  frame %4d (%2d, %d) %7.3f  %6.3f %6.3f %6.3f %6.3f %6.3f\n", p.frame, p.frame % 40, p.frame % 3,
                        p.all, p.events, p.polish, p.sync, p.render, p.swap);
    }
    return 0;
}
