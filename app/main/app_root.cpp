#include "app/main/app_root.h"

#include "app/binding/lintra_binding.h"
#include "app/app_shell/screen_frame.h"
#include "app/app_shell/shell_model.h"
#include "app/domain/clock/mono_clock.h"
#include "app/infrastructure/logging/app_log.h"
#include "platform/shell/shell_channels.h"
#include "platform/toolkit_engine/first_show.h"

#include <QColor>
#include <QQmlError>
#include <QQuickItem>

#include <QQmlEngine>
#include <QQuickView>
#include <QScreen>
#include <QUrl>

#include <stdexcept>

namespace lintra {

namespace {

void showRoot(ToolkitEngine& engine, const char* qmlFile) {
    QQuickView* view = engine.view();
    if (!view) return;
    attachShellEngine(*view->engine(), engine.scope());
    // Start-up is measured to the first frame: the mark tells how long this engine took to draw one.
    Container* scope = &engine.scope();
    afterFrameDrawing(*view, [view] { return view->rootObject() != nullptr; }, [scope] {
        const AppLogger log = appLog(*scope).get(isAudienceEngine(*scope) ? "external" : "app");
        log.debug(QStringLiteral("first frame shown mono=%1ms").arg(monoClock(*scope).nowMs()));
    });
    // Where the application's own modules are (not a default import path before Qt 6.5).
    view->engine()->addImportPath(QStringLiteral("qrc:/qt/qml"));
    view->setResizeMode(QQuickView::SizeRootObjectToView);
    view->setSource(QUrl(QStringLiteral("qrc:/qt/qml/Lintra/") + QString::fromLatin1(qmlFile)));
    if (view->status() == QQuickView::Error) {
        const AppLogger log = appLog(engine.scope()).get(isAudienceEngine(engine.scope()) ? "external" : "app");
        for (const QQmlError& e : view->errors())
            log.error(QStringLiteral("Qt Quick framework error (QQmlError)"), LogError{QStringLiteral("QQmlError"), e.toString()});
    }
    // A page that paints its own ground (the audience window's) gives the window its colour: the
    // server shows that colour until the page's first frame, and the frame shows it too.
    if (QQuickItem* root = view->rootObject()) {
        const QColor ground = root->property("color").value<QColor>();
        if (ground.isValid() && ground.alpha() == 255) view->setColor(ground);
    }
    // The shell may have sized and placed the window already (the audience window on its screen).
    sizeFirstWindow(*view);
    // The shell shows its windows itself and may have put one into full screen already: a second
    // show() would be a showNormal() that takes it out again.
    if (!view->isVisible()) showInItsColour(*view);
}
}  // namespace

void sizeFirstWindow(QQuickView& view) {
    if (!view.size().isEmpty()) return;
    QSize first(1280, 800);
    // A laptop's screen may be smaller than the preferred size: the first window fits it.
    if (const QScreen* screen = view.screen()) first = first.boundedTo(screen->availableGeometry().size());
    view.resize(first);
}

HostLifecycleObserver::HostLifecycleObserver(Container& c, ToolkitEngine& engine)
    : c_(c), app_(engine.channels().app()) {
    LintraBinding& binding = c.read(lintraBindingProvider);
    Container* cp = &c;
    connect(&binding, &LintraBinding::lifecycleChanged, this, [cp](HostLifecycleState s) {
        cp->read(appRootSeamsProvider).hostLifecycleChanged(*cp, s);
    });
    MethodChannel quit(app_, shell_channels::kQuit);
    quit.setMethodCallHandler([cp](const MethodCall& call) -> QCoro::Task<CodecValue> {
        if (call.method != shell_channels::kFlushBeforeQuit) notImplemented(call.method);
        co_await cp->read(appRootSeamsProvider).flushBeforeQuit(*cp);
        co_return CodecValue();
    });
}

HostLifecycleObserver::~HostLifecycleObserver() { app_.clearHandler(shell_channels::kQuit); }

AppRoot::AppRoot(Container& c, ToolkitEngine& engine) : c_(c) {
    const AppRuntimeRole role = c.read(appRuntimeRoleProvider).state();
    roleCleanup_ = c.read(appRootSeamsProvider).mountRole(c, role);
    observer_ = std::make_unique<HostLifecycleObserver>(c, engine);
}

AppRoot::~AppRoot() {
    observer_.reset();
    if (roleCleanup_) roleCleanup_();
}

const Provider<AppRoot> appRootProvider{"appRoot", [](Container& c) {
    ToolkitEngine* e = c.read(engineRefProvider).engine;
    if (!e) throw std::logic_error("no toolkit engine for this scope");
    return std::make_unique<AppRoot>(c, *e);
}};

void runAppRoot(ToolkitEngine& engine) {
    engine.scope().read(appRootProvider);
    showRoot(engine, "Main.qml");
}

void runExternalDisplayRoot(ToolkitEngine& engine) { showRoot(engine, "ExternalDisplay.qml"); }

}  // namespace lintra
