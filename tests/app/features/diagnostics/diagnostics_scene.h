/*
 * Puts one QML element into a real QQuickView and lets a test drive it by hand. The constructor
 * replaces three providers with fakes, starts the settings, attaches the gamepad binding and then
 * loads a generated Scene.qml. settle() moves the event loop, the animations and the virtual clock
 * forward together, and clicking, scrolling and saving go through it. Tests reach the fakes
 * through raw pointers that the container's factories fill, and find items on screen by name.
 */
#pragma once
// One diagnostics dialog in an offscreen window on the real settings holder, CUT router, input
// adapters and input monitor, with scripted controllers and keys, in virtual time; it keeps PNG
// renders of what it drew.

#include "app/design/qml/design_bridge.h"
#include "app/features/audio/cut_input/cut_input_providers.h"
#include "platform/gamepad/simulated_gamepads.h"
#include "tests/support/settings_state_support.h"
#include "tests/support/quick_test_support.h"

#include <QAnimationDriver>
#include <QDir>
#include <QFile>
#include <QQmlEngine>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QTest>

#include <functional>
#include <memory>

namespace lintra::test {

// The toolkit's key filter stand-in: tests type through it.
class ScriptedKeys final : public KeyEventSource {
public:
    void install(std::function<bool(const CutKeyEvent&)> h) override { handler = std::move(h); }
    void remove() override { handler = {}; }
    QSet<int> pressedLogicalKeys() const override { return pressed; }
    bool textInputFocused() const override { return false; }
    // The set of pressed keys changes before the handler runs, so a handler that asks
    // pressedLogicalKeys() sees the state after this event. Other phases leave the set alone.
    // Without an installed handler the result is false, as for a key nobody took.
    bool key(int logical, CutKeyPhase phase) {
        if (phase == CutKeyPhase::down) pressed.insert(logical);
        if (phase == CutKeyPhase::up) pressed.remove(logical);
        CutKeyEvent e;
        e.phase = phase;
        e.logicalKey = logical;
        e.physicalKey = logical;
        e.logicalKeyLabel = logicalKeyLabel(logical);
        return handler ? handler(e) : false;
    }
    std::function<bool(const CutKeyEvent&)> handler;
    QSet<int> pressed;
};

class CountingSplit final : public CutSplitPort {
public:
    // The coroutine has no point at which it waits, and a QCoro task starts at once, so the count
    // has already risen when the caller gets the task back.
    QCoro::Task<> forceSplitActiveSpeech() override {
        ++splits;
        co_return;
    }
    int splits = 0;
};

class DiagnosticsScene {
public:
    // Must stay the first member. Members are built in the order of declaration, so the
    // application exists before the settings engine and the view are made.
    struct AppFirst {
        AppFirst() { guiApp(); }
    } appFirst;
    SettingsEngine env;
    QTemporaryDir sceneDir;
    std::unique_ptr<QQuickView> view;
    SteppedAnimationDriver* animations;
    // These three do not own what they point to. The factories in the constructor set them and
    // hand the objects to the container, so they must not be used once env is disposed.
    SimulatedGamepads* pads = nullptr;
    ScriptedKeys* keys = nullptr;
    CountingSplit* split = nullptr;

    // `dialog`: the QML of the one element the scene shows; `before` runs on the engine before
    // the window is made (overrides).
    DiagnosticsScene(const QString& dialog, const QString& theme, SteppedAnimationDriver* driver,
                     const std::function<void(Container&)>& before = {}, QSize size = {900, 760})
        : animations(driver) {
        // The factories capture `this` and write to its members, so the scene has to stay at one
        // address while the container can still run them.
        env.c.overrideWith(gamepadLibraryProvider, [this](Container& c) -> std::unique_ptr<GamepadLibrary> {
            auto g = std::make_unique<SimulatedGamepads>(c.scheduler());
            pads = g.get();
            return g;
        });
        env.c.overrideWith(keyEventSourceProvider, [this](Container&) -> std::unique_ptr<KeyEventSource> {
            auto k = std::make_unique<ScriptedKeys>();
            keys = k.get();
            return k;
        });
        env.c.overrideWith(cutSplitPortProvider, [this](Container&) -> std::unique_ptr<CutSplitPort> {
            auto s = std::make_unique<CountingSplit>();
            split = s.get();
            return s;
        });
        // Runs after the overrides above and before the settings start, so a test can set its own
        // providers before the scene reads any of them.
        if (before) before(env.c);
        Settings s = withLiveColumns(2);
        s.theme = theme;
        env.startWith(s);
        env.started();
        env.c.read(themeSelectionProvider).select(ThemeSelection{theme, DesignTheme::fallbackId});
        env.c.read(gamepadFeatureBindingProvider).attach();
        // Virtual time stands still unless it is advanced; this gives work scheduled by the start
        // and the attach a chance to run before the view is built.
        env.sched.advance(10);

        view = std::make_unique<QQuickView>();
        attachDesignEngine(*view->engine(), env.c);
        view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
        QFile scene(sceneDir.filePath(QStringLiteral("Scene.qml")));
        EXPECT_TRUE(scene.open(QIODevice::WriteOnly));
        // A bare type name is the dialog; anything else is the scene's content as written.
        const QString element = dialog.contains(u'{') ? dialog : dialog + QStringLiteral(" { objectName: \"dialog\" }");
        scene.write(QStringLiteral("import QtQuick\nimport Lintra.Design\nimport Lintra.Diagnostics\n"
                                   "Rectangle {\n    color: Design.windowBackground\n    %1\n}\n")
                        .arg(element)
                        .toUtf8());
        // Closing flushes the buffered text, so the view below loads a complete file.
        scene.close();
        view->setSource(QUrl::fromLocalFile(scene.fileName()));
        // QML errors are reported with ADD_FAILURE because a constructor cannot use the ASSERT
        // macros, which return from the function.
        if (view->status() == QQuickView::Error)
            for (const auto& e : view->errors()) ADD_FAILURE() << e.toString().toStdString();
        view->show();
        settle(50);
    }
    ~DiagnosticsScene() {
        // The view's engine works on the container, so the view has to go before env is disposed.
        // The order of the members alone would not do this, since dispose() already runs in this
        // body.
        view.reset();
        env.dispose();
    }

    // Runs the loop, the animations and the engine's time in frames of 16 ms.
    void settle(int ms, const std::function<void()>& perFrame = {}) {
        // The loop runs one frame past the requested time, but the scheduler gets exactly `ms`.
        // For 50 it steps the animations five times and advances the clock by 16, 16, 16, 2 and 0.
        // settle(0) is one animation frame with no engine time.
        for (int done = 0;; done += 16) {
            QCoreApplication::processEvents();
            animations->step(16);
            env.sched.advance(std::min(16, std::max(ms - done, 0)));
            if (perFrame) perFrame();
            QCoreApplication::processEvents();
            if (done >= ms) break;
        }
    }
    QQuickItem* find(const QString& name) const {
        if (QQuickItem* hit = findItem(view->contentItem(), name)) return hit;
        // Dialogs live in the window's overlay.
        for (QQuickItem* child : view->contentItem()->childItems())
            if (QQuickItem* hit = findItem(child, name)) return hit;
        return nullptr;
    }
    QObject* dialog() const { return view->rootObject()->findChild<QObject*>(QStringLiteral("dialog")); }
    template <typename T>
    T* model() const {
        // Gives null when the property holds no object of type T, so tests check the result before
        // they use it.
        return dialog()->property("model").value<T*>();
    }
    QString text(const QString& name) const {
        QQuickItem* i = find(name);
        // A missing item yields a marker with its name, so a failed text comparison says which
        // item was not found.
        return i ? i->property("text").toString() : QStringLiteral("<missing %1>").arg(name);
    }
    bool shown(const QString& name) const {
        QQuickItem* i = find(name);
        // isVisible() already takes hidden parents into account; the opacity is the item's own, so
        // a faded parent is not noticed here.
        return i && i->isVisible() && i->opacity() > 0;
    }
    // Grabbing the window forces a full render pass, which brings pending layout up to date before
    // positions are read.
    void render() {
        (void)view->grabWindow();
        settle(0);
    }
    void click(const QString& name) {
        render();
        QQuickItem* i = find(name);
        // ASSERT leaves only this helper, and the calling test goes on after the failure.
        ASSERT_NE(i, nullptr) << name.toStdString();
        reveal(i);
        // Computed after reveal(), because scrolling changes where the item lies in the window.
        const QPoint at = i->mapToScene(QPointF(i->width() / 2, i->height() / 2)).toPoint();
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, at);
        settle(32);
    }
    // Scrolls the flickable around an item so that the item is in view.
    void reveal(QQuickItem* item) {
        render();
        // Walks up to the nearest flickable and scrolls only that one. An item outside any
        // flickable stays where it is.
        for (QQuickItem* p = item->parentItem(); p; p = p->parentItem()) {
            if (!p->inherits("QQuickFlickable")) continue;
            QQuickItem* content = p->property("contentItem").value<QQuickItem*>();
            if (!content) return;
            const double y = item->mapToItem(content, QPointF(0, 0)).y();
            const double most = std::max(0.0, p->property("contentHeight").toDouble() - p->height());
            // Aims to leave 40 pixels above the item, within the range that can be scrolled. With
            // y = 500, a content height of 900 and a view height of 600, the wish is 460 but the
            // limit is 300.
            p->setProperty("contentY", std::clamp(y - 40, 0.0, most));
            render();
            return;
        }
    }
    void save(const QString& name) {
        const QString dir = QStringLiteral(LINTRA_ARTEFACT_DIR);
        QDir().mkpath(dir);
        settle(0);
        const QImage shot = view->grabWindow();
        ASSERT_FALSE(shot.isNull());
        EXPECT_TRUE(shot.save(dir + u'/' + name + QStringLiteral(".png")));
    }
};

}  // namespace lintra::test
