// Renders every transcript ink at three points of its writing to PNG files and checks what it
// drew: with the ink shader where the scene graph runs shaders (OpenGL under a real X server),
// and the plain fades where it does not (the software renderer).
// Usage: ink_gallery --out DIR [--opengl]   (exit 77: no OpenGL here, nothing checked)
#include "app/design/ink/ink_text_item.h"
#include "app/design/qml/design_bridge.h"
#include "app/design/text/app_text_styles.h"
#include "app/design/theme/theme_selection.h"
#include "app/infrastructure/logging/app_log.h"
#include "platform/toolkit/scheduler.h"

#include <QCoro/QCoroTask>
#include <QDir>
#include <QTemporaryDir>
#include <QGuiApplication>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QQmlApplicationEngine>
#include <QQuickItem>
#include <QQuickWindow>
#include <QThread>
#include <QtQml/QQmlExtensionPlugin>

#include <cstdio>
#include <cstring>

Q_IMPORT_QML_PLUGIN(Lintra_DesignPlugin)
Q_IMPORT_QML_PLUGIN(Lintra_Design_InkPlugin)

namespace {

int failures = 0;
void check(bool ok, const QString& what) {
    if (ok) return;
    ++failures;
    std::fprintf(stderr, "FAIL %s\n", qPrintable(what));
}

// The share of the cell's pixels that differ from its ground colour.
double inked(const QImage& img, QColor ground) {
    int n = 0;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x) {
            const QColor c = img.pixelColor(x, y);
            n += std::abs(c.red() - ground.red()) + std::abs(c.green() - ground.green()) + std::abs(c.blue() - ground.blue()) > 60;
        }
    return double(n) / (img.width() * img.height());
}

QQuickItem* findItem(QQuickItem* root, const QString& name) {
    if (root->objectName() == name) return root;
    for (QQuickItem* c : root->childItems()) {
        if (QQuickItem* hit = findItem(c, name)) return hit;
    }
    return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
    QString out;
    bool opengl = false;
    for (int i = 1; i < argc; ++i) {
        if (!std::strcmp(argv[i], "--out") && i + 1 < argc) out = QString::fromLocal8Bit(argv[++i]);
        if (!std::strcmp(argv[i], "--opengl")) opengl = true;
    }
    if (opengl) {
        qunsetenv("QT_QUICK_BACKEND");
        qputenv("QT_QPA_PLATFORM", "xcb");
        if (qEnvironmentVariableIsEmpty("DISPLAY")) {
            std::fprintf(stderr, "no X display: skipped\n");
            return 77;
        }
        QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    }
    QGuiApplication app(argc, argv);
    if (opengl) {
        QOpenGLContext probe;
        if (!probe.create()) {
            std::fprintf(stderr, "no OpenGL context: skipped\n");
            return 77;
        }
    }
    using namespace lintra;
    auto scheduler = makeQtScheduler();
    Container engine(*scheduler);
    QTemporaryDir logDir;
    QCoro::waitFor(appLog(engine).init(QStringLiteral("ink-gallery"), LogLevel::info, {}, logDir.path()));
    int warnings = 0;
    appLog(engine).subscribe([&](const LogRecord& r) {
        if (r.loggerName == u"ui.transcriptInk") {
            ++warnings;
            std::fprintf(stderr, "log: %s\n", qPrintable(r.message));
        }
    });
    configureFontLoading(engine, QString());
    recordBootTheme(engine, "light", "Lintra_2026");
    QQmlApplicationEngine qml;
    attachDesignEngine(qml, engine);
    qml.addImportPath("qrc:/qt/qml");
    QObject::connect(&qml, &QQmlEngine::warnings, [](const QList<QQmlError>& w) {
        for (const auto& e : w) {
            ++failures;
            std::fprintf(stderr, "qml: %s\n", qPrintable(e.toString()));
        }
    });
    qml.load(QUrl::fromLocalFile(QStringLiteral(LINTRA_INK_SOURCE_DIR "/ink_scene.qml")));
    auto* window = qml.rootObjects().isEmpty() ? nullptr : qobject_cast<QQuickWindow*>(qml.rootObjects().first());
    if (!window) return 2;
    // The programs load on the next turns; the texts then take their instances.
    for (int i = 0; i < 20; ++i) {
        QCoreApplication::processEvents();
        QThread::msleep(5);
    }
    const QString dir = out + (opengl ? "/opengl" : "/software");
    QDir().mkpath(dir);
    QImage all = window->grabWindow();
    all.save(dir + "/inks.png");
    const bool shaders = window->rendererInterface()->graphicsApi() != QSGRendererInterface::Software;
    std::printf("renderer: %s\n", shaders ? "shaders" : "software");
    const double dpr = all.devicePixelRatio();
    for (const char* ink : {"fade", "quill", "gilt", "neon", "marker", "phosphor"}) {
        double previous = -1;
        QImage first;
        for (const char* t : {"0.25", "0.5", "1"}) {
            const QString name = QStringLiteral("%1-%2").arg(ink, t);
            auto* cell = findItem(window->contentItem(), "cell-" + name);
            auto* text = findItem(window->contentItem(), "ink-" + name);
            check(cell && text, name + " present");
            if (!cell || !text) continue;
            const QRectF r = cell->mapRectToScene(QRectF(0, 0, cell->width(), cell->height()));
            const QImage img = all.copy(QRectF(r.topLeft() * dpr, r.size() * dpr).toRect());
            img.save(dir + "/" + name + ".png");
            const bool shaded = text->property("shaded").toBool();
            const bool wants = std::strcmp(ink, "fade") != 0;
            check(shaded == (shaders && wants), name + (shaded ? " shaded" : " plain"));
            const double share = inked(img, cell->property("color").value<QColor>());
            // Every point of the writing shows some ink. Plain, the fade only ever adds ink; shaded,
            // the outline phase and the decorations look different from the finished text.
            check(share > 0.004, QStringLiteral("%1 shows ink (%2)").arg(name).arg(share));
            if (!shaded) {
                check(share + 0.002 >= previous, QStringLiteral("%1 grows (%2 after %3)").arg(name).arg(share).arg(previous));
            } else if (!std::strcmp(t, "1")) {
                check(img != first, name + " differs from its outline phase");
            }
            if (!std::strcmp(t, "0.25")) first = img;
            previous = share;
        }
    }
    // Without shaders the ink program failed and said so once; the flare program is read only by
    // shaded texts, so it never loaded.
    check(shaders ? warnings == 0 : warnings == 1, QStringLiteral("warnings %1").arg(warnings));
    std::printf("%s: %d failures\n", qPrintable(dir), failures);
    return failures ? 1 : 0;
}
