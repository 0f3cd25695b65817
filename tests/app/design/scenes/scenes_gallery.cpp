// Renders every design scene and painter to PNG files and checks what it drew: each cell shows a
// drawing (not one flat colour), the five reels differ, the tunnel's shader runs where shaders do
// and its plain drawing elsewhere, and a hidden reel does not animate.
// Usage: scenes_gallery --out DIR [--opengl]   (exit 77: no OpenGL here, nothing checked)
#include "app/design/qml/design_bridge.h"
#include "app/design/text/app_text_styles.h"
#include "app/design/theme/theme_selection.h"
#include "platform/toolkit/scheduler.h"

#include <QDir>
#include <QGuiApplication>
#include <QOpenGLContext>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSet>
#include <QThread>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <cstring>

// A static QML plugin is registered only if something refers to it. Without these two imports the
// linker may drop the modules, and the scene's QML could not import them.
Q_IMPORT_QML_PLUGIN(Lintra_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Lintra_Design_ScenesPlugin)

namespace {

// Shared by check() and the QML warning handler in main; the exit code depends on it.
int failures = 0;
// Records a failure and carries on, so one run reports as many faults as it can. It does not stop
// the caller, which must still test a null pointer itself before using it.
void check(bool ok, const QString& what) {
    if (ok) return;
    ++failures;
    std::fprintf(stderr, "FAIL %s\n", qPrintable(what));
}

// Searches depth first, the root itself before its children, along the visual tree and not the
// QObject tree. The root must not be null.
QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (root->objectName() == name) return root;
    for (QQuickItem* c : root->childItems()) {
        if (QQuickItem* hit = findItem(c, name)) return hit;
    }
    return nullptr;
}

// Reads every second pixel both ways, a quarter of the picture: a 100 by 60 cell is judged by 50
// by 30 points. A detail one pixel wide on an odd row or column goes uncounted.
int distinctColours(const QImage& img) {
    QSet<QRgb> seen;
    for (int y = 0; y < img.height(); y += 2)
        for (int x = 0; x < img.width(); x += 2) seen.insert(img.pixel(x, y));
    return seen.size();
}

}  // namespace

int main(int argc, char** argv) {
    QString out;
    bool opengl = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--out") && i + 1 < argc) out = QString::fromLocal8Bit(argv[++i]);
        if (!std::strcmp(argv[i], "--opengl")) opengl = true;
    }
    // The platform plugin is chosen while QGuiApplication is constructed and the graphics API when
    // the first window starts to render, so both are set before either happens.
    if (opengl) {
        qunsetenv("QT_QUICK_BACKEND");
        qputenv("QT_QPA_PLATFORM", "xcb");
        // The xcb plugin ends the process when it finds no display, so the run leaves with the
        // skip code before Qt tries.
        if (qEnvironmentVariableIsEmpty("DISPLAY")) return 77;
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    }
    QGuiApplication app(argc, argv);
    if (opengl) {
        QOpenGLContext probe;
        if (!probe.create()) return 77;
    }
    using namespace lintra;
    auto scheduler = makeQtScheduler();
    Container engine(*scheduler);
    // Fonts and theme are in place before any QML loads, so the first bindings already read the
    // "8bit" design. The checks for "nesScene" and "phosphor" below rely on that choice.
    configureFontLoading(engine, QString());
    recordBootTheme(engine, "light", "8bit");
    QQmlApplicationEngine qml;
    attachDesignEngine(qml, engine);
    qml.addImportPath("qrc:/qt/qml");
    // Connected before the load, so that warnings raised while the scene is being created count as
    // failures too.
    QObject::connect(&qml, &QQmlEngine::warnings, [](const QList<QQmlError>& w) {
        for (const auto& e : w) {
            ++failures;
            std::fprintf(stderr, "qml: %s\n", qPrintable(e.toString()));
        }
    });
    qml.load(QUrl::fromLocalFile(QStringLiteral(LINTRA_SCENES_SOURCE_DIR "/scenes_scene.qml")));
    // Stays null when the scene did not load or its root is not a window; there is nothing to draw
    // then, hence the exit code 2.
    auto* window = qml.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(qml.rootObjects().first());
    if (!window) return 2;
    window->requestActivate();
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    // The design in force names its scene and ink for the screens.
    check(window->property("designScene").toString() == "nesScene", "the design's scene is read");
    check(window->property("designInk").toString() == "phosphor", "the design's ink is read");
    // Asks the window which renderer it really uses instead of trusting the flag, since the
    // expected tunnel drawing depends on it.
    const bool shaders = window->rendererInterface()->graphicsApi() != QSGRendererInterface::Software;
    const QString dir = out + (opengl ? "/opengl" : "/software");
    QDir().mkpath(dir);
    // One grab serves every cell, so the reels are compared as they stood at the same moment.
    const QImage all = window->grabWindow();
    all.save(dir + "/scenes.png");
    const double dpr = all.devicePixelRatio();
    QList<QImage> reels;
    const QStringList cells{"scene-none", "scene-nesScene", "scene-a500Tunnel", "scene-mangaPanels", "scene-roseGarden",
                            "parallax-0", "parallax-1", "parallax-2", "parallax-3", "parallax-4", "crt",
                            "tunnel-fallback", "manga-frame", "scanlines", "speed-lines", "halftone", "cross-hatch"};
    for (const QString& name : cells) {
        auto* cell = findItem(window->contentItem(), "cell-" + name);
        check(cell, name + " present");
        if (!cell) continue;
        // Items are measured in logical units, the grab in device pixels. At a ratio of 2, a cell
        // at 10,20 of 100 by 50 is cut out at 20,40 with 200 by 100.
        const QRectF r = cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height()));
        const QImage img = all.copy(QRectF(r.topLeft() * dpr, r.size() * dpr).toRect());
        img.save(dir + "/" + name + ".png");
        const int colours = distinctColours(img);
        if (name == "scene-none") check(colours == 1, QStringLiteral("no scene is the plain colour (%1)").arg(colours));
        else check(colours >= 2, QStringLiteral("%1 draws something (%2 colours)").arg(name).arg(colours));
        if (name.startsWith("parallax-")) reels << img;
        if (name == "scene-a500Tunnel") {
            // The shader's checkers give many shades; the fallback's frames only a few.
            std::printf("tunnel colours: %d (%s)\n", colours, shaders ? "shader" : "fallback");
            // The bounds are strict on both sides, so exactly 150 colours fails either path.
            check(shaders ? colours > 150 : colours < 150, QStringLiteral("tunnel path (%1 colours)").arg(colours));
        }
    }
    // Compares each pair once: five reels make 4 + 3 + 2 + 1 = 10 comparisons. The numbers
    // reported are places in the list, which shift when a parallax cell was not found.
    for (int i = 0; i < reels.size(); ++i)
        for (int j = i + 1; j < reels.size(); ++j) check(reels[i] != reels[j], QStringLiteral("reels %1 and %2 differ").arg(i).arg(j));
    auto* hidden = findItem(window->contentItem(), "hidden-parallax");
    auto* shown = findItem(window->contentItem(), "parallax-0");
    check(hidden && !hidden->property("animating").toBool(), "a hidden reel does not animate");
    check(shown && shown->property("animating").toBool(), "a shown reel animates");
    // Runs the event loop for at least the given time, as pump(500) makes 50 rounds with a sleep
    // of 10 ms each; timers and animations get to advance between them.
    auto pump = [](int ms) {
        for (int i = 0; i < ms / 10; ++i) {
            QCoreApplication::processEvents();
            QThread::msleep(10);
        }
    };
    int frames = 0;
    QObject::connect(window, &QQuickWindow::frameSwapped, [&] { ++frames; });
    pump(500);
    check(frames > 0, "the moving reels draw frames");
    // With every moving scene hidden, the window draws no more frames.
    for (const QString& name : {QStringLiteral("scene-nesScene"), QStringLiteral("scene-a500Tunnel"), QStringLiteral("parallax-0"),
                                QStringLiteral("parallax-1"), QStringLiteral("parallax-2"), QStringLiteral("parallax-3"),
                                QStringLiteral("parallax-4")}) {
        if (auto* cell = findItem(window->contentItem(), "cell-" + name)) cell->setVisible(false);
    }
    // Hiding the cells itself causes a repaint. This wait lets such frames pass before the counter
    // is reset, so that only frames drawn while idle are counted.
    pump(200);
    frames = 0;
    pump(500);
    check(frames == 0, QStringLiteral("an idle scene window drew %1 frames").arg(frames));
    std::printf("%s: %d failures\n", qPrintable(dir), failures);
    return failures ? 1 : 0;
}
