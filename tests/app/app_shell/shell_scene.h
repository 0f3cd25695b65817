#pragma once
// The shell in an offscreen window on a real settings holder, with a recording port for the
// layers the shell calls, driven in virtual time: the fake scheduler for timers and a manual
// animation driver for Qt Quick's animations.

#include "app/app_shell/shell_model.h"
#include "app/design/text/app_text_styles.h"
#include "app/features/network_status/net_status_notifier.h"
#include "app/features/status_indicators/device_status.h"
#include "app/features/guides/guide_flags.h"
#include "app/features/provisioning/status/provisioning_status.h"
#include "app/infrastructure/runtime/app_runtime_role.h"
#include "platform/keychain/memory_keychain.h"
#include "platform/camera/camera_source.h"
#include "tests/support/settings_state_support.h"
#include "tests/support/quick_test_support.h"
#include "tests/support/window_test_support.h"

#include <QAnimationDriver>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQmlEngine>
#include <QQuickView>
#include <QtQml/QQmlExtensionPlugin>
#include <QTest>

namespace lintra::test {

// Qt Quick's animations advance only when the test says so, in frames of 16 ms.
class VirtualAnimationDriver final : public SteppedAnimationDriver {
public:
    VirtualAnimationDriver() : SteppedAnimationDriver(16) {}
};

class RecordingShellPort final : public ShellPort {
public:
    void newChat() override { calls.push_back("newChat"); }
    void summarize() override { calls.push_back("summarize"); }
    void exitTeachMode() override { calls.push_back("exitTeach"); }
    void askVexaLocationUnprompted(const QString& reason) override { calls.push_back("askLocation:" + reason.toStdString()); }
    void pushAbout() override { calls.push_back("about"); }
    QCoro::Task<> initializeProvisioning() override {
        calls.push_back("initialize");
        if (status) status->set(initializeTo);
        co_return;
    }
    // What reading the stored record settles the status to, as the provisioning layer would.
    Provisioning* status = nullptr;
    ProvisioningStatus initializeTo = ProvisioningStatus::ready;
    void tap(std::optional<RailSide> side) override {
        calls.push_back(!side ? "tap" : *side == RailSide::left ? "tap:left" : "tap:right");
    }
    int count(const std::string& call) const { return int(std::count(calls.begin(), calls.end(), call)); }
    std::vector<std::string> calls;
};

class ShellScene {
public:
    struct AppFirst {
        AppFirst() { guiApp(); }
    } appFirst;
    SettingsEngine env;
    std::shared_ptr<MemoryKeychain> guideKeys = std::make_shared<MemoryKeychain>();
    RecordingShellPort* port = nullptr;
    VirtualAnimationDriver* animations = nullptr;
    std::unique_ptr<QQuickView> view;

    // prepare: runs first, for overrides of holders the screen reads; beforeShow: once the screen
    // is loaded, before its window is shown; fonts: firstScreen loads only what the first screen
    // draws first, as a start does before loadEveryFont.
    ShellScene(QSize size, Settings initial, ProvisioningStatus status = ProvisioningStatus::ready,
               VirtualAnimationDriver* driver = nullptr, const std::function<void(Container&)>& prepare = {},
               const std::function<void(Container&)>& beforeShow = {}, FontLoadScope fonts = FontLoadScope::everyFamily)
        : animations(driver) {
        // The status rail reads the network verdict and the battery: a still verdict and no
        // battery, whatever the machine has, unless the test sets them.
        env.c.overrideWith(netStatusProvider, [](Container& c) -> std::unique_ptr<NetStatusNotifier> {
            return std::make_unique<NetStatusNotifier>(c, NetStatusOptions{}, false);
        });
        env.c.overrideWith(batterySourceProvider, [](Container&) {
            auto holder = std::make_unique<BatterySourceHolder>();
            holder->source = std::make_unique<SimulatedBatterySource>();
            return holder;
        });
        // Both guides were seen on this device: they stay off the shell unless a test asks.
        for (const char* key : {kFirstLaunchGuideHiddenKey, kFeatureGuideSeenKey})
            QCoro::waitFor(guideKeys->write(QString::fromLatin1(key), QStringLiteral("true"), GuideSecretStore::options()));
        for (const auto* store : {&guideStorageProvider, &featureGuideStoreProvider})
            env.c.overrideWith(*store, [this](Container&) { return std::make_unique<GuideSecretStore>(guideKeys); });
        if (prepare) prepare(env.c);
        env.writeFile(initial);
        env.c.overrideWith(shellPortProvider, [this](Container&) -> std::unique_ptr<ShellPort> {
            auto p = std::make_unique<RecordingShellPort>();
            port = p.get();
            port->status = &env.c.read(provisioningStatusProvider);
            return p;
        });
        env.c.read(shellPortProvider);
        // The sign-in modal's scanner finds no camera, whatever the machine has.
        env.c.overrideWith(cameraSourceProvider, [](Container&) -> std::unique_ptr<CameraSource> {
            return std::make_unique<SimulatedCameraSource>();
        });
        configureFontLoading(env.c, QString(), std::nullopt, fonts);
        env.started();
        env.c.read(provisioningStatusProvider).set(status);
        view = std::make_unique<QQuickView>();
        attachShellEngine(*view->engine(), env.c);
        view->setResizeMode(QQuickView::SizeRootObjectToView);
        view->resize(size);
        view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Lintra/Shell/AppShell.qml")));
        if (beforeShow) beforeShow(env.c);
        test::showActive(*view);
        settle(0);
    }
    ~ShellScene() {
        view.reset();
        env.dispose();
    }

    // Lets timers, animations and the event loop run for `ms` of virtual time.
    void settle(int ms) {
        for (int done = 0;; done += 16) {
            QCoreApplication::processEvents();
            if (animations) animations->step(16);
            env.sched.advance(std::min(16, std::max(ms - done, 0)));
            QCoreApplication::processEvents();
            if (done >= ms) break;
        }
    }

    // The conversation and its rails, built in the background while the sign-in modal shows:
    // true once they are in.
    bool waitForBody() { return waitForLoader(QStringLiteral("shell-body")); }
    // A loader that builds in the background (the body, the layers): true once its item is in.
    bool waitForLoader(const QString& name) {
        QQuickItem* loader = find(name);
        QElapsedTimer bound;
        bound.start();
        while (loader && loader->property("status").toInt() != 1 /* Loader.Ready */ && bound.elapsed() < 20000) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            render();
        }
        return loader && loader->property("status").toInt() == 1;
    }

    QQuickItem* find(const QString& name) const { return findIn(view->rootObject(), name); }
    static QQuickItem* findIn(QQuickItem* item, const QString& name) { return findItem(item, name); }
    // Overlay items (panels, the pill) hang off the window's content item.
    QQuickItem* findAnywhere(const QString& name) const { return findIn(view->contentItem(), name); }

    QPoint centreOf(QQuickItem* item) const {
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    bool shown(QQuickItem* item) const { return item && item->isVisible() && item->opacity() > 0; }
    void click(QPoint at) {
        QTest::mouseClick(view.get(), Qt::LeftButton, Qt::NoModifier, at);
        QCoreApplication::processEvents();
    }
    void click(QQuickItem* item) { click(centreOf(item)); }
    ShellModel* shell() const {
        return view->engine()->singletonInstance<ShellModel*>(qmlTypeId("Lintra.Shell", 1, 0, "Shell"));
    }
    // A room begun is drawn before the next may begin; the window draws in real time, whatever the
    // virtual clock says. True once it has.
    bool waitForNewRoomDrawn() {
        ShellModel* model = shell();
        return model && QTest::qWaitFor([&] {
            settle(16);
            return model->newRoomDrawn();
        }, 5000);
    }
    // A press and release sent straight to the window, each tap well apart in time from the
    // last, so no two taps read as a double click.
    void tapAt(QPoint at) {
        static ulong stamp = 1'000'000;
        stamp += 5000;
        QMouseEvent press(QEvent::MouseButtonPress, at, view->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        press.setTimestamp(stamp);
        QCoreApplication::sendEvent(view.get(), &press);
        QMouseEvent release(QEvent::MouseButtonRelease, at, view->mapToGlobal(at), Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
        release.setTimestamp(stamp + 10);
        QCoreApplication::sendEvent(view.get(), &release);
        QCoreApplication::processEvents();
    }
    // Opens the settings panel from the gear; the scene has no gateway, so nothing leaves the test.
    QQuickItem* openSettingsPanel() {
        env.c.read(gatewayEnvironmentProvider).setState(QString());
        click(find(QStringLiteral("rail-settings")));
        settle(700);
        render();
        return findAnywhere(QStringLiteral("settings-panel"));
    }
    // Lays the scene out as a frame would (positioners place their children while polishing).
    void render() {
        (void)view->grabWindow();
        settle(0);
    }
    // A drag of `dx` in `steps` moves of `stepMs` each, by synthesised events.
    // holdMs: a pause at the end before the release (a still release).
    void drag(QPoint from, int dx, int steps, int stepMs, int holdMs = 0) {
        QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, from);
        for (int i = 1; i <= steps; ++i) QTest::mouseMove(view.get(), from + QPoint(dx * i / steps, 0), stepMs);
        if (holdMs > 0) QTest::mouseMove(view.get(), from + QPoint(dx, 0), holdMs);
        QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, from + QPoint(dx, 0), holdMs > 0 ? holdMs : stepMs);
        QCoreApplication::processEvents();
    }
};

}  // namespace lintra::test
