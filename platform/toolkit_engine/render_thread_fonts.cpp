#include "platform/toolkit_engine/render_thread_fonts.h"

#include <QGuiApplication>
#include <QQmlEngine>
#include <QQuickView>
#include <QQuickWindow>
#include <QUrl>

#include <cstdio>
#include <unistd.h>
#include <vector>

namespace lintra {

namespace {

// Process-wide by nature: Qt's FreeType state it protects is process-wide too. Views live on the
// GUI thread, so only that thread touches it.
std::vector<QQuickView*>& kept() {
    static std::vector<QQuickView*> views;
    return views;
}

bool drewOnARenderThread(const QQuickView& view) {
    if (!view.isSceneGraphInitialized()) return false;
    if (view.rendererInterface() && view.rendererInterface()->graphicsApi() == QSGRendererInterface::Software)
        return false;
    return qEnvironmentVariable("QSG_RENDER_LOOP") != QLatin1String("basic");
}

}  // namespace

void keepGlyphCachesAcrossFontChanges(QQuickWindow& window) {
    // Qt's only connection from this signal to a window is its glyph-cache rebuild. The texts keep
    // their own connections and lay out again with the new fonts.
    QObject::disconnect(qGuiApp, &QGuiApplication::fontDatabaseChanged, &window, nullptr);
}

void retireView(QQuickView* view) {
    if (!view) return;
    if (!drewOnARenderThread(*view)) {
        delete view;
        return;
    }
    // The root's items go on this thread, with the GUI's references to their fonts; the scene
    // graph's nodes stay with the hidden window and are never synchronised again. The QML engine
    // goes too: nothing of App may outlive App's scope, which went before.
    view->setSource(QUrl());
    view->hide();
    delete view->engine();
    kept().push_back(view);
}

void endProcessKeepingRenderThreads(int exitCode) {
    std::fflush(nullptr);
    ::_exit(exitCode);
}

}  // namespace lintra
