#include "platform/single_instance/single_instance.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QProcess>
#include <QSysInfo>
#include <QTemporaryDir>
#include <QThread>

#include <atomic>

#include <sys/stat.h>

namespace lintra::test {
namespace {

int argc = 1;
char arg0[] = "single_instance_test";
char* argv[] = {arg0, nullptr};

QCoreApplication& app() {
    static QCoreApplication a(argc, argv);
    return a;
}

// A later start runs on another thread, as it would in another process, so this thread's
// event loop can answer it.
SingleInstance::Claim claimOnAnotherThread(const QString& dir, const QStringList& args, int timeoutMs = 3000) {
    std::atomic<int> result{-1};
    QThread* t = QThread::create([&] {
        SingleInstance second(dir);
        result = static_cast<int>(second.claim(args, timeoutMs));
    });
    t->start();
    QElapsedTimer clock;
    clock.start();
    while (!t->isFinished() && clock.elapsed() < timeoutMs + 2000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    t->wait();
    delete t;
    return static_cast<SingleInstance::Claim>(result.load());
}

TEST(SingleInstance, ASecondStartHandsItsArgumentsToTheFirstAndEnds) {
    app();
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    ASSERT_EQ(first.claim({}), SingleInstance::Claim::primary);
    QList<QStringList> seen;
    QObject::connect(&first, &SingleInstance::activated, [&](const QStringList& a) { seen << a; });

    EXPECT_EQ(claimOnAnotherThread(dir.path(), {"--audience", "ünïcode arg"}), SingleInstance::Claim::handedOver);
    QCoreApplication::processEvents();
    ASSERT_EQ(seen.size(), 1);
    EXPECT_EQ(seen[0], (QStringList{"--audience", "ünïcode arg"}));
}

TEST(SingleInstance, TheLockOfACrashedInstanceIsTakenOver) {
    app();
    QTemporaryDir dir;
    // A process that has ended leaves its pid in the lock file and its socket file behind.
    QProcess gone;
    gone.start("true");
    ASSERT_TRUE(gone.waitForFinished());
    const qint64 deadPid = gone.processId() > 0 ? gone.processId() : 999999;
    QFile lock(QDir(dir.path()).filePath("Lintra.lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    lock.write(QByteArray::number(deadPid) + "\nLintra\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    QFile socketLeft(QDir(dir.path()).filePath("Lintra.socket"));
    ASSERT_TRUE(socketLeft.open(QIODevice::WriteOnly));
    socketLeft.close();

    SingleInstance next(dir.path());
    EXPECT_EQ(next.claim({}), SingleInstance::Claim::primary);
    EXPECT_EQ(claimOnAnotherThread(dir.path(), {"x"}), SingleInstance::Claim::handedOver);
}

TEST(SingleInstance, AnOwnerThatNeverAnswersFailsTheClaimInsteadOfHanging) {
    app();
    QTemporaryDir dir;
    QLockFile held(QDir(dir.path()).filePath("Lintra.lock"));  // alive, but no socket
    ASSERT_TRUE(held.tryLock(0));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(claimOnAnotherThread(dir.path(), {}, 300), SingleInstance::Claim::failed);
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST(SingleInstance, ALockThatIsNoRegularFileFailsTheClaimAtOnce) {
    app();
    for (const bool pipe : {true, false}) {
        SCOPED_TRACE(pipe ? "pipe" : "folder");
        QTemporaryDir dir;
        const QString lock = QDir(dir.path()).filePath("Lintra.lock");
        if (pipe)
            ASSERT_EQ(::mkfifo(QFile::encodeName(lock).constData(), 0600), 0);
        else
            ASSERT_TRUE(QDir().mkdir(lock));
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(claimOnAnotherThread(dir.path(), {}, 300), SingleInstance::Claim::failed);
        EXPECT_LT(clock.elapsed(), 2000);
    }
}

// A start while the owner quits waits for it and then takes over, whether the owner has stopped
// answering or still accepts a connection it will never answer.
TEST(SingleInstance, AStartWhileTheOwnerQuitsTakesOverOnceTheOwnerHasEnded) {
    app();
    {
        SCOPED_TRACE("the owner stopped answering");
        QTemporaryDir dir;
        auto first = std::make_unique<SingleInstance>(dir.path());
        ASSERT_EQ(first->claim({}), SingleInstance::Claim::primary);
        int activations = 0;
        QObject::connect(first.get(), &SingleInstance::activated, [&](const QStringList&) { ++activations; });
        first->stopAnswering();
        std::atomic<int> result{-1};
        QThread* t = QThread::create([&] { result = static_cast<int>(SingleInstance(dir.path()).claim({"late"}, 10000)); });
        t->start();
        // The owner goes on saving for a while, its loop running, then ends.
        QElapsedTimer clock;
        clock.start();
        while (clock.elapsed() < 300) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        first.reset();
        t->wait();
        delete t;
        EXPECT_EQ(result.load(), static_cast<int>(SingleInstance::Claim::primary));
        EXPECT_EQ(activations, 0) << "a quitting owner took the start";
    }
    {
        SCOPED_TRACE("the owner accepts but never answers");
        QTemporaryDir dir;
        QLockFile held(QDir(dir.path()).filePath("Lintra.lock"));
        ASSERT_TRUE(held.tryLock(0));
        auto server = std::make_unique<QLocalServer>();
        ASSERT_TRUE(server->listen(QDir(dir.path()).filePath("Lintra.socket")));
        std::atomic<int> result{-1};
        QThread* t = QThread::create([&] { result = static_cast<int>(SingleInstance(dir.path()).claim({}, 10000)); });
        t->start();
        // Blocks this thread's loop, as a process past its event loop would.
        ASSERT_TRUE(server->waitForNewConnection(10000));
        server.reset();
        held.unlock();
        t->wait();
        delete t;
        EXPECT_EQ(result.load(), static_cast<int>(SingleInstance::Claim::primary));
    }
}

TEST(SingleInstance, AMessageThatIsNotACommandLineIsDroppedAndTheNextStartStillWorks) {
    app();
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    ASSERT_EQ(first.claim({}), SingleInstance::Claim::primary);
    int activations = 0;
    QObject::connect(&first, &SingleInstance::activated, [&](const QStringList&) { ++activations; });

    QLocalSocket raw;
    raw.connectToServer(QDir(dir.path()).filePath("Lintra.socket"));
    ASSERT_TRUE(raw.waitForConnected(1000));
    raw.write("{\"not\":\"a list\"}\n");
    raw.flush();
    QElapsedTimer clock;
    clock.start();
    while (raw.state() == QLocalSocket::ConnectedState && clock.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (raw.state() == QLocalSocket::ConnectedState) raw.waitForDisconnected(10);
    }
    EXPECT_EQ(activations, 0);
    EXPECT_EQ(claimOnAnotherThread(dir.path(), {"again"}), SingleInstance::Claim::handedOver);
    QCoreApplication::processEvents();
    EXPECT_EQ(activations, 1);
}

}  // namespace
}  // namespace lintra::test
