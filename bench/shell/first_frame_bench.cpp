// Time from process start to the first frame of the main window's shell, beside a bare Qt Quick
// window started the same way, as a ratio. Each sample is a fresh process (this program run with
// "shell" or "bare"); the parent times it from launch to the child's report of its first frame.
//
//   first_frame_bench [samples]      (QT_QPA_PLATFORM and QT_QUICK_BACKEND as for the tests)

#include "app/app_shell/shell_model.h"
#include "app/design/text/app_text_styles.h"
#include "app/features/provisioning/status/provisioning_status.h"
#include "app/features/settings/state/setting_provider.h"
#include "app/infrastructure/logging/app_log.h"
#include "app/infrastructure/storage/app_storage_paths.h"
#include "platform/state/container.h"

#include <QCoro/QCoroTask>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QProcess>
#include <QQuickItem>
#include <QQuickView>
#include <QTemporaryDir>
#include <QtQml/QQmlExtensionPlugin>

#include <algorithm>
#include <cstdio>
#include <vector>

Q_IMPORT_QML_PLUGIN(Lintra_ShellPlugin)

namespace {

constexpr const char* kReady = "first-frame";

int runChild(int argc, char** argv, bool shell) {
    QGuiApplication app(argc, argv);
    QQuickView view;
    auto scheduler = lintra::makeQtScheduler();
    std::unique_ptr<lintra::Container> engine;
    QTemporaryDir support, documents, logs;
    if (shell) {
        engine = std::make_unique<lintra::Container>(*scheduler);
        lintra::Container& c = *engine;
        QCoro::waitFor(lintra::appLog(c).init(QStringLiteral("first-frame-bench"), lintra::LogLevel::info, {}, logs.path()));
        c.overrideWith(lintra::appStoragePathsProvider, [&](lintra::Container&) {
            return std::make_unique<lintra::AppStoragePaths>(lintra::StorageRoots{support.path(), documents.path()});
        });
        lintra::configureFontLoading(c, QString());
        c.read(lintra::provisioningStatusProvider).set(lintra::ProvisioningStatus::ready);
        c.read(lintra::settingProvider);
        lintra::attachShellEngine(*view.engine(), c);
    }
    QObject::connect(&view, &QQuickWindow::frameSwapped, &app, [&] {
        std::printf("%s\n", kReady);
        std::fflush(stdout);
        QCoreApplication::exit(0);
    }, Qt::SingleShotConnection);
    view.setResizeMode(QQuickView::SizeRootObjectToView);
    view.resize(1280, 800);
    if (shell) {
        view.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Lintra/Shell/AppShell.qml")));
    } else {
        view.setSource(QUrl(QStringLiteral("data:text/plain,import QtQuick; Rectangle { color: \"#101418\" }")));
    }
    if (view.status() == QQuickView::Error) return 2;
    view.show();
    const int rc = app.exec();
    view.setSource({});
    return rc;
}

double sampleMs(const QString& program, const char* mode) {
    QProcess child;
    child.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    QElapsedTimer clock;
    clock.start();
    child.start(program, {QString::fromLatin1(mode)});
    double at = -1;
    while (child.waitForReadyRead(10000)) {
        if (child.readAll().contains(kReady)) {
            at = double(clock.nsecsElapsed()) / 1e6;
            break;
        }
    }
    child.waitForFinished(10000);
    return at;
}

double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? -1 : v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
    if (argc > 1 && (std::string(argv[1]) == "shell" || std::string(argv[1]) == "bare"))
        return runChild(argc, argv, std::string(argv[1]) == "shell");

    QCoreApplication app(argc, argv);
    const int samples = argc > 1 ? std::max(1, std::atoi(argv[1])) : 9;
    const QString self = QCoreApplication::applicationFilePath();
    std::vector<double> shell, bare;
    sampleMs(self, "shell");  // warms the disk cache and the QML cache
    sampleMs(self, "bare");
    for (int i = 0; i < samples; ++i) {
        bare.push_back(sampleMs(self, "bare"));
        shell.push_back(sampleMs(self, "shell"));
    }
    const double s = median(shell), b = median(bare);
    if (s < 0 || b < 0) {
        std::printf("a child did not show a frame (shell %.1f ms, bare %.1f ms)\n", s, b);
        return 1;
    }
    std::printf("first frame, median of %d fresh processes:\n", samples);
    std::printf("  bare Qt Quick window: %7.1f ms\n", b);
    std::printf("  main window shell:    %7.1f ms\n", s);
    std::printf("  ratio shell / bare:   %7.2f\n", s / b);
    std::printf("  within 300 ms:        %s\n", s <= 300 ? "yes" : "no");
    return 0;
}
