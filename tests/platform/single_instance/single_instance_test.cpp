/*
 * Runs SingleInstance against real temporary folders, lock files and local sockets. In most tests
 * this thread is the owner and pumps its Qt event loop, while a worker thread makes the later
 * claim and returns its result. Other tests plant a state by hand, such as a dead owner's lock, a
 * folder of another user or a peer that says nothing, and check which Claim comes back. The
 * planted files are named Lintra.lock and Lintra.socket, so a change of either name must be made
 * here too. The tests call app() first, since Qt's event loop needs an application object.
 */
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
#include <pwd.h>
#include <unistd.h>

namespace lintra::test {
namespace {

// QCoreApplication keeps a reference to argc and the argv pointer, so both must live as long as it
// does and cannot be locals of app().
int argc = 1;
char arg0[] = "single_instance_test";
char* argv[] = {arg0, nullptr};

// Built by the first test that asks for it and kept until the process ends, so a test works both
// alone and after others; Qt allows one application object at a time.
QCoreApplication& app() {
    static QCoreApplication a(argc, argv);
    return a;
}

// A later start runs on another thread, as it would in another process, so this thread's
// event loop can answer it.
SingleInstance::Claim claimOnAnotherThread(const QString& dir, const QStringList& args, int timeoutMs = 3000) {
    std::atomic<int> result{-1};
    // The second instance is made inside the thread, so the QObject belongs to the thread that
    // uses it. The lambda captures locals by reference, which is why this function may not return
    // before the thread has ended.
    QThread* t = QThread::create([&] {
        SingleInstance second(dir);
        result = static_cast<int>(second.claim(args, timeoutMs));
    });
    t->start();
    // Pumping goes on for 2000 ms past the claim's own limit, so with the default of 3000 it stops
    // after 5000 ms at the latest. Without it the owner, which lives on this thread, could not
    // answer.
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
    // The connection names no receiver object, so the lambda runs on the thread that emits the
    // signal.
    QObject::connect(&first, &SingleInstance::activated, [&](const QStringList& a) { seen << a; });

    // The space and the non-ASCII letters show that an argument is neither split nor changed by
    // its encoding on the way.
    EXPECT_EQ(claimOnAnotherThread(dir.path(), {"--audience", "ünïcode arg"}), SingleInstance::Claim::handedOver);
    // The worker may have ended before this thread handled all that was queued for the owner; one
    // more pass catches up before the count is checked.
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
    // QProcess reports 0 when no process is running, so after waitForFinished() the fallback is
    // the pid written.
    const qint64 deadPid = gone.processId() > 0 ? gone.processId() : 999999;
    QFile lock(QDir(dir.path()).filePath("Lintra.lock"));
    ASSERT_TRUE(lock.open(QIODevice::WriteOnly));
    // Follows the layout QLockFile reads: pid, application name and host name, one per line. The
    // pid is looked up only if the host name is this machine's, so another name would not show the
    // lock as a dead owner's.
    lock.write(QByteArray::number(deadPid) + "\nLintra\n" + QSysInfo::machineHostName().toUtf8() + "\n");
    lock.close();
    // A plain file is enough here: any file at this path keeps a new socket from being bound until
    // it is removed.
    QFile socketLeft(QDir(dir.path()).filePath("Lintra.socket"));
    ASSERT_TRUE(socketLeft.open(QIODevice::WriteOnly));
    socketLeft.close();

    SingleInstance next(dir.path());
    EXPECT_EQ(next.claim({}), SingleInstance::Claim::primary);
    // Being primary proves only that the lock was taken; a completed handover proves that the new
    // owner also listens on the socket.
    EXPECT_EQ(claimOnAnotherThread(dir.path(), {"x"}), SingleInstance::Claim::handedOver);
}

// Folders another user could put a socket of their own in are never used: that user would read
// every later start's arguments, or hold every start up.
TEST(SingleInstance, AFolderThatIsNotThisUsersAloneIsRefusedAndNothingIsMadeInIt) {
    app();
    enum class Odd { openToOthers, groupWritable, anotherOwner, link };
    const std::pair<const char*, Odd> cases[] = {
        {"mode 0777", Odd::openToOthers}, {"mode 0770", Odd::groupWritable},
        {"another user's", Odd::anotherOwner}, {"a link to a private folder", Odd::link}};
    for (const auto& [name, odd] : cases) {
        SCOPED_TRACE(name);
        // The parent is a fresh folder with mode 0700, so the oddity under test is that of "run"
        // alone.
        QTemporaryDir base;
        const QString dir = QDir(base.path()).filePath("run");
        const QByteArray d = QFile::encodeName(dir);
        QTemporaryDir target;
        switch (odd) {
            // The mode given to mkdir() is cut by the umask, for example 0777 to 0755 under 022,
            // so chmod() sets the exact bits afterwards.
            case Odd::openToOthers: ASSERT_EQ(::mkdir(d.constData(), 0700), 0); ASSERT_EQ(::chmod(d.constData(), 0777), 0); break;
            case Odd::groupWritable: ASSERT_EQ(::mkdir(d.constData(), 0700), 0); ASSERT_EQ(::chmod(d.constData(), 0770), 0); break;
            case Odd::anotherOwner:
                if (::getuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
                ASSERT_EQ(::mkdir(d.constData(), 0700), 0);
                ASSERT_EQ(::chown(d.constData(), 65534, 65534), 0);
                break;
            // The target is itself private, so a check that followed the link would accept it; the
            // link has to be noticed as such.
            case Odd::link: ASSERT_EQ(::symlink(QFile::encodeName(target.path()).constData(), d.constData()), 0); break;
        }
        SingleInstance instance(dir);
        EXPECT_EQ(instance.claim({QStringLiteral("--audience")}, 300), SingleInstance::Claim::unsafeFolder);
        EXPECT_FALSE(SingleInstance::isPrivateFolder(dir));
        // For the link case this lists the target, so nothing may have been made there either.
        // QDir::System is needed for a socket or pipe to show up in the list.
        EXPECT_TRUE(QDir(dir).entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot).isEmpty());
    }
}

TEST(SingleInstance, WithoutARuntimeFolderAFolderTakenByAnotherUserIsPassedOverForAPrivateOne) {
    app();
    if (::getuid() != 0) GTEST_SKIP() << "only root can give a folder to another user";
    QTemporaryDir tmp, home;
    // The environment belongs to the whole process, so the old values are put back at the end.
    // qgetenv() gives a null array for an unset variable, which differs from a set but empty one.
    const QByteArray savedRuntime = qgetenv("XDG_RUNTIME_DIR"), savedTmp = qgetenv("TMPDIR"),
                     savedCache = qgetenv("XDG_CACHE_HOME");
    qunsetenv("XDG_RUNTIME_DIR");
    qputenv("TMPDIR", QFile::encodeName(tmp.path()));
    qputenv("XDG_CACHE_HOME", QFile::encodeName(home.filePath("cache")));
    // The user id is part of the name: for root, the one user who gets this far, it is lintra-0.
    const QString usual = QDir(tmp.path()).filePath(QStringLiteral("lintra-%1").arg(::getuid()));
    // Made first by someone else, open to all; so is the toolkit's own runtime folder.
    const QString toolkits = QDir(tmp.path()).filePath(QStringLiteral("runtime-") + QString::fromLocal8Bit(::getpwuid(::getuid())->pw_name));
    for (const QString& taken : {usual, toolkits}) {
        ASSERT_EQ(::mkdir(QFile::encodeName(taken).constData(), 0700), 0);
        ASSERT_EQ(::chmod(QFile::encodeName(taken).constData(), 0777), 0);
        ASSERT_EQ(::chown(QFile::encodeName(taken).constData(), 65534, 65534), 0);
    }
    // Both folders under TMPDIR are now taken, which leaves the cache folder. The test has only
    // named that one, so it must be created as well as chosen.
    const QString chosen = SingleInstance::defaultRuntimeDir();
    EXPECT_NE(chosen, usual);
    EXPECT_TRUE(SingleInstance::isPrivateFolder(chosen)) << chosen.toStdString();
    EXPECT_TRUE(chosen.startsWith(home.path())) << chosen.toStdString();
    // Every start of this user's picks the same folder, so they still find each other.
    EXPECT_EQ(SingleInstance::defaultRuntimeDir(), chosen);
    // Free, the usual folder is made private and taken.
    QDir(usual).removeRecursively();
    EXPECT_EQ(SingleInstance::defaultRuntimeDir(), usual);
    EXPECT_TRUE(SingleInstance::isPrivateFolder(usual));
    qputenv("XDG_RUNTIME_DIR", savedRuntime);
    qputenv("TMPDIR", savedTmp);
    qputenv("XDG_CACHE_HOME", savedCache);
    // qputenv() with a null array leaves the variable set but empty, so one that was unset before
    // has to be removed again.
    if (savedRuntime.isNull()) qunsetenv("XDG_RUNTIME_DIR");
    if (savedTmp.isNull()) qunsetenv("TMPDIR");
    if (savedCache.isNull()) qunsetenv("XDG_CACHE_HOME");
}

TEST(SingleInstance, ArgumentsLongerThanAHandOverCarriesAreRefusedAtOnce) {
    app();
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    ASSERT_EQ(first.claim({}), SingleInstance::Claim::primary);
    QStringList heard;
    QObject::connect(&first, &SingleInstance::activated, [&](const QStringList& a) { heard = a; });
    QElapsedTimer clock;
    clock.start();
    // One argument of 70 * 1024 = 71680 characters, tried while an owner is there and able to
    // answer.
    EXPECT_EQ(claimOnAnotherThread(dir.path(), {QString(70 * 1024, QLatin1Char('a'))}),
              SingleInstance::Claim::argumentsTooLong);
    // The claim had the default 3000 ms, so a refusal that came only by running out of time would
    // miss this bound.
    EXPECT_LT(clock.elapsed(), 1000);
    EXPECT_TRUE(heard.isEmpty());
    // The owner still answers the next start.
    EXPECT_EQ(claimOnAnotherThread(dir.path(), {QStringLiteral("--audience")}), SingleInstance::Claim::handedOver);
    EXPECT_EQ(heard, QStringList{QStringLiteral("--audience")});
}

TEST(SingleInstance, APeerThatConnectsAndSaysNothingIsLetGo) {
    app();
    QTemporaryDir dir;
    SingleInstance first(dir.path());
    // Set before the claim and far below the client's 5000 ms wait, so it is the owner that ends
    // the connection.
    first.setIdleTimeoutMs(200);
    ASSERT_EQ(first.claim({}), SingleInstance::Claim::primary);
    std::atomic<bool> dropped{false};
    QThread* t = QThread::create([&] {
        QLocalSocket idle;
        idle.connectToServer(QDir(dir.path()).filePath("Lintra.socket"));
        if (!idle.waitForConnected(2000)) return;
        // False if the owner has not hung up within 5000 ms. The early return above leaves dropped
        // false as well, so a failed connection also fails the test.
        dropped = idle.waitForDisconnected(5000);
    });
    t->start();
    QElapsedTimer clock;
    // The worker waits at most 2000 + 5000 = 7000 ms, so pumping for up to 8000 ms outlasts it.
    clock.start();
    while (!t->isFinished() && clock.elapsed() < 8000) QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    t->wait();
    delete t;
    EXPECT_TRUE(dropped);
    EXPECT_LT(clock.elapsed(), 5000);
}

TEST(SingleInstance, AnOwnerThatNeverAnswersFailsTheClaimInsteadOfHanging) {
    app();
    QTemporaryDir dir;
    QLockFile held(QDir(dir.path()).filePath("Lintra.lock"));  // alive, but no socket
    // The lock names this running process, so it is not stale and cannot be taken over, and there
    // is no socket to hand arguments to. Neither way out is open, and the claim has to end by its
    // 300 ms limit.
    ASSERT_TRUE(held.tryLock(0));
    QElapsedTimer clock;
    clock.start();
    EXPECT_EQ(claimOnAnotherThread(dir.path(), {}, 300), SingleInstance::Claim::failed);
    EXPECT_LT(clock.elapsed(), 2000);
}

TEST(SingleInstance, ALockThatIsNoRegularFileFailsTheClaimAtOnce) {
    app();
    // Opening a pipe the blocking way waits for someone at the other end, which could hang a claim
    // past its limit; a folder cannot be opened as a lock file at all.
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
        // Held by pointer so that the owner can be destroyed at a chosen moment, while the other
        // claim is still under way.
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
        // Must come before wait(): this thread would otherwise block with the owner still alive,
        // and the claim could not become primary.
        first.reset();
        t->wait();
        delete t;
        EXPECT_EQ(result.load(), static_cast<int>(SingleInstance::Claim::primary));
        // Arguments given to an owner about to end would be lost, so the late start must not be
        // delivered to it.
        EXPECT_EQ(activations, 0) << "a quitting owner took the start";
    }
    {
        SCOPED_TRACE("the owner accepts but never answers");
        QTemporaryDir dir;
        // A bare lock and server play the owner here, since nothing in them reads a message or
        // replies to it.
        QLockFile held(QDir(dir.path()).filePath("Lintra.lock"));
        ASSERT_TRUE(held.tryLock(0));
        auto server = std::make_unique<QLocalServer>();
        ASSERT_TRUE(server->listen(QDir(dir.path()).filePath("Lintra.socket")));
        std::atomic<int> result{-1};
        QThread* t = QThread::create([&] { result = static_cast<int>(SingleInstance(dir.path()).claim({}, 10000)); });
        t->start();
        // Blocks this thread's loop, as a process past its event loop would.
        ASSERT_TRUE(server->waitForNewConnection(10000));
        // The socket goes before the lock. QLocalServer removes its socket file when it closes, so
        // in the other order it could delete the one a new primary had just made.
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
    // A complete line of valid JSON, but an object instead of a list, so it is the shape that has
    // to be rejected.
    raw.write("{\"not\":\"a list\"}\n");
    raw.flush();
    QElapsedTimer clock;
    clock.start();
    // Client and owner share this thread and take turns: processEvents() lets the owner read and
    // hang up, the short wait lets the client notice. The state is read again in between, because
    // waitForDisconnected() is meant for a socket that is still connected.
    while (raw.state() == QLocalSocket::ConnectedState && clock.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        if (raw.state() == QLocalSocket::ConnectedState) raw.waitForDisconnected(10);
    }
    EXPECT_EQ(activations, 0);
    EXPECT_EQ(claimOnAnotherThread(dir.path(), {"again"}), SingleInstance::Claim::handedOver);
    QCoreApplication::processEvents();
    // The count is 1 from "again" alone; the dropped message added nothing.
    EXPECT_EQ(activations, 1);
}

}  // namespace
}  // namespace lintra::test
