// Start-up and idle memory of the application beside a bare Qt Quick window started the same way,
// each as a ratio measured side by side in one run:
//  - the time from launching a fresh process to the first frame of its screen (the application's
//    real first screen, in an empty home: onboarding), median of interleaved pairs, and the median
//    of the pairs' own ratios (steadier on a busy machine). The application says so once the frame
//    that drew its screen is swapped: its window is shown, and draws, before the screen is built;
//  - the same with no desktop keyring at all (the secure store's reads fail and are retried);
//  - the bare window drawing only the welcome page's texts in the system's fonts: what text alone
//    costs through the toolkit's font stack, which the bare window's one rectangle does not pay;
//  - the peak resident memory over the first 10 s of an idle process, summed over every mapping
//    from /proc/<pid>/smaps_rollup, with the application's largest resident mappings.
// The graphics driver's shader cache is kept across the children, as a desktop keeps it across
// starts: a software GL driver compiles every shader on its first use, and with a cache in each
// fresh home every start would pay that as a machine's very first does. The warm-up starts (one
// of each, with the cache still empty) are printed apart.
//
//   first_frame_bench [samples] [--no-memory]   (QT_QPA_PLATFORM and QT_QUICK_BACKEND as for the tests)

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickView>
#include <QTemporaryDir>
#include <QThread>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr const char* kReady = "first-frame";

// The welcome page's texts at their sizes and weights, the top bar's symbols and the CJK letter
// among them, in the system's fonts, over the rectangle.
constexpr const char* kWelcomeTexts = R"(import QtQuick
Rectangle {
    color: "#101418"
    Row { x: 24; y: 12; spacing: 3
        Text { text: "Lintra"; color: "white"; font.pixelSize: 19; font.weight: 700 }
        Text { text: "\u2304"; color: "white"; font.pixelSize: 16 } }
    Text { x: 600; y: 20; text: "\u3042 \u21c4 A"; color: "white"; font.pixelSize: 15; font.weight: 600 }
    Row { x: 1080; y: 20; spacing: 6
        Text { text: "\u24d8"; color: "white"; font.pixelSize: 16 }
        Text { text: "What is Lintra?"; color: "white"; font.pixelSize: 14; font.weight: 600 } }
    Column { x: 40; y: 150; spacing: 20
        Text { text: "Welcome to"; color: "white"; font.pixelSize: 52; font.weight: 300 }
        Text { text: "Lintra"; color: "white"; font.pixelSize: 96; font.weight: 800 }
        Text { text: "Real-time interpretation, for the room."; color: "white"; font.pixelSize: 30; font.weight: 300 }
        Text { text: "To begin, scan your Lintra card with the camera.\nInterpreting the room uses your microphone."
               color: "white"; font.pixelSize: 16; lineHeight: 1.6 } }
    Row { x: 24; y: 720; spacing: 12
        Text { text: "Get started"; color: "white"; font.pixelSize: 21; font.weight: 700 }
        Text { text: "\u2192"; color: "white"; font.pixelSize: 26 } }
})";

// The bare window: the same application object and view, a screen of one rectangle (or of the
// welcome page's texts).
int runBare(int argc, char** argv, bool texts) {
    QGuiApplication app(argc, argv);
    QQuickView view;
    QObject::connect(&view, &QQuickWindow::frameSwapped, &app, [&] {
        std::printf("%s\n", kReady);
        std::fflush(stdout);
    }, Qt::SingleShotConnection);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 800);
    const QByteArray screen = texts ? QByteArray(kWelcomeTexts) : QByteArray("import QtQuick; Rectangle { color: \"#101418\" }");
    view.setSource(QUrl::fromEncoded("data:text/plain;charset=utf-8," + QUrl::toPercentEncoding(QString::fromUtf8(screen))));
    if (view.status() == QQuickView::Error) return 2;
    view.show();
    return app.exec();
}

// Every per-user folder of the child inside `home` (the runtime folder in `runtime`), no desktop
// session bus, no keyring.
// The driver's shader cache all children share (unless the environment names one already).
QString gShaderCache;

QProcessEnvironment childEnvironment(const QString& home, const QString& runtime, bool keyring) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    if (!gShaderCache.isEmpty() && !env.contains("MESA_SHADER_CACHE_DIR")) env.insert("MESA_SHADER_CACHE_DIR", gShaderCache);
    env.insert("HOME", home);
    env.insert("XDG_DATA_HOME", home + "/data");
    env.insert("XDG_CONFIG_HOME", home + "/config");
    env.insert("XDG_CACHE_HOME", home + "/cache");
    env.insert("XDG_STATE_HOME", home + "/state");
    QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    env.insert("XDG_RUNTIME_DIR", runtime);
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    // The in-memory store stands for a desktop keyring that answers; without it the keychain
    // store finds no session bus, as on a desktop without a keyring.
    if (keyring) env.insert("LINTRA_SECRET_STORE", "memory");
    env.insert("LINTRA_TEST_RUN", "1");
    env.insert("LINTRA_TEST_SAY_FIRST_FRAME", "1");
    return env;
}

enum class Kind { app, bare, bareTexts };

// A desktop session's runtime folder is in memory (a tmpfs the login manager mounts), so the start's
// lock file costs no disk write; the child's is too, where the machine has one.
QString runtimeTemplate(const QTemporaryDir& home) {
    const QFileInfo shm(QStringLiteral("/dev/shm"));
    return shm.isDir() && shm.isWritable() ? QStringLiteral("/dev/shm/lintra-bench-XXXXXX") : home.filePath(QStringLiteral("run-XXXXXX"));
}

struct Child {
    QTemporaryDir home;
    QTemporaryDir runtime{runtimeTemplate(home)};
    QProcess proc;
    double firstFrameMs = -1;
    // What the application's first frame showed: the provisioning status then.
    QByteArray shown;

    bool start(Kind kind, bool keyring = true) {
        proc.setProcessEnvironment(childEnvironment(home.path(), runtime.path(), keyring));
        proc.setProcessChannelMode(QProcess::ForwardedErrorChannel);
        QElapsedTimer clock;
        clock.start();
        if (kind == Kind::app) {
            proc.start(QStringLiteral(LINTRA_BIN_DIR "/Lintra"), {});
        } else {
            proc.start(QCoreApplication::applicationFilePath(),
                       {QString::fromLatin1(kind == Kind::bare ? "bare" : "bare-texts")});
        }
        QByteArray out;
        while (proc.waitForReadyRead(20000)) {
            out += proc.readAllStandardOutput();
            if (const qsizetype at = out.indexOf(kReady); at >= 0 && out.indexOf('\n', at) > at) {
                firstFrameMs = double(clock.nsecsElapsed()) / 1e6;
                shown = out.mid(at, out.indexOf('\n', at) - at).mid(qsizetype(std::strlen(kReady))).trimmed();
                return true;
            }
        }
        return false;
    }
    ~Child() {
        if (proc.state() == QProcess::NotRunning) return;
        ::kill(pid_t(proc.processId()), SIGTERM);
        if (!proc.waitForFinished(5000)) {
            proc.kill();
            proc.waitForFinished(5000);
        }
    }
};

long long residentKiB(qint64 pid) {
    QFile f(QStringLiteral("/proc/%1/smaps_rollup").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return -1;
    for (const QByteArray& line : f.readAll().split('\n'))
        if (line.startsWith("Rss:")) return line.mid(4).trimmed().split(' ').value(0).toLongLong();
    return -1;
}

// Resident KiB by what is mapped (a file, or the kind of anonymous memory).
std::map<std::string, long long> residentByMapping(qint64 pid) {
    std::map<std::string, long long> out;
    QFile f(QStringLiteral("/proc/%1/smaps").arg(pid));
    if (!f.open(QIODevice::ReadOnly)) return out;
    std::string name;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line.isEmpty()) continue;
        if (line.contains('-') && !line.endsWith("kB")) {
            const QList<QByteArray> fields = line.simplified().split(' ');
            name = fields.size() >= 6 ? fields.mid(5).join(' ').toStdString() : std::string("[anonymous]");
        } else if (line.startsWith("Rss:")) {
            out[name] += line.mid(4).trimmed().split(' ').value(0).toLongLong();
        }
    }
    return out;
}


double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && std::string(argv[1]) == "bare") return runBare(argc, argv, false);
    if (argc > 1 && std::string(argv[1]) == "bare-texts") return runBare(argc, argv, true);

    QCoreApplication app(argc, argv);
    int samples = 9;
    bool memory = true;
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "--no-memory") {
            memory = false;
        } else {
            samples = std::max(1, std::atoi(argv[i]));
        }
    }
    const QTemporaryDir shaderCache;
    if (shaderCache.isValid()) gShaderCache = shaderCache.path();
    {
        // Warms the disk cache, the QML cache and the driver's shader cache of each.
        Child a, b, t;
        if (!a.start(Kind::app) || !b.start(Kind::bare) || !t.start(Kind::bareTexts)) {
            std::printf("a child did not show its first frame\n");
            return 1;
        }
        std::printf("first start of each, the graphics driver's shader cache (where it has one) empty, one process each:\n");
        std::printf("  bare %.1f ms, welcome texts %.1f ms, application %.1f ms (application / texts %.2f)\n",
                    b.firstFrameMs, t.firstFrameMs, a.firstFrameMs, a.firstFrameMs / t.firstFrameMs);
    }
    std::vector<double> shown, bare, texts, noKeyring, ratios, textRatios, noKeyringRatios, appTextRatios,
        keyringRatios;
    std::map<std::string, int> screens, noKeyringScreens;
    for (int i = 0; i < samples; ++i) {
        Child b, t, a, k;
        if (!b.start(Kind::bare) || !t.start(Kind::bareTexts) || !a.start(Kind::app) || !k.start(Kind::app, false)) {
            std::printf("a child did not show its first frame\n");
            return 1;
        }
        ++screens[a.shown.toStdString()];
        ++noKeyringScreens[k.shown.toStdString()];
        bare.push_back(b.firstFrameMs);
        texts.push_back(t.firstFrameMs);
        textRatios.push_back(t.firstFrameMs / b.firstFrameMs);
        shown.push_back(a.firstFrameMs);
        noKeyring.push_back(k.firstFrameMs);
        ratios.push_back(a.firstFrameMs / b.firstFrameMs);
        noKeyringRatios.push_back(k.firstFrameMs / b.firstFrameMs);
        appTextRatios.push_back(a.firstFrameMs / t.firstFrameMs);
        keyringRatios.push_back(k.firstFrameMs / a.firstFrameMs);
    }
    const double s = median(shown), b = median(bare);
    std::printf("first frame, median of %d fresh processes each:\n", samples);
    std::printf("  bare Qt Quick window:        %7.1f ms\n", b);
    std::printf("  bare window, welcome texts:  %7.1f ms (pairs' ratio %.2f)\n", median(texts), median(textRatios));
    std::printf("  application's first screen:  %7.1f ms\n", s);
    std::printf("  ratio application / bare:    %7.2f (mark: at most 1.5)\n", s / b);
    std::printf("  median of the pairs' ratios: %7.2f\n", median(ratios));
    std::printf("  with no desktop keyring:     %7.1f ms (pairs' ratio %.2f)\n", median(noKeyring), median(noKeyringRatios));
    // The fair reference: what the welcome page's texts alone cost through the same font stack.
    std::printf("  ratio application / texts:   %7.2f (pairs' ratio %.2f; mark: at most 1.3)\n", s / median(texts),
                median(appTextRatios));
    std::printf("  no keyring / with keyring:   %7.2f (pairs' ratio %.2f; mark: at most 2)\n", median(noKeyring) / s,
                median(keyringRatios));
    // An empty home's first screen is the welcome page once the store has answered ("notReady");
    // a first frame before the answer ("loading") is the shell under its loading layer.
    auto printScreens = [](const char* what, const std::map<std::string, int>& counts) {
        std::printf("  %s", what);
        for (const auto& [status, n] : counts)
            std::printf(" %s%s ×%d", status.c_str(), status == "notReady" ? " (the welcome page)" : "", n);
        std::printf("\n");
    };
    printScreens("first frames drawn, by provisioning status:", screens);
    printScreens("  with no desktop keyring:", noKeyringScreens);
    if (!memory) return 0;

    Child idleBare, idleTexts, idleApp;
    if (!idleBare.start(Kind::bare) || !idleTexts.start(Kind::bareTexts) || !idleApp.start(Kind::app)) {
        std::printf("a child did not show its first frame\n");
        return 1;
    }
    // All idle side by side, so a busy machine weighs on each alike.
    long long peakBare = 0, peakTexts = 0, peakApp = 0;
    QElapsedTimer t;
    t.start();
    while (t.elapsed() < 10000) {
        peakBare = std::max(peakBare, residentKiB(idleBare.proc.processId()));
        peakTexts = std::max(peakTexts, residentKiB(idleTexts.proc.processId()));
        peakApp = std::max(peakApp, residentKiB(idleApp.proc.processId()));
        QThread::msleep(100);
    }
    std::printf("\npeak resident memory over 10 s idle (smaps):\n");
    std::printf("  bare Qt Quick window:        %7.1f MiB\n", double(peakBare) / 1024.0);
    std::printf("  bare window, welcome texts:  %7.1f MiB (ratio %.2f)\n", double(peakTexts) / 1024.0,
                double(peakTexts) / double(peakBare));
    std::printf("  application:                 %7.1f MiB\n", double(peakApp) / 1024.0);
    std::printf("  ratio application / bare:    %7.2f (mark: at most 1.5)\n", double(peakApp) / double(peakBare));
    std::printf("  ratio application / texts:   %7.2f (mark: at most 1.3)\n", double(peakApp) / double(peakTexts));
    const auto appMaps = residentByMapping(idleApp.proc.processId());
    // Beside the bare window: what the application adds at all; beside the texts-only window: what
    // it adds beyond the fonts its texts need, the mark's reference.
    auto printBeyond = [&](const char* what, qint64 pid) {
        const auto otherMaps = residentByMapping(pid);
        std::vector<std::pair<long long, std::string>> extra;
        for (const auto& [name, kib] : appMaps) {
            const auto it = otherMaps.find(name);
            extra.emplace_back(kib - (it == otherMaps.end() ? 0 : it->second), name);
        }
        std::sort(extra.rbegin(), extra.rend());
        std::printf("  resident beyond the %s's, largest first:\n", what);
        for (std::size_t i = 0; i < std::min<std::size_t>(12, extra.size()); ++i)
            std::printf("    %8.1f MiB  %s\n", double(extra[i].first) / 1024.0, extra[i].second.c_str());
    };
    printBeyond("bare window", idleBare.proc.processId());
    printBeyond("texts-only window", idleTexts.proc.processId());
    return 0;
}
