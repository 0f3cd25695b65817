// The executable: one toolkit engine per window, App loaded as a library into each.

#include "native/host/plugin/vexa_media_engine_plugin.h"
#include "platform/toolkit/engine/toolkit_engine.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QGuiApplication>
#include <QLibrary>
#include <QSocketNotifier>

#include <csignal>
#include <cstdio>
#include <memory>
#include <sys/socket.h>
#include <unistd.h>

namespace {

using EntryPoint = void (*)(lintra::ToolkitEngine*);

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char b = 1;
    [[maybe_unused]] auto n = ::write(signalPipe[1], &b, 1);
}

QString appLibraryPath() {
    const QByteArray env = qgetenv("LINTRA_APP_LIBRARY");
    if (!env.isEmpty()) return QString::fromLocal8Bit(env);
    const QDir exeDir(QCoreApplication::applicationDirPath());
    const QString beside = exeDir.filePath(QStringLiteral("libApp.so"));  // the build tree
    if (QFileInfo::exists(beside)) return beside;
    return QDir::cleanPath(exeDir.filePath(QStringLiteral(LINTRA_APP_LIBRARY_REL "/libApp.so")));
}

// The host waits this long for App's answer before it quits anyway.
constexpr std::int64_t kQuitAnswerMs = 2000;

}  // namespace

int main(int argc, char** argv) {
    QGuiApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Lintra"));
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Lintra"));
    QGuiApplication::setQuitOnLastWindowClosed(false);

    QCommandLineParser cli;
    QCoreApplication::setApplicationVersion(QStringLiteral(LINTRA_VERSION));
    cli.addHelpOption();
    cli.addVersionOption();
    QCommandLineOption audience(QStringLiteral("audience"), QStringLiteral("Also open the audience window."));
    cli.addOption(audience);
    cli.process(app);

    QLibrary appLib(appLibraryPath());
    appLib.setLoadHints(QLibrary::ExportExternalSymbolsHint);
    if (!appLib.load()) {
        std::fprintf(stderr, "Lintra: cannot load %s: %s\n", qPrintable(appLib.fileName()), qPrintable(appLib.errorString()));
        return 1;
    }
    auto mainEntry = reinterpret_cast<EntryPoint>(appLib.resolve("lintra_app_main"));
    auto audienceEntry = reinterpret_cast<EntryPoint>(appLib.resolve("lintra_app_external_display_main"));
    if (!mainEntry || !audienceEntry) {
        std::fprintf(stderr, "Lintra: %s lacks its entry points\n", qPrintable(appLib.fileName()));
        return 1;
    }

    // LINTRA_AUDIO_SIM=<file> runs every window on a simulated audio system.
    std::shared_ptr<lintra::hal::AudioHal> audioHal;
    try {
        audioHal = lintra::audioHalFromEnvironment();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "Lintra: %s\n", e.what());
        return 1;
    }

    auto mainEngine = std::make_unique<lintra::ToolkitEngine>(lintra::makeQtScheduler(),
                                                              lintra::ToolkitEngine::Options{QStringLiteral("Lintra"), true});
    lintra::VexaMediaEnginePlugin::registerWith(*mainEngine, audioHal);
    std::unique_ptr<lintra::ToolkitEngine> audienceEngine;

    bool quitting = false;
    auto quit = [&] {
        if (quitting) return;
        quitting = true;
        mainEngine->requestQuit(kQuitAnswerMs, [&] {
            audienceEngine.reset();
            mainEngine.reset();
            QCoreApplication::quit();
        });
    };
    QObject::connect(mainEngine.get(), &lintra::ToolkitEngine::closeRequested, &app, quit);

    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, signalPipe) == 0) {
        auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [&] {
            char b;
            [[maybe_unused]] auto n = ::read(signalPipe[0], &b, 1);
            quit();
        });
        struct sigaction sa {};
        sa.sa_handler = onSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_RESTART;
        ::sigaction(SIGTERM, &sa, nullptr);
        ::sigaction(SIGINT, &sa, nullptr);
    }

    mainEntry(mainEngine.get());
    if (cli.isSet(audience)) {
        audienceEngine = std::make_unique<lintra::ToolkitEngine>(
            lintra::makeQtScheduler(), lintra::ToolkitEngine::Options{QStringLiteral("Lintra Audience"), true});
        lintra::VexaMediaEnginePlugin::registerWith(*audienceEngine, audioHal);
        QObject::connect(audienceEngine.get(), &lintra::ToolkitEngine::closeRequested, &app, [&] {
            audienceEngine->deleteLater();
            audienceEngine.release();
        });
        audienceEntry(audienceEngine.get());
    }
    const int rc = app.exec();
    audienceEngine.reset();
    mainEngine.reset();
    return rc;
}
