// The worker the settings and the room history hand their file work to: results come back on the
// engine's thread, one thread keeps the order, more run side by side, and a piece of work stuck in
// a write never holds up the worker's destruction past its bound.

#include "app/infrastructure/storage/file_write_worker.h"
#include "tests/support/fake_gateway/event_pump.h"

#include <QElapsedTimer>
#include <QThread>

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <vector>

namespace {

using lintra::FileWriteWorker;
using lintra::test::ensureQtApp;
using lintra::test::pumpUntil;

// A gate the test opens; work waits at it.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int waiting = 0;
    void pass() {
        std::unique_lock l(m);
        ++waiting;
        cv.notify_all();
        cv.wait(l, [this] { return open; });
    }
    bool waitForWaiting(int n) {
        std::unique_lock l(m);
        return cv.wait_for(l, std::chrono::seconds(10), [&] { return waiting >= n; });
    }
    void release() {
        std::lock_guard l(m);
        open = true;
        cv.notify_all();
    }
};

TEST(FileWriteWorker, OneThreadRunsTheWorkInOrderAndAnswersOnTheEngineThread) {
    ensureQtApp();
    FileWriteWorker worker;
    std::vector<int> ran, answered;
    std::mutex m;
    std::vector<bool> onEngineThread;
    for (int i = 0; i < 20; ++i)
        worker.post(
            [&, i] {
                std::lock_guard l(m);
                ran.push_back(i);
            },
            [&, i] {
                answered.push_back(i);
                onEngineThread.push_back(QThread::currentThread() == QCoreApplication::instance()->thread());
            });
    ASSERT_TRUE(pumpUntil([&] { return answered.size() == 20; }));
    std::vector<int> order(20);
    for (int i = 0; i < 20; ++i) order[std::size_t(i)] = i;
    EXPECT_EQ(ran, order);
    EXPECT_EQ(answered, order);
    EXPECT_EQ(std::count(onEngineThread.begin(), onEngineThread.end(), true), 20);
    EXPECT_FALSE(worker.busy());
}

TEST(FileWriteWorker, TwoThreadsRunAPieceOfWorkBesideOneThatBlocks) {
    ensureQtApp();
    Gate gate;
    FileWriteWorker worker(std::chrono::milliseconds(1000), 2);
    bool blockedDone = false, quickDone = false;
    worker.post([&] { gate.pass(); }, [&] { blockedDone = true; });
    ASSERT_TRUE(gate.waitForWaiting(1));
    worker.post([] {}, [&] { quickDone = true; });
    EXPECT_TRUE(pumpUntil([&] { return quickDone; }));
    EXPECT_FALSE(blockedDone);
    EXPECT_TRUE(worker.busy());
    gate.release();
    EXPECT_TRUE(pumpUntil([&] { return blockedDone; }));
}

TEST(FileWriteWorker, DestructionLeavesAStuckPieceOfWorkBehindAfterItsBoundAndDropsItsAnswer) {
    ensureQtApp();
    for (int threads : {1, 2}) {
        SCOPED_TRACE(threads);
        auto gate = std::make_shared<Gate>();
        bool answered = false;
        QElapsedTimer t;
        {
            FileWriteWorker worker(std::chrono::milliseconds(200), threads);
            worker.post([gate] { gate->pass(); }, [&] { answered = true; });
            ASSERT_TRUE(gate->waitForWaiting(1));
            t.start();
        }
        // Generous on a loaded machine; without the bound it would wait for ever.
        EXPECT_LT(t.elapsed(), 5000);
        gate->release();
        pumpUntil([] { return false; }, nullptr, 100);
        EXPECT_FALSE(answered) << "an answer came back after the worker was gone";
    }
}

}  // namespace
