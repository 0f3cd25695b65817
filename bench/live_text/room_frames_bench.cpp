// The frames a room of 4 columns at 1280 × 800 draws while it streams and once it has settled, with
// the desktop's motion on and off, offscreen on the software renderer in virtual time: the frames
// drawn, those that repainted nothing, and the ticks of the animation clock (one a 16 ms display
// frame) beside them. The room's own clock runs in 4 ms steps between the ticks, each followed by
// a turn of the event loop, so a frame asked for between two ticks is drawn then, as a window
// drawing on request does. The software renderer is the one that says what a frame repainted (the
// region it flushed, in its log); on OpenGL every frame is drawn whole.
//
// usage: room_frames_bench

#include "tests/app/features/conversation/conversation_scene.h"

#include "app/design/theme/theme_selection.h"

#include <QLoggingCategory>
#include <QQuickItem>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <memory>

Q_IMPORT_QML_PLUGIN(Lintra_ConversationPlugin)

namespace {

using namespace lintra;
using namespace lintra::test;

// A window's update request is delivered on the next turn of the event loop rather than 5 ms of
// real time later, so the frames follow the virtual clock's steps (read once, at the first
// request); and the software renderer, whose log tells what a frame repainted.
const bool kPromptUpdates = [] {
    qputenv("QT_QPA_UPDATE_IDLE_TIME", "0");
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
    return true;
}();

// What each frame of the software renderer repainted, from its log.
struct FrameLedger {
    static inline FrameLedger* current = nullptr;
    static inline QtMessageHandler previous = nullptr;
    int frames = 0;
    int empty = 0;
    FrameLedger() {
        current = this;
        QLoggingCategory::setFilterRules(QStringLiteral("qt.scenegraph.softwarecontext.renderer.debug=true"));
        previous = qInstallMessageHandler(&FrameLedger::handle);
    }
    ~FrameLedger() {
        qInstallMessageHandler(previous);
        QLoggingCategory::setFilterRules(QStringLiteral("qt.scenegraph.softwarecontext.renderer.debug=false"));
        current = nullptr;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (current && message.startsWith(QLatin1String("render QRegion("))) {
            ++current->frames;
            const bool none = message.startsWith(QLatin1String("render QRegion(null)")) ||
                              message.startsWith(QLatin1String("render QRegion(empty)"));
            if (none) ++current->empty;
            return;
        }
        if (context.category && QByteArrayView(context.category).startsWith("qt.scenegraph.softwarecontext")) return;
        if (previous)
            previous(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(message));
    }
};

Settings roomSettings() {
    Settings s = fourColumnSettings();
    s.designTheme = QStringLiteral("warm");
    s.transcriptionAnimation = true;
    s.transcriptionAnimationUnit = QStringLiteral("Word");
    return s;
}

struct RoomFrames {
    SteppedAnimationDriver driver;
    std::unique_ptr<ConversationScene> scene;
    int ticks = 0;
    explicit RoomFrames(bool reducedMotion) {
        driver.install();
        scene = std::make_unique<ConversationScene>(roomSettings(), QSize(1280, 800), AppRuntimeRole::primary, &driver);
        scene->desktopMotion->set(reducedMotion);
        auto& selection = scene->rig.c.read(themeSelectionProvider);
        ThemeSelection next = selection.state();
        next.design = QStringLiteral("warm");
        selection.select(next);
        scene->settle(200);
    }
    ~RoomFrames() {
        scene.reset();
        driver.uninstall();
    }
    // One display frame of 16 ms: the room's clock runs in steps of 4 ms, each followed by a turn
    // of the event loop (a frame asked for in one is drawn then), then the animation clock ticks.
    void tick() {
        for (int i = 0; i < 4; ++i) {
            scene->rig.sched.advance(4);
            QCoreApplication::processEvents();
        }
        driver.step(16);
        ++ticks;
        QCoreApplication::processEvents();
    }
};

// Four columns take turns: each speaker's sentence grows a word every 100 ms, then lands its
// translations; then the room settles.
void run(bool reduced) {
    RoomFrames r(reduced);
    ConversationScene& scene = *r.scene;
    scene.fill(6);
    for (int i = 0; i < 120; ++i) r.tick();
    Session& room = scene.room();
    const QList<int> ids = room.getColumnIds();
    FrameLedger ledger;
    r.ticks = 0;
    const QStringList words{"the", "harbour", "was", "quiet", "this", "morning", "and", "the", "boats", "came", "in"};
    for (int sentence = 0; sentence < 4; ++sentence) {
        const int speaker = ids[sentence % ids.size()];
        const std::int64_t ts = room.createdAt() + 10'000 + sentence * 1000;
        QString text;
        for (int w = 0; w < words.size(); ++w) {
            text += (w ? QStringLiteral(" ") : QString()) + words[w];
            room.updateSource(speaker, text, ts);
            for (int k = 0; k < 6; ++k) r.tick();
        }
        scene.utterance(speaker, ts, text);
        for (int k = 0; k < 60; ++k) r.tick();
    }
    const int streamTicks = r.ticks, streamFrames = ledger.frames, streamEmpty = ledger.empty;
    for (int k = 0; k < 600; ++k) r.tick();  // settling
    const int settledFrames = ledger.frames;
    r.ticks = 0;
    for (int k = 0; k < 300; ++k) r.tick();
    std::printf("motion %s\n", reduced ? "off" : "on");
    std::printf("  streaming  %4d ticks  %4d frames (%.2f a tick)  %4d of them repainting nothing (%.0f %%)\n", streamTicks,
                streamFrames, double(streamFrames) / streamTicks, streamEmpty,
                streamFrames ? 100.0 * streamEmpty / streamFrames : 0.0);
    std::printf("  settled    %4d ticks  %4d frames\n", r.ticks, ledger.frames - settledFrames);
}

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    std::printf("room frames: 4 columns, 1280x800 offscreen (software), virtual time\n");
    run(true);
    run(false);
    return 0;
}
