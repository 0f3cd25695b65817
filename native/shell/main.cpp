// The executable: one toolkit engine per window, App loaded as a library into each.

#include "native/host/plugin/vexa_media_engine_plugin.h"
#include "native/shell/shell_application.h"
#include "native/shell/wayland_seat.h"
#include "platform/file_chooser/desktop_file_chooser.h"
#include "platform/shell/host_window.h"
#include "platform/shell/screens.h"
#include "platform/shell/user_defaults.h"
#include "platform/single_instance/single_instance.h"
#include "platform/speech/speech_synthesizer.h"
#include "platform/toolkit_engine/render_thread_fonts.h"
#include "platform/toolkit_engine/toolkit_engine.h"
#include "platform/toolkit/work_pool.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QFontDatabase>
#include <QGuiApplication>
#include <QLibrary>
#include <QQuickView>
#include <QSocketNotifier>
#include <QStandardPaths>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>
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

// One instance per set of files the application writes: runs pointed at other folders (tests,
// demos) are other sets and may run side by side.
QString instanceName() {
    QString roots = qEnvironmentVariable("LINTRA_SUPPORT_DIR");
    if (roots.isEmpty()) roots = QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
    roots += QLatin1Char('\n') + QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation);
    return QStringLiteral("Lintra-") +
           QString::fromLatin1(QCryptographicHash::hash(roots.toUtf8(), QCryptographicHash::Sha256).toHex().left(16));
}

QString defaultsPath() {
    return QDir(QStandardPaths::writableLocation(QStandardPaths::AppConfigLocation)).filePath(QStringLiteral("shell.ini"));
}

// The options the GUI application takes for itself, which the parser sees before it has them.
bool onlyToolkitOptionsUnknown(const QStringList& unknown) {
    static const QStringList toolkit{
        "platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger", "qwindowgeometry",
        "qwindowtitle", "qwindowicon", "reverse", "session", "display", "geometry", "name", "title",
        "visual", "ncols", "cmap", "dialogs", "nograb", "dograb", "sync", "fontengine"};
    for (const QString& option : unknown)
        if (!toolkit.contains(option)) return false;
    return !unknown.isEmpty();
}

// Qt Quick picks its renderer once per process: a process whose windows cannot draw with the
// graphics driver starts again in its place, drawing in software, with the arguments it was given.
[[noreturn]] void startAgainDrawingInSoftware(const std::vector<std::string>& args, int exitCode) {
    qputenv("QT_QUICK_BACKEND", "software");
    std::vector<char*> argv;
    for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    std::fflush(nullptr);
    ::execv("/proc/self/exe", argv.data());
    std::fprintf(stderr, "Lintra: could not start again drawing in software: %s\n", std::strerror(errno));
    lintra::endProcessKeepingRenderThreads(exitCode == 0 ? 1 : exitCode);
}

}  // namespace

int main(int argc, char** argv) {
    // The application takes its own options out of argv; a start again gets them all.
    const std::vector<std::string> startArguments(argv, argv + argc);
    QCoreApplication::setApplicationName(QStringLiteral("Lintra"));
    QCoreApplication::setApplicationVersion(QStringLiteral(LINTRA_VERSION));
    QCommandLineParser cli;
    // The GUI application's own options are single-dash words (-platform xcb).
    cli.setSingleDashWordOptionMode(QCommandLineParser::ParseAsLongOptions);
    const QCommandLineOption help = cli.addHelpOption();
    const QCommandLineOption version = cli.addVersionOption();
    QCommandLineOption audience(QStringLiteral("audience"), QStringLiteral("Also open the audience window."));
    cli.addOption(audience);
    {
        // --help, --help-all, --version and a mistyped option answer without a display: the GUI
        // application would abort there. Only they get an application of their own: any
        // application object that ends before the GUI one takes Qt Quick's accessibility with it,
        // and no screen reader would see a window.
        QStringList arguments;
        for (int i = 0; i < argc; ++i) arguments << QString::fromLocal8Bit(argv[i]);
        const bool parsed = cli.parse(arguments);
        if (!parsed || cli.isSet(help) || cli.isSet(QStringLiteral("help-all")) || cli.isSet(version)) {
            if (parsed || !onlyToolkitOptionsUnknown(cli.unknownOptionNames())) {
                QCoreApplication bare(argc, argv);
                cli.process(bare);  // prints the help, the version or the error, and exits
            }
        }
    }

    lintra::avoidSeatlessTextInput();
    // The image picker opens the desktop's own file chooser where the desktop has one.
    lintra::file_chooser::useDesktopFileChooser();
    // The desktop entry's id: the Wayland app id, so a compositor finds the entry's name and icon.
    QGuiApplication::setDesktopFileName(QStringLiteral(LINTRA_APP_ID));
    QGuiApplication app(argc, argv);
    lintra::holdToolkitPoolToOneThread();
    QGuiApplication::setApplicationDisplayName(QStringLiteral("Lintra"));
    // Every quit goes through the save handshake, never straight out with the last window.
    QGuiApplication::setQuitOnLastWindowClosed(false);
    cli.process(app);

    // The shell runs in a scope of its own: App and the host are torn down and flushed at its end,
    // and the process ends there without destroying the windows' render threads (see
    // render_thread_fonts.h).
    // Set when a window's graphics fail with the default renderer.
    bool drawInSoftware = false;
    const int exitCode = [&]() -> int {
        // Before App loads: a second start only hands its arguments over and ends.
        lintra::SingleInstance instance(lintra::SingleInstance::defaultRuntimeDir(), instanceName());
        switch (instance.claim(QCoreApplication::arguments().mid(1))) {
            case lintra::SingleInstance::Claim::handedOver:
                return 0;
            case lintra::SingleInstance::Claim::failed:
                std::fprintf(stderr, "Lintra: another instance holds this user's files and does not answer, or their lock is no regular file\n");
                return 1;
            case lintra::SingleInstance::Claim::unsafeFolder:
                std::fprintf(stderr, "Lintra: the folder for this user's running instance is not this user's alone "
                                     "(another user owns it or may write in it); set XDG_RUNTIME_DIR to a private folder\n");
                return 1;
            case lintra::SingleInstance::Claim::argumentsTooLong:
                std::fprintf(stderr, "Lintra: the arguments are too long to hand to the running instance (at most %lld bytes)\n",
                             static_cast<long long>(lintra::SingleInstance::kMaxMessageBytes));
                return 1;
            case lintra::SingleInstance::Claim::primary:
                break;
        }

        // The first screen's text waits for the font database, which is read from the system's font
        // configuration on first use: it is read now, beside App's loading (its functions are
        // thread-safe).
        const std::jthread fontDatabase([] { (void)QFontDatabase::families(); });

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

        const std::unique_ptr<lintra::Scheduler> mainQueue = lintra::makeQtScheduler();
        lintra::ShellServices s;
        s.mainQueue = mainQueue.get();
        s.defaults = std::make_shared<lintra::SettingsUserDefaults>(defaultsPath());
        s.screens = std::make_shared<lintra::QtScreenList>();
        lintra::ShellApplication* running = nullptr;
        // A window that cannot draw ends the run through the save handshake, so nothing said in
        // the room is lost; the process then starts again drawing in software.
        const auto graphicsFailed = [&](const QString& message) {
            std::fprintf(stderr, "Lintra: a window cannot draw: %s\n", qPrintable(message));
            if (drawInSoftware) return;
            if (qEnvironmentVariable("QT_QUICK_BACKEND") != QLatin1String("software")) {
                drawInSoftware = true;
                std::fprintf(stderr, "Lintra: starting again with the software renderer\n");
            }
            if (running) running->requestTermination();
            else QCoreApplication::exit(1);
        };
        s.makeEngine = [graphicsFailed](const QString& name) {
            auto engine = std::make_unique<lintra::ToolkitEngine>(lintra::makeQtScheduler(), lintra::ToolkitEngine::Options{name, true});
            QObject::connect(engine.get(), &lintra::ToolkitEngine::graphicsFailed, engine.get(), graphicsFailed);
            return engine;
        };
        s.makeWindow = [](lintra::ToolkitEngine& engine, int screenIndex, const QRectF& frame) {
            auto w = std::make_unique<lintra::QtHostWindow>(engine.view());
            w->placeOnScreen(screenIndex);
            w->setFrame(frame);
            return std::unique_ptr<lintra::HostWindow>(std::move(w));
        };
        s.appMain = [mainEntry](lintra::ToolkitEngine& e) { mainEntry(&e); };
        s.externalDisplayMain = [audienceEntry](lintra::ToolkitEngine& e) { audienceEntry(&e); };
        s.registerHostPlugins = [audioHal](lintra::ToolkitEngine& e) { lintra::VexaMediaEnginePlugin::registerWith(e, audioHal); };
        s.makeSynthesizer = [] { return lintra::speech::systemSpeechSynthesizer(); };
        s.installedBuild = QStringLiteral(LINTRA_SHELL_BUILD_NUMBER);
        s.updateFeedUrl = QStringLiteral(LINTRA_UPDATE_FEED_URL);

        lintra::ShellApplication shell(std::move(s), [](int code) { QCoreApplication::exit(code); });
        running = &shell;

        // A start during the quit would be handed to a process about to end: it waits for the lock instead.
        QObject::connect(&shell, &lintra::ShellApplication::terminationStarted, &instance,
                         &lintra::SingleInstance::stopAnswering);
        QObject::connect(&instance, &lintra::SingleInstance::activated, &shell, [&shell, &audience](const QStringList& args) {
            if (lintra::ToolkitEngine* e = shell.mainWindow().engine(); e && e->view()) {
                e->view()->show();
                e->view()->raise();
                e->view()->requestActivate();
            }
            QCommandLineParser later;
            later.addOption(audience);
            if (later.parse(QStringList{QStringLiteral("Lintra")} + args) && later.isSet(audience)) shell.openAudienceWindow();
        });

        if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, signalPipe) == 0) {
            auto* notifier = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, &app);
            QObject::connect(notifier, &QSocketNotifier::activated, &app, [&shell] {
                char b;
                [[maybe_unused]] auto n = ::read(signalPipe[0], &b, 1);
                shell.requestTermination();
            });
            struct sigaction sa {};
            sa.sa_handler = onSignal;
            sigemptyset(&sa.sa_mask);
            sa.sa_flags = SA_RESTART;
            ::sigaction(SIGTERM, &sa, nullptr);
            ::sigaction(SIGINT, &sa, nullptr);
            ::sigaction(SIGHUP, &sa, nullptr);  // a closed terminal or session saves like a quit
        }

        shell.launch();
        if (cli.isSet(audience)) shell.openAudienceWindow();
        return app.exec();
    }();
    // The instance lock and App's files are released by now.
    if (drawInSoftware) startAgainDrawingInSoftware(startArguments, exitCode);
    lintra::endProcessKeepingRenderThreads(exitCode);
}
