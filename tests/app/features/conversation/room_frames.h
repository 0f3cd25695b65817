#pragma once
// A room of 4 columns at 1280 × 800 whose frames are counted, offscreen on the software renderer in
// virtual time: each frame drawn, whether it repainted anything (the region the renderer flushed,
// from its log), and the ticks of the animation clock (one a 16 ms display frame) beside them.
// The room's own clock runs in 4 ms steps between the ticks, each followed by a turn of the event
// loop, so a frame asked for between two ticks is drawn then, as a window drawing on request does.
// Only the software renderer says what a frame repainted; on OpenGL every frame is drawn whole.
// Include it in one translation unit of a program, before any window is made.

#include "tests/app/features/conversation/conversation_scene.h"

#include "app/design/theme/theme_selection.h"

#include <QLoggingCategory>

#include <cstdio>
#include <memory>

namespace lintra::test {

// A window's update request is delivered on the next turn of the event loop rather than 5 ms of
// real time later, so the frames follow the virtual clock's steps (read once, at the first
// request); and the software renderer, whose log tells what a frame repainted.
inline const bool kPromptUpdates = [] {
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
    // The area of the repainted regions' bounds, summed over the frames, in pixels.
    double area = 0;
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
    FrameLedger(const FrameLedger&) = delete;
    FrameLedger& operator=(const FrameLedger&) = delete;
    void reset() {
        frames = empty = 0;
        area = 0;
    }
    static void handle(QtMsgType type, const QMessageLogContext& context, const QString& message) {
        if (current && message.startsWith(QLatin1String("render QRegion("))) {
            ++current->frames;
            const bool none = message.startsWith(QLatin1String("render QRegion(null)")) ||
                              message.startsWith(QLatin1String("render QRegion(empty)"));
            if (none) ++current->empty;
            // "render QRegion(x,y wxh)", or "render QRegion(size=N, bounds=(x,y wxh) - [...])"
            if (!none) {
                qsizetype at = message.indexOf(QLatin1String("bounds=("));
                at = at >= 0 ? at + 8 : message.indexOf(QLatin1Char('(')) + 1;
                const QStringList size =
                    message.mid(at).section(QLatin1Char(')'), 0, 0).section(QLatin1Char(' '), 1, 1).split(QLatin1Char('x'));
                if (size.size() == 2) current->area += size[0].toDouble() * size[1].toDouble();
            }
            return;
        }
        if (context.category && QByteArrayView(context.category).startsWith("qt.scenegraph.softwarecontext")) return;
        if (previous)
            previous(type, context, message);
        else
            std::fprintf(stderr, "%s\n", qPrintable(message));
    }
};

inline Settings roomFramesSettings() {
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
        scene = std::make_unique<ConversationScene>(roomFramesSettings(), QSize(1280, 800), AppRuntimeRole::primary, &driver);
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
    RoomFrames(const RoomFrames&) = delete;
    RoomFrames& operator=(const RoomFrames&) = delete;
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
    void ticksFor(int n) {
        for (int i = 0; i < n; ++i) tick();
    }
};

}  // namespace lintra::test
