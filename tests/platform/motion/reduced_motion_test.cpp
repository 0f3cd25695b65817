// The desktop's animations-off switch: read from a settings portal on a private bus and followed
// when it changes, read from the toolkit settings file where no portal answers, and set by hand
// in the simulated source.
#include "platform/motion/reduced_motion.h"

#include <QCoreApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QDBusVirtualObject>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <fcntl.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace lintra {
namespace {

QCoreApplication& app() {
    static int argc = 1;
    static char name[] = "reduced_motion_test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication* a = QCoreApplication::instance() ? nullptr : new QCoreApplication(argc, argv);
    return a ? *a : *QCoreApplication::instance();
}

template <typename F>
bool pumpUntil(F done, int ms = 10000) {
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

void write(const QString& path, const QByteArray& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(text);
}

TEST(ReducedMotionSettingsFile, ReadsTheAnimationsSwitchOfTheSettingsGroup) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("settings.ini"));
    struct Case {
        const char* text;
        std::optional<bool> reduced;
    };
    const Case cases[] = {
        {"[Settings]\ngtk-enable-animations=false\n", true},
        {"[Settings]\ngtk-enable-animations = 0\n", true},
        {"[Settings]\ngtk-enable-animations=true\n", false},
        {"[Settings]\ngtk-theme-name=Adwaita\n", std::nullopt},
        {"[Other]\ngtk-enable-animations=false\n", std::nullopt},
        {"[Settings]\n# gtk-enable-animations=false\n", std::nullopt},
        {"", std::nullopt},
    };
    for (const Case& c : cases) {
        write(path, c.text);
        EXPECT_EQ(DesktopMotionSource::reducedFromSettingsFile(path), c.reduced) << c.text;
    }
    EXPECT_EQ(DesktopMotionSource::reducedFromSettingsFile(dir.filePath(QStringLiteral("missing.ini"))), std::nullopt);
}

// A pipe at the toolkit file's name (a user's own, or a planted one) would hold the window's thread on
// its open until a writer came: it is passed over for the next file, at once.
TEST(ReducedMotionSettingsFile, APipeAtItsNameIsPassedOverWithoutWaiting) {
    app();
    QTemporaryDir config;
    QDir().mkpath(config.filePath(QStringLiteral("gtk-4.0")));
    const QByteArray pipe = QFile::encodeName(config.filePath(QStringLiteral("gtk-4.0/settings.ini")));
    ASSERT_EQ(::mkfifo(pipe.constData(), 0600), 0);
    write(config.filePath(QStringLiteral("gtk-3.0/settings.ini")), "[Settings]\ngtk-enable-animations=false\n");
    // Should the read wait on the pipe, a writer comes after a while with the opposite answer, so the
    // test fails rather than hangs.
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 0; i < 100 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(50));
        if (done) return;
        const int fd = ::open(pipe.constData(), O_WRONLY);
        if (fd < 0) return;
        const char text[] = "[Settings]\ngtk-enable-animations=true\n";
        (void)!::write(fd, text, sizeof text - 1);
        ::close(fd);
    });
    QElapsedTimer took;
    took.start();
    // No bus at that address: the files are read at once, on this thread.
    ReducedMotion holder(std::make_unique<DesktopMotionSource>(config.path(), QStringLiteral("unix:path=") + config.filePath(QStringLiteral("no-bus"))));
    const qint64 ms = took.elapsed();
    done = true;
    writer.join();
    // The failed connection keeps its name; later tests connect under it.
    QDBusConnection::disconnectFromBus(QStringLiteral("lintra-motion"));
    EXPECT_LT(ms, 2000) << "the window's thread waited on the pipe";
    EXPECT_TRUE(holder.state()) << "the next file's answer was not taken";
    EXPECT_EQ(DesktopMotionSource::reducedFromSettingsFile(QFile::decodeName(pipe)), std::nullopt);
}

// A link to a regular file (settings kept in a dotfiles folder) is read through.
TEST(ReducedMotionSettingsFile, ALinkToARegularFileIsRead) {
    QTemporaryDir dir;
    write(dir.filePath(QStringLiteral("kept.ini")), "[Settings]\ngtk-enable-animations=false\n");
    ASSERT_TRUE(QFile::link(dir.filePath(QStringLiteral("kept.ini")), dir.filePath(QStringLiteral("settings.ini"))));
    EXPECT_EQ(DesktopMotionSource::reducedFromSettingsFile(dir.filePath(QStringLiteral("settings.ini"))), true);
}

TEST(ReducedMotion, SimulatedSourceSetsTheHolder) {
    auto source = std::make_unique<SimulatedMotionSource>();
    SimulatedMotionSource& sim = *source;
    ReducedMotion holder(std::move(source));
    EXPECT_FALSE(holder.state());
    std::vector<bool> seen;
    Subscription s = holder.listen([&](bool, bool now) { seen.push_back(now); });
    sim.set(true);
    sim.set(true);
    sim.set(false);
    EXPECT_EQ(seen, (std::vector<bool>{true, false}));
    ReducedMotion startsReduced(std::make_unique<SimulatedMotionSource>(true));
    EXPECT_TRUE(startsReduced.state());
}

// A settings portal of our own on a private bus: it answers Read and announces changes.
class FakePortal final : public QDBusVirtualObject {
public:
    bool animations = true;
    bool answer = true;
    int reads = 0;
    QString introspect(const QString&) const override { return {}; }
    bool handleMessage(const QDBusMessage& m, const QDBusConnection& c) override {
        if (m.interface() != QLatin1String("org.freedesktop.portal.Settings") || m.member() != QLatin1String("Read")) return false;
        ++reads;
        const QVariantList args = m.arguments();
        if (!answer || args.value(0).toString() != QLatin1String("org.gnome.desktop.interface") ||
            args.value(1).toString() != QLatin1String("enable-animations")) {
            c.send(m.createErrorReply(QStringLiteral("org.freedesktop.portal.Error.NotFound"), QStringLiteral("no such key")));
            return true;
        }
        // The older Read wraps the value twice.
        c.send(m.createReply(QVariant::fromValue(QDBusVariant(QVariant::fromValue(QDBusVariant(animations))))));
        return true;
    }
};

class PrivateBus : public ::testing::Test {
protected:
    void SetUp() override {
        app();
        const QString daemon = QStandardPaths::findExecutable(QStringLiteral("dbus-daemon"));
        if (daemon.isEmpty()) GTEST_SKIP() << "dbus-daemon is not installed";
        bus.start(daemon, {QStringLiteral("--session"), QStringLiteral("--nofork"), QStringLiteral("--print-address=1")});
        ASSERT_TRUE(bus.waitForStarted(5000));
        QByteArray out;
        ASSERT_TRUE(pumpUntil([&] {
            out += bus.readAllStandardOutput();
            return out.contains('\n') || bus.state() == QProcess::NotRunning;
        }));
        address = QString::fromUtf8(out.trimmed());
        if (address.isEmpty()) GTEST_SKIP() << "dbus-daemon did not start a bus here";
    }
    void TearDown() override {
        QDBusConnection::disconnectFromBus(QStringLiteral("fake-portal"));
        QDBusConnection::disconnectFromBus(QStringLiteral("lintra-motion"));
        bus.terminate();
        bus.waitForFinished(5000);
    }
    QDBusConnection offer(FakePortal& portal) {
        QDBusConnection c = QDBusConnection::connectToBus(address, QStringLiteral("fake-portal"));
        EXPECT_TRUE(c.isConnected());
        EXPECT_TRUE(c.registerService(QStringLiteral("org.freedesktop.portal.Desktop")));
        EXPECT_TRUE(c.registerVirtualObject(QStringLiteral("/org/freedesktop/portal/desktop"), &portal));
        return c;
    }
    QProcess bus;
    QString address;
    QTemporaryDir config;
};

TEST_F(PrivateBus, PortalAnswerSetsTheHolderAndItsChangesFollow) {
    FakePortal portal;
    portal.animations = false;
    QDBusConnection c = offer(portal);
    ReducedMotion holder(std::make_unique<DesktopMotionSource>(config.path(), address));
    ASSERT_TRUE(pumpUntil([&] { return holder.state(); }));
    EXPECT_EQ(portal.reads, 1);
    // The desktop turns animations back on; other keys and namespaces change nothing.
    const auto announce = [&](const char* ns, const char* key, bool value) {
        QDBusMessage sig = QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/portal/desktop"),
                                                      QStringLiteral("org.freedesktop.portal.Settings"),
                                                      QStringLiteral("SettingChanged"));
        sig << QString::fromLatin1(ns) << QString::fromLatin1(key) << QVariant::fromValue(QDBusVariant(value));
        c.send(sig);
    };
    announce("org.gnome.desktop.interface", "gtk-theme", true);
    announce("org.other", "enable-animations", true);
    announce("org.gnome.desktop.interface", "enable-animations", true);
    ASSERT_TRUE(pumpUntil([&] { return !holder.state(); }));
    announce("org.gnome.desktop.interface", "enable-animations", false);
    ASSERT_TRUE(pumpUntil([&] { return holder.state(); }));
}

TEST_F(PrivateBus, WithoutThePortalKeyTheSettingsFileIsRead) {
    write(config.filePath(QStringLiteral("gtk-3.0/settings.ini")), "[Settings]\ngtk-enable-animations=false\n");
    FakePortal portal;
    portal.answer = false;
    QDBusConnection c = offer(portal);
    ReducedMotion holder(std::make_unique<DesktopMotionSource>(config.path(), address));
    ASSERT_TRUE(pumpUntil([&] { return holder.state(); }));
    EXPECT_EQ(portal.reads, 1);
}

TEST_F(PrivateBus, NobodyOnTheBusLeavesMotionAllowed) {
    ReducedMotion holder(std::make_unique<DesktopMotionSource>(config.path(), address));
    // The call fails quickly: the service does not exist and there is no file.
    bool settled = false;
    QTimer::singleShot(500, [&] { settled = true; });
    pumpUntil([&] { return settled; });
    EXPECT_FALSE(holder.state());
}

}  // namespace
}  // namespace lintra
